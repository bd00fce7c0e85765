/*
 * Paints synthetic pictures with QPainter from numbers drawn from a QRandomGenerator that the
 * caller's seed starts. draw hands the painter to one scene function per Kind, while frame
 * composes a moving scene for a given moment. The scenes share a few helpers and work back to
 * front, so later shapes cover the lower edges of earlier ones. Pen and brush carry over from one
 * call to the next, and some scenes rely on that. Adding, removing or reordering a random call
 * changes what is drawn after it for the same seed.
 */
#include "DemoScenes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>

namespace DemoScenes {

namespace {

// bounded(360) yields 0 to 359, the hue range fromHsv accepts. Saturation and value come from the
// caller, so the colours of one group differ in hue but match in strength.
QColor hue(QRandomGenerator& random, int saturation = 180, int value = 220)
{
    return QColor::fromHsv(random.bounded(360), saturation, value);
}

// `horizon` is a fraction of the height, and rows below it stay as they were: 0.65 of 400 rows
// fills the top 260. The caller has to cover the rest.
void sky(QPainter& p, QSize size, QColor top, QColor bottom, double horizon)
{
    QLinearGradient gradient(0, 0, 0, size.height() * horizon);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(QRectF(0, 0, size.width(), size.height() * horizon), gradient);
}

// The gradient reaches 2.2 radii and stays solid up to 0.45 of that, about 0.99 radius. So
// `radius` is the visible disc and the remainder is glow.
void sun(QPainter& p, QPointF centre, double radius, QColor colour)
{
    QRadialGradient glow(centre, radius * 2.2);
    glow.setColorAt(0, colour);
    glow.setColorAt(0.45, colour);
    // The last stop keeps the colour and drops only its alpha to 0, so the glow melts into
    // whatever sky lies behind it.
    QColor clear = colour;
    clear.setAlpha(0);
    glow.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius * 2.2, radius * 2.2);
}

// `base` and `height` are fractions of the picture height. The random factor lies between 0.3 and
// 1, so with base 0.65 and height 0.45 the outline stays between 0.515 and 0.2 of the height,
// always above `base`. The shape is filled down to the bottom edge, so nearer layers must be
// painted afterwards.
void ridge(QPainter& p, QSize size, QRandomGenerator& random, double base, double height, QColor colour)
{
    QPainterPath path;
    const double w = size.width(), h = size.height();
    path.moveTo(0, h);
    const int peaks = 4 + random.bounded(5);
    // Runs to `peaks` inclusive so that the last point lands on the right edge: 4 to 8 segments
    // need 5 to 9 points.
    for (int i = 0; i <= peaks; ++i) {
        const double x = w * i / peaks;
        const double y = h * (base - height * (0.3 + 0.7 * random.generateDouble()));
        path.lineTo(x, y);
    }
    path.lineTo(w, h);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

void mountains(QPainter& p, QSize s, QRandomGenerator& r)
{
    const bool evening = r.bounded(2);
    sky(p, s, evening ? QColor(60, 40, 120) : QColor(70, 140, 230), evening ? QColor(250, 140, 80) : QColor(200, 230, 255), 0.65);
    sun(p, QPointF(s.width() * (0.2 + 0.6 * r.generateDouble()), s.height() * 0.3), s.height() * 0.06, evening ? QColor(255, 200, 120) : QColor(255, 250, 210));
    // The far ridge's outline is at 0.515 of the height at the lowest, above the sky's end at
    // 0.65, so no unpainted strip shows. The nearer ridge reaches down to 0.63 at most and the
    // lake then covers its foot from 0.72.
    ridge(p, s, r, 0.65, 0.45, QColor(90, 90, 120));
    ridge(p, s, r, 0.72, 0.3, QColor(60, 100, 70));
    QLinearGradient lake(0, s.height() * 0.72, 0, s.height());
    lake.setColorAt(0, QColor(60, 120, 170));
    lake.setColorAt(1, QColor(20, 50, 90));
    p.fillRect(QRectF(0, s.height() * 0.72, s.width(), s.height() * 0.28), lake);
}

void beach(QPainter& p, QSize s, QRandomGenerator& r)
{
    sky(p, s, QColor(40, 120, 220), QColor(170, 220, 250), 0.5);
    sun(p, QPointF(s.width() * (0.15 + 0.7 * r.generateDouble()), s.height() * 0.2), s.height() * 0.05, QColor(255, 245, 200));
    p.fillRect(QRectF(0, s.height() * 0.5, s.width(), s.height() * 0.25), QColor(20, 110, 170));
    // The sun's gradient is still the current brush, and drawPath fills with it as well as
    // stroking. The glow ends at 0.2 + 0.05 * 2.2 = 0.31 of the height, so it is fully transparent
    // down at the waves and only the line shows.
    p.setPen(QPen(QColor(230, 245, 255), std::max(2.0, s.height() / 200.0)));
    for (int i = 0; i < 6; ++i) {
        const double y = s.height() * (0.53 + 0.035 * i);
        QPainterPath wave;
        wave.moveTo(0, y);
        // The minimum step of 8 keeps the loop moving when the picture is narrower than 40 pixels,
        // where width / 40 is 0.
        for (int x = 0; x <= s.width(); x += std::max(8, s.width() / 40))
            wave.lineTo(x, y + std::sin(x * 0.03 + i) * s.height() * 0.006);
        p.drawPath(wave);
    }
    QLinearGradient sand(0, s.height() * 0.75, 0, s.height());
    sand.setColorAt(0, QColor(240, 220, 170));
    sand.setColorAt(1, QColor(210, 180, 120));
    p.fillRect(QRectF(0, s.height() * 0.75, s.width(), s.height() * 0.25), sand);
}

void night(QPainter& p, QSize s, QRandomGenerator& r)
{
    sky(p, s, QColor(5, 5, 30), QColor(30, 30, 80), 1.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 120; ++i) {
        // Alpha runs from 120 to 254, so the stars differ in brightness without needing different
        // colours.
        p.setBrush(QColor(255, 255, 230, 120 + r.bounded(135)));
        const double radius = 0.5 + r.generateDouble() * s.width() / 600.0;
        p.drawEllipse(QPointF(r.bounded(s.width()), r.bounded(s.height() * 6 / 10)), radius, radius);
    }
    p.setBrush(QColor(240, 240, 210));
    p.drawEllipse(QPointF(s.width() * 0.75, s.height() * 0.2), s.height() * 0.07, s.height() * 0.07);
    double x = 0;
    // Buildings of 4 to 10 percent of the width are set side by side, 2 pixels apart, until the
    // right edge is passed; the last one may be cut off by it.
    while (x < s.width()) {
        const double w = s.width() * (0.04 + 0.06 * r.generateDouble());
        const double h = s.height() * (0.15 + 0.35 * r.generateDouble());
        p.setBrush(QColor(15, 15, 25));
        p.drawRect(QRectF(x, s.height() - h, w, h));
        p.setBrush(QColor(255, 210, 100));
        // The divisors are floating point on purpose of the step: in integers, a height below 40
        // would give 0 and the loop would not end. About one window in three is lit, and each
        // candidate window uses up one random number, so the picture size also affects the
        // buildings that follow.
        for (double wy = s.height() - h + 8; wy < s.height() - 8; wy += s.height() / 40.0)
            for (double wx = x + 4; wx < x + w - 6; wx += s.width() / 80.0)
                if (r.bounded(3) == 0)
                    p.drawRect(QRectF(wx, wy, s.width() / 200.0 + 1, s.height() / 120.0 + 1));
        x += w + 2;
    }
}

void forest(QPainter& p, QSize s, QRandomGenerator& r)
{
    sky(p, s, QColor(150, 200, 240), QColor(230, 240, 250), 0.5);
    // ridge also leaves the pen at Qt::NoPen, which the trunks and crowns below depend on to be
    // drawn without outlines.
    ridge(p, s, r, 0.6, 0.25, QColor(80, 140, 80));
    p.fillRect(QRectF(0, s.height() * 0.6, s.width(), s.height() * 0.4), QColor(70, 130, 60));
    for (int i = 0; i < 18; ++i) {
        const double x = r.bounded(s.width());
        const double y = s.height() * (0.55 + 0.4 * r.generateDouble());
        // Trees standing lower in the picture look nearer, so they are taller: 0.186 of the height
        // at y = 0.55, 0.234 at y = 0.95.
        const double h = s.height() * (0.12 + 0.12 * (y / s.height()));
        p.setBrush(QColor(90, 60, 30));
        p.drawRect(QRectF(x - h * 0.04, y - h * 0.3, h * 0.08, h * 0.3));
        QPolygonF crown;
        crown << QPointF(x, y - h) << QPointF(x - h * 0.3, y - h * 0.25) << QPointF(x + h * 0.3, y - h * 0.25);
        p.setBrush(QColor::fromHsv(100 + r.bounded(40), 170, 90 + r.bounded(60)));
        p.drawPolygon(crown);
    }
}

void tower(QPainter& p, QSize s, QRandomGenerator& r)
{
    sky(p, s, QColor(255, 150, 90), QColor(255, 220, 160), 0.85);
    p.fillRect(QRectF(0, s.height() * 0.85, s.width(), s.height() * 0.15), QColor(60, 60, 70));
    const double cx = s.width() * (0.4 + 0.2 * r.generateDouble());
    QPolygonF body;
    // The foot ends at 0.86, just below the ground line at 0.85, so no sky shows under it. With cx
    // between 0.4 and 0.6 of the width, the foot stays between 0.22 and 0.78.
    body << QPointF(cx - s.width() * 0.18, s.height() * 0.86) << QPointF(cx - s.width() * 0.03, s.height() * 0.12)
         << QPointF(cx + s.width() * 0.03, s.height() * 0.12) << QPointF(cx + s.width() * 0.18, s.height() * 0.86);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 50, 50));
    p.drawPolygon(body);
    p.setBrush(QColor(255, 90, 60));
    p.drawEllipse(QPointF(cx, s.height() * 0.1), s.width() * 0.03, s.width() * 0.03);
}

