#include "linux/pen_screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const ScreenOutput* outputNamed(const std::vector<ScreenOutput>& outputs, const std::string& name)
{
    for (const ScreenOutput& output : outputs) {
        if (output.name == name)
            return &output;
    }
    return nullptr;
}

std::string shownNames(const std::vector<ScreenOutput>& outputs)
{
    std::string names;
    for (const ScreenOutput& output : outputs) {
        if (output.name.empty())
            continue;
        names += names.empty() ? "" : ", ";
        names += output.name;
    }
    return names.empty() ? "none named" : names;
}

}  // namespace

PenScreenChoice choosePenScreen(const std::vector<ScreenOutput>& outputs, const ScreenOutput& main,
                                const std::string& option, const std::string& userOutput,
                                const std::string& userWhat)
{
    PenScreenChoice choice;
    choice.output = main;
    if (!option.empty()) {
        if (const ScreenOutput* output = outputNamed(outputs, option)) {
            choice.reason = PenScreenReason::kOption;
            choice.output = *output;
            return choice;
        }
        choice.note = "--output " + option + " names no monitor shown (" + shownNames(outputs) +
                      "); the pen stays on the main monitor until it appears";
        return choice;
    }
    if (!userWhat.empty()) {
        const ScreenOutput* output = userOutput.empty() ? nullptr : outputNamed(outputs, userOutput);
        if (output != nullptr) {
            choice.reason = PenScreenReason::kUserMapping;
            choice.output = *output;
            return choice;
        }
        choice.note = userWhat + " maps the pen to " +
                      (userOutput.empty() ? "no monitor shown" : userOutput + ", which is not shown") + " (" +
                      shownNames(outputs) +
                      "); the mapping is left as it is and the receiver takes the main monitor's proportions";
    }
    return choice;
}

std::string describePenScreen(const ScreenOutput& output)
{
    int32_t width = 0, height = 0;
    std::string reason;
    std::string text = outputLabel(output);
    if (orientedOutputSize(output, width, height, reason))
        text += ", " + std::to_string(width) + "x" + std::to_string(height);
    if (output.havePosition)
        text += " at " + std::to_string(output.x) + "," + std::to_string(output.y);
    return text;
}

TransformMatrix matrixForRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rootWidth,
                                   int32_t rootHeight)
{
    TransformMatrix matrix;
    if (rootWidth <= 0 || rootHeight <= 0 || width <= 0 || height <= 0)
        return matrix;
    const double w = rootWidth, h = rootHeight;
    matrix.m[0] = static_cast<float>(width / w);
    matrix.m[2] = static_cast<float>(x / w);
    matrix.m[4] = static_cast<float>(height / h);
    matrix.m[5] = static_cast<float>(y / h);
    return matrix;
}

bool matricesEqual(const TransformMatrix& a, const TransformMatrix& b)
{
    for (int i = 0; i < 9; ++i) {
        if (!(std::fabs(a.m[i] - b.m[i]) <= 1e-4f))
            return false;
    }
    return true;
}

bool matrixIsIdentity(const TransformMatrix& matrix)
{
    return matricesEqual(matrix, TransformMatrix());
}

std::string matrixText(const TransformMatrix& matrix)
{
    std::string text;
    char number[32];
    for (int i = 0; i < 9; ++i) {
        std::snprintf(number, sizeof number, "%s%.9g", i == 0 ? "" : " ", double(matrix.m[i]));
        text += number;
    }
    return text;
}

bool matrixFromText(const std::string& text, TransformMatrix& matrix)
{
    TransformMatrix parsed;
    const char* p = text.c_str();
    for (int i = 0; i < 9; ++i) {
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        if (end == p || !std::isfinite(value))
            return false;
        parsed.m[i] = value;
        p = end;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0')
        return false;
    matrix = parsed;
    return true;
}

std::string gnomeTabletPath(uint16_t vendor, uint16_t product)
{
    char path[64];
    std::snprintf(path, sizeof path, "/org/gnome/desktop/peripherals/tablets/%04x:%04x/", unsigned(vendor),
                  unsigned(product));
    return path;
}

std::string swayInputIdentifier(uint16_t vendor, uint16_t product, const std::string& name)
{
    static const char kBlanks[] = " \f\n\r\t\v";
    const size_t first = name.find_first_not_of(kBlanks);
    std::string shown = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
    for (char& c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u > '~')
            c = '_';
    }
    return std::to_string(vendor) + ":" + std::to_string(product) + ":" + shown;
}

