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