void tree(QPainter& p, QSize s, QRandomGenerator& r)
{
    sky(p, s, QColor(120, 180, 240), QColor(220, 240, 255), 0.75);
    p.fillRect(QRectF(0, s.height() * 0.75, s.width(), s.height() * 0.25), QColor(90, 160, 70));
    const double cx = s.width() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(100, 70, 40));
    p.drawRect(QRectF(cx - s.width() * 0.05, s.height() * 0.45, s.width() * 0.1, s.height() * 0.33));
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor::fromHsv(90 + r.bounded(50), 160 + r.bounded(60), 110 + r.bounded(80)));
        // Centres stray at most 0.25 of the width from the middle, and with a radius of 0.22 the
        // crown keeps 0.03 of the width free on both sides. Both radii depend on the width, so the
        // blobs stay nearly round whatever the format.
        p.drawEllipse(QPointF(cx + (r.generateDouble() - 0.5) * s.width() * 0.5, s.height() * (0.25 + 0.2 * r.generateDouble())),
                      s.width() * 0.22, s.width() * 0.2);
    }
}

void balloons(QPainter& p, QSize s, QRandomGenerator& r)
{
    sky(p, s, QColor(90, 170, 250), QColor(200, 230, 255), 1.0);
    for (int i = 0; i < 7; ++i) {
        const QPointF c(s.width() * (0.15 + 0.7 * r.generateDouble()), s.height() * (0.15 + 0.55 * r.generateDouble()));
        const double radius = s.width() * (0.07 + 0.06 * r.generateDouble());
        // The pen is set anew in each round because the string needs one and the balloon must have
        // none.
        p.setPen(QPen(QColor(80, 80, 80), 2));
        p.drawLine(c + QPointF(0, radius * 1.2), c + QPointF(0, radius * 4));
        p.setPen(Qt::NoPen);
        // Moving the gradient's centre up and to the left of the balloon's puts the highlight
        // there and makes the disc look round.
        QRadialGradient shade(c - QPointF(radius * 0.4, radius * 0.4), radius * 1.6);
        const QColor colour = hue(r, 200, 240);
        shade.setColorAt(0, colour.lighter(150));
        shade.setColorAt(1, colour.darker(130));
        p.setBrush(shade);
        p.drawEllipse(c, radius, radius * 1.2);
    }
}