namespace {

std::string trimmed(const std::string& text)
{
    static const char kBlanks[] = " \f\n\r\t\v";
    const size_t first = text.find_first_not_of(kBlanks);
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// sway's command names, in any case.
bool sameWord(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// A command's words as sway splits them: blanks separate, quotes ("..." and
// '...') hold blanks, a backslash keeps the next character from ending or
// starting anything; the quotes around a word are dropped.
std::vector<std::string> swayWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, inDouble = false, inSingle = false, escaped = false;
    for (size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : '\0';
        const bool blank = c == '\0' || c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
        if (blank && (c == '\0' || (!inDouble && !inSingle && !escaped))) {
            if (inWord) {
                if (word.size() >= 2 && (word[0] == '"' || word[0] == '\'') && word.back() == word[0])
                    word = word.substr(1, word.size() - 2);
                words.push_back(word);
            }
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"' && !inSingle && !escaped)
            inDouble = !inDouble;
        else if (c == '\'' && !inDouble && !escaped)
            inSingle = !inSingle;
        escaped = c == '\\' && !escaped;
        word += c;
    }
    return words;
}

// $name replaced by its value, the longest names first; $$ is a $.
std::string withVariables(const std::string& word, const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::string out;
    for (size_t i = 0; i < word.size();) {
        if (word[i] != '$') {
            out += word[i++];
            continue;
        }
        if (i + 1 < word.size() && word[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& v : variables) {
            if (word.compare(i, v.first.size(), v.first) == 0 && (best == nullptr || v.first.size() > best->first.size()))
                best = &v;
        }
        if (best == nullptr) {
            out += word[i++];
            continue;
        }
        out += best->second;
        i += best->first.size();
    }
    return out;
}

}  // namespace

bool swayConfigMapping(const std::string& config, const std::string& identifier, const std::string& type,
                       std::string& output)
{
    // Lines, a backslash at a line's end joining it to the next.
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i <= config.size(); ++i) {
        if (i < config.size() && config[i] == '\\' && i + 1 < config.size() && config[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (i == config.size() || config[i] == '\n') {
            lines.push_back(trimmed(line));
            line.clear();
            continue;
        }
        line += config[i];
    }
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<std::string> blocks;  // "input ID" while inside its { }
    std::string byIdentifier, byType, byWildcard;
    const std::string typeName = "type:" + type;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = lines[i];
        if (text.empty() || text[0] == '#')
            continue;
        if (text == "}") {
            if (!blocks.empty())
                blocks.pop_back();
            continue;
        }
        // A block opens with "{" at the line's end, or alone on the next line.
        bool opens = false;
        if (text.back() == '{') {
            opens = true;
            text = trimmed(text.substr(0, text.size() - 1));
        } else {
            size_t next = i + 1;
            while (next < lines.size() && lines[next].empty())
                ++next;
            if (next < lines.size() && lines[next] == "{") {
                opens = true;
                i = next;
            }
        }
        const std::string command = blocks.empty() ? text : blocks.back() + " " + text;
        if (opens) {
            blocks.push_back(command);
            continue;
        }
        std::vector<std::string> words = swayWords(command);
        if (words.empty())
            continue;
        const bool set = sameWord(words[0], "set");
        for (size_t w = set ? 2 : 1; w < words.size(); ++w)
            words[w] = withVariables(words[w], variables);
        if (set) {
            if (words.size() >= 3 && words[1].size() > 1 && words[1][0] == '$') {
                std::string value = words[2];
                for (size_t w = 3; w < words.size(); ++w)
                    value += " " + words[w];
                variables.emplace_back(words[1], value);
            }
            continue;
        }
        if (words.size() != 4 || !sameWord(words[0], "input") || !sameWord(words[2], "map_to_output"))
            continue;
        if (words[1] == identifier)
            byIdentifier = words[3];
        else if (!type.empty() && words[1] == typeName)
            byType = words[3];
        else if (words[1] == "*")
            byWildcard = words[3];
    }
    output = !byIdentifier.empty() ? byIdentifier : !byType.empty() ? byType : byWildcard;
    return !output.empty();
}
