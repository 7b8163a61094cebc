#include "linux/pen_matrix.h"

bool matrixForOutput(const ScreenOutput& output, int32_t rootWidth, int32_t rootHeight, TransformMatrix& matrix)
{
    int32_t width = 0, height = 0;
    std::string reason;
    if (!output.havePosition || !orientedOutputSize(output, width, height, reason) || rootWidth <= 0 ||
        rootHeight <= 0)
        return false;
    matrix = matrixForRectangle(output.x, output.y, width, height, rootWidth, rootHeight);
    return true;
}

std::string outputOfMatrix(const TransformMatrix& matrix, const std::vector<ScreenOutput>& outputs,
                           int32_t rootWidth, int32_t rootHeight)
{
    for (const ScreenOutput& output : outputs) {
        TransformMatrix its;
        if (matrixForOutput(output, rootWidth, rootHeight, its) && matricesEqual(its, matrix))
            return output.name;
    }
    return "";
}

bool deviceTakesMatrix(int valuators, bool xAbsolute, bool yAbsolute)
{
    return valuators >= 2 && xAbsolute && yAbsolute;
}

PenMatrixMapping penMatrixMapping(const std::vector<PenDeviceMatrix>& devices, const std::vector<ScreenOutput>& outputs,
                                  int32_t rootWidth, int32_t rootHeight)
{
    PenMatrixMapping found;
    for (const PenDeviceMatrix& device : devices) {
        if (matrixIsIdentity(device.matrix) || (device.recorded && matricesEqual(device.matrix, device.agents)))
            continue;
        found.mapped = true;
        found.userMade = true;
        found.output = outputOfMatrix(device.matrix, outputs, rootWidth, rootHeight);
        found.device = device.name;
        return found;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        if (matrixIsIdentity(devices[i].matrix))
            return PenMatrixMapping();
        const std::string output = outputOfMatrix(devices[i].matrix, outputs, rootWidth, rootHeight);
        if (i > 0 && output != found.output)
            return PenMatrixMapping();
        found.mapped = true;
        found.output = output;
        found.device = devices[i].name;
    }
    return found;
}