void flowers(QPainter& p, QSize s, QRandomGenerator& r)
{
    p.fillRect(QRectF(QPointF(0, 0), s), QColor(60, 130, 50));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 25; ++i) {
        const QPointF c(r.bounded(s.width()), r.bounded(s.height()));
        const double radius = s.width() * (0.02 + 0.03 * r.generateDouble());
        p.setBrush(hue(r, 150, 250));
        // Six petals at steps of 60 degrees. Neighbouring centres are one `radius` apart and each
        // petal is 0.7 wide from its centre, so they overlap; the yellow middle comes last to
        // cover their inner ends.
        for (int k = 0; k < 6; ++k) {
            const double a = k * M_PI / 3;
            p.drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * radius, radius * 0.7, radius * 0.7);
        }
        p.setBrush(QColor(250, 210, 60));
        p.drawEllipse(c, radius * 0.6, radius * 0.6);
    }
}

void abstract(QPainter& p, QSize s, QRandomGenerator& r)
{
    p.fillRect(QRectF(QPointF(0, 0), s), hue(r, 60, 240));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        QColor c = hue(r, 200, 230);
        // The partial alpha lets overlapping stripes and circles mix into further colours.
        c.setAlpha(150);
        p.setBrush(c);
        p.drawRect(QRectF(0, s.height() * r.generateDouble(), s.width(), s.height() * 0.05));
    }
    for (int i = 0; i < 12; ++i) {
        QColor c = hue(r);
        c.setAlpha(170);
        p.setBrush(c);
        const double radius = s.width() * (0.05 + 0.15 * r.generateDouble());
        p.drawEllipse(QPointF(r.bounded(s.width()), r.bounded(s.height())), radius, radius);
    }
}

