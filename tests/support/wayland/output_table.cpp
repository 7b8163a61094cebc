#include "output_table.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Splits one line into words: blanks separate, double quotes hold blanks,
// '#' outside quotes ends the line.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
            if (line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) {
                    error = "a quote is not closed";
                    return false;
                }
                word.append(line, i + 1, close - i - 1);
                i = close + 1;
            } else {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return true;
}

bool readInt(const std::string& text, int& value)
{
    if (text.empty() || text[0] == ' ' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool readDecimal(const std::string& text, double& value)
{
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// "AxB" or "A,B" with the given separator.
bool readPair(const std::string& text, char separator, int& a, int& b)
{
    const size_t at = text.find(separator);
    return at != std::string::npos && readInt(text.substr(0, at), a) && readInt(text.substr(at + 1), b);
}

bool readMode(std::string text, TableMode& mode)
{
    while (!text.empty() && (text.back() == '*' || text.back() == '+')) {
        (text.back() == '*' ? mode.current : mode.preferred) = true;
        text.pop_back();
    }
    const size_t at = text.find('@');
    if (at != std::string::npos) {
        if (!readDecimal(text.substr(at + 1), mode.refreshHz) || mode.refreshHz < 0 || mode.refreshHz > 2000000)
            return false;
        text.resize(at);
    }
    return readPair(text, 'x', mode.width, mode.height);
}

bool readOutput(const std::vector<std::string>& words, TableOutput& output, std::string& error)
{
    if (words.size() < 2 || words[1].empty() || words[1].find('=') != std::string::npos) {
        error = "output needs a name";
        return false;
    }
    output.name = words[1];
    std::vector<std::string> seen;
    for (size_t w = 2; w < words.size(); ++w) {
        const std::string& word = words[w];
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        const bool isFlag = key == "primary" || key == "disabled";
        if (isFlag != (eq == std::string::npos)) {
            error = isFlag ? key + " takes no value" : "\"" + word + "\" is not KEY=VALUE";
            return false;
        }
        if (key != "mode") {
            for (const std::string& s : seen) {
                if (s == key) {
                    error = key + " is given twice";
                    return false;
                }
            }
            seen.push_back(key);
        }
        bool ok = true;
        if (key == "desc") {
            output.description = value;
        } else if (key == "make") {
            output.make = value;
        } else if (key == "model") {
            output.model = value;
        } else if (key == "serial") {
            output.serial = value;
        } else if (key == "pos") {
            ok = readPair(value, ',', output.x, output.y);
        } else if (key == "mm") {
            ok = readPair(value, 'x', output.mmWidth, output.mmHeight);
        } else if (key == "mode") {
            TableMode mode;
            ok = readMode(value, mode);
            if (ok)
                output.modes.push_back(mode);
        } else if (key == "transform") {
            ok = readInt(value, output.transform);
        } else if (key == "scale") {
            ok = readDecimal(value, output.scale) && output.scale > -1000 && output.scale < 1000;
        } else if (key == "size") {
            ok = readPair(value, 'x', output.logicalWidth, output.logicalHeight);
            output.sizeGiven = true;
        } else if (key == "primary") {
            output.primary = true;
        } else if (key == "disabled") {
            output.disabled = true;
        } else if (key == "mirror") {
            output.mirrorOf = value;
            ok = !value.empty();
        } else {
            error = "unknown key " + key;
            return false;
        }
        if (!ok) {
            error = "bad value in " + word;
            return false;
        }
    }
    if (!output.sizeGiven) {
        const TableMode* mode = currentMode(output);
        if (mode == nullptr && !output.modes.empty())
            mode = &output.modes.front();
        double w = mode != nullptr ? mode->width : 0;
        double h = mode != nullptr ? mode->height : 0;
        if (output.transform >= 0 && output.transform <= 7 && (output.transform & 1) != 0)
            std::swap(w, h);
        if (output.scale > 0) {
            w /= output.scale;
            h /= output.scale;
        }
        output.logicalWidth = static_cast<int>(std::lround(w));
        output.logicalHeight = static_cast<int>(std::lround(h));
    }
    return true;
}

} // namespace

bool parseOutputTable(const std::string& text, OutputTable& table, std::string& error)
{
    OutputTable read;
    bool orderSeen = false, replySeen = false;
    size_t start = 0;
    for (int number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> words;
        std::string what;
        bool ok = splitWords(line, words, what);
        if (ok && !words.empty()) {
            const std::string& verb = words[0];
            if (verb == "output") {
                TableOutput output;
                ok = readOutput(words, output, what);
                for (const TableOutput& other : read.outputs) {
                    if (ok && other.name == output.name) {
                        what = "output " + output.name + " is given twice";
                        ok = false;
                    }
                }
                if (ok)
                    read.outputs.push_back(output);
            } else if (verb == "order") {
                if (orderSeen) {
                    what = "order is given twice";
                    ok = false;
                }
                orderSeen = read.orderOffered = true;
                read.order.assign(words.begin() + 1, words.end());
            } else if (verb == "reply") {
                static const char* const kReplies[] = {"normal", "wrong-shape", "error", "silent"};
                ok = false;
                for (int r = 0; r < 4; ++r) {
                    if (words.size() == 2 && words[1] == kReplies[r]) {
                        read.reply = static_cast<TableReply>(r);
                        ok = true;
                    }
                }
                if (!ok)
                    what = "reply takes one of normal, wrong-shape, error, silent";
                if (ok && replySeen) {
                    what = "reply is given twice";
                    ok = false;
                }
                replySeen = true;
            } else {
                what = "unknown statement " + verb;
                ok = false;
            }
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        }
        if (end == text.size())
            break;
    }
    for (const TableOutput& output : read.outputs) {
        if (output.mirrorOf.empty())
            continue;
        bool found = false;
        for (const TableOutput& other : read.outputs)
            found = found || (other.name == output.mirrorOf && other.mirrorOf.empty() && !other.disabled &&
                              &other != &output);
        if (!found) {
            error = "output " + output.name + " mirrors " + output.mirrorOf +
                    ", which is not an enabled output with a logical monitor of its own";
            return false;
        }
    }
    table = read;
    return true;
}

const TableMode* currentMode(const TableOutput& output)
{
    for (const TableMode& mode : output.modes) {
        if (mode.current)
            return &mode;
    }
    return nullptr;
}

int integerScale(double scale)
{
    return static_cast<int>(std::ceil(scale));
}

int refreshMilliHertz(double hz)
{
    return static_cast<int>(std::lround(hz * 1000));
}

std::string modeId(const TableMode& mode)
{
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d@%.3f", mode.width, mode.height, mode.refreshHz);
    return text;
}

bool readOutputTableFile(const char* path, OutputTable& table, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parseOutputTable(text.str(), table, error);
}
