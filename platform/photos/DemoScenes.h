// Pictures for the demo library, drawn with QPainter (shapes and gradients only, so no fonts
// and no GUI application are needed). Internal to platform/photos. Thread: any.
#pragma once

#include <QImage>
#include <QSize>

namespace DemoScenes {

enum class Kind {
    Mountains,   // sky, sun, ridges, a lake
    Beach,       // sea, sand, waves, a sun
    Night,       // stars, a moon, a city skyline
    Forest,      // trees on hills
    Tower,       // a tall tower against the sky (portrait)
    Tree,        // one large tree (portrait)
    Balloons,    // round balloons (portrait)
    Flowers,     // petals on grass
    Abstract,    // overlapping circles and stripes
    Checker,     // a coloured checkerboard with a gradient
};
inline constexpr int kKindCount = 10;

// The upright picture of `kind` at `size`, its colours and layout varied by `seed`.
QImage draw(Kind kind, QSize size, unsigned seed);

// A video frame: a scene that moves with `t` (0 ≤ t ≤ 1), varied by `seed`.
QImage frame(QSize size, double t, unsigned seed);

} // namespace DemoScenes