void checker(QPainter& p, QSize s, QRandomGenerator& r)
{
    const QColor a = hue(r), b = hue(r, 120, 120);
    const int cells = 6 + r.bounded(6);
    // `side` is usually fractional, so rows are counted until the height is covered and the last
    // one may be cut. The extra pixel per cell hides the seams that antialiasing would leave
    // between neighbours; the next cell paints over it.
    const double side = double(s.width()) / cells;
    for (int y = 0; y * side < s.height(); ++y)
        for (int x = 0; x < cells; ++x)
            p.fillRect(QRectF(x * side, y * side, side + 1, side + 1), (x + y) % 2 ? a : b);
    QLinearGradient veil(0, 0, s.width(), s.height());
    veil.setColorAt(0, QColor(255, 255, 255, 90));
    veil.setColorAt(1, QColor(0, 0, 0, 90));
    p.fillRect(QRectF(QPointF(0, 0), s), veil);
}

} // namespace

QImage draw(Kind kind, QSize size, unsigned seed)
{
    QImage image(size, QImage::Format_RGB32);
    // White is what remains wherever a scene paints nothing.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    switch (kind) {
    case Kind::Mountains: mountains(p, size, random); break;
    case Kind::Beach: beach(p, size, random); break;
    case Kind::Night: night(p, size, random); break;
    case Kind::Forest: forest(p, size, random); break;
    case Kind::Tower: tower(p, size, random); break;
    case Kind::Tree: tree(p, size, random); break;
    case Kind::Balloons: balloons(p, size, random); break;
    case Kind::Flowers: flowers(p, size, random); break;
    case Kind::Abstract: abstract(p, size, random); break;
    case Kind::Checker: checker(p, size, random); break;
    }
    return image;
}

QImage frame(QSize size, double t, unsigned seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    const QColor top = QColor::fromHsv(random.bounded(360), 150, 200);
    const QColor bottom = QColor::fromHsv(random.bounded(360), 120, 240);
    sky(p, size, top, bottom, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(random.bounded(360), 90, 90));
    p.drawRect(QRectF(0, size.height() * 0.7, size.width(), size.height() * 0.3));
    // A ball that crosses the picture, and a square that turns.
    const double radius = std::min(size.width(), size.height()) * 0.12;
    p.setBrush(QColor::fromHsv(random.bounded(360), 220, 250));
    // The ball goes from edge to edge along an arc. At 320x240 the radius is 28.8, x runs from
    // 28.8 to 291.2, and y rises from 108 to 60 at t = 0.5 and returns.
    p.drawEllipse(QPointF(radius + (size.width() - 2 * radius) * t, size.height() * 0.45 - std::sin(t * M_PI) * size.height() * 0.2), radius, radius);
    // Moving the origin before rotating makes the square turn about its own centre. This changes
    // the coordinates of everything drawn later, so it has to come after the ball.
    p.translate(size.width() * 0.8, size.height() * 0.82);
    p.rotate(t * 360);
    p.setBrush(QColor::fromHsv(random.bounded(360), 200, 200));
    p.drawRect(QRectF(-radius * 0.6, -radius * 0.6, radius * 1.2, radius * 1.2));
    return image;
}

} // namespace DemoScenes
