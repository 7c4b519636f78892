#include "program/ColorMatrixArguments.h"

#include "base/Log.h"
#include "base/ServerOptions.h"
#include "program/OptionArguments.h"

#include <array>
#include <cmath>
#include <span>

namespace Vonari {

namespace {

constexpr qsizetype kFullMatrixCount = 25;

using Numbers = std::span<const float>;

// Each diagonal entry is a percentage of the channel kept.
ColorMatrix dimmed(float red, float green, float blue)
{
    return {{{red / 100, 0, 0, 0}, {0, green / 100, 0, 0}, {0, 0, blue / 100, 0}}};
}

ColorMatrix dimAll(Numbers n)
{
    return dimmed(n[0], n[0], n[0]);
}

ColorMatrix dimEach(Numbers n)
{
    return dimmed(n[0], n[1], n[2]);
}

// Three percentages per output channel, one for each input channel.
ColorMatrix mixPercent(Numbers n)
{
    ColorMatrix matrix{};
    for (size_t out = 0; out < 3; ++out) {
        for (size_t in = 0; in < 3; ++in)
            matrix[out][in] = n[3 * out + in] / 100;
    }
    return matrix;
}

// Row by row as written: row i is input channel i (red, green, blue, alpha, constant), column
// j output channel j. Input alpha is always opaque, so its row adds to the constant's; both
// are fractions of full scale. The output alpha and fifth columns have nothing to drive.
ColorMatrix fullMatrix(Numbers n)
{
    const auto m = [n](size_t row, size_t column) { return n[5 * row + column]; };
    ColorMatrix matrix{};
    for (size_t out = 0; out < 3; ++out)
        matrix[out] = {m(0, out), m(1, out), m(2, out), (m(3, out) + m(4, out)) * 255};
    return matrix;
}

struct MatrixShape
{
    qsizetype count;
    ColorMatrix (*build)(Numbers);
};

constexpr MatrixShape kMatrixShapes[] = {
    {1, dimAll},
    {3, dimEach},
    {9, mixPercent},
    {kFullMatrixCount, fullMatrix},
};

// Numbers follow the flag up to the first word that is not one; NaN and infinities are not
// numbers here, since no colour can come of them. Beyond a full matrix nothing more is taken.
qsizetype readNumbers(const QStringList& raw, qsizetype flag,
                      std::array<float, kFullMatrixCount>& numbers)
{
    qsizetype count = 0;
    for (qsizetype i = flag + 1; i < raw.size() && count < kFullMatrixCount; ++i) {
        bool ok = false;
        const float value = raw[i].toFloat(&ok);
        if (!ok || !std::isfinite(value))
            break;
        numbers[size_t(count++)] = value;
    }
    return count;
}

} // namespace

bool stripColorMatrix(const QStringList& raw, QStringList& forParser, ServerOptions& options)
{
    forParser = raw;
    const qsizetype flag = indexOfOption(raw, kColorMatrixOption);
    if (flag < 0)
        return true;
    std::array<float, kFullMatrixCount> numbers{};
    const qsizetype count = readNumbers(raw, flag, numbers);
    for (const MatrixShape& shape : kMatrixShapes) {
        if (shape.count != count)
            continue;
        options.colorMatrix = shape.build(Numbers(numbers.data(), size_t(count)));
        options.colorMatrixEnabled = true;
        forParser.remove(flag, count + 1);
        return true;
    }
    logError("Color matrix (-N) requires 1 number (dim all channels), 3 numbers (dim R/G/B "
             "independently, e.g. -N 64 50.2 57.523), 9 numbers (3x3 mix as percentages, e.g. "
             "-N 25 25 25 15 15 15 0 0 0), or 25 numbers (a full 5x5 matrix, row by row)");
    return false;
}

} // namespace Vonari
