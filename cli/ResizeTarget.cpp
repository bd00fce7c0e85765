/*
 * Works out the size to make; with only a width of 1000, a 4000 × 3000 source gives 1000 × 750.
 */
#include "ResizeTarget.h"

#include <algorithm>
#include <cmath>

QSize resizeTarget(QSize source, std::optional<int> width, std::optional<int> height)
{
    if (width && height)
        return QSize(*width, *height);
    if (source.isEmpty() || (!width && !height))
        return {};
    auto scaled = [](double side, double numerator, double denominator) {
        const double value = std::round(side * numerator / denominator);
        // Clamping before the conversion keeps the value in int's range and a thin side from
        // becoming 0.
        return int(std::clamp(value, 1.0, double(1 << 30)));
    };
    if (width)
        return QSize(*width, scaled(source.height(), *width, source.width()));
    return QSize(scaled(source.width(), *height, source.height()), *height);
}
