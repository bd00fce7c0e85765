// CoreGraphics geometry: points, sizes, rectangles and 2-D affine transforms. Plain values,
// header only, any thread.
//
// A transform maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty), the layout of a movie track's
// matrix. Concat(t1, t2) applies t1 first, then t2.
#pragma once

#include <cmath>

struct CGPoint {
    double x = 0;
    double y = 0;
};

struct CGSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
};

struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity {};

inline CGRect CGRectMake(double x, double y, double width, double height) { return { { x, y }, { width, height } }; }
inline CGSize CGSizeMake(double width, double height) { return { width, height }; }

inline CGAffineTransform CGAffineTransformMake(double a, double b, double c, double d, double tx, double ty)
{
    return { a, b, c, d, tx, ty };
}
inline CGAffineTransform CGAffineTransformMakeRotation(double angle)
{
    const double s = std::sin(angle), c = std::cos(angle);
    return { c, s, -s, c, 0, 0 };
}
inline CGAffineTransform CGAffineTransformMakeScale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
inline CGAffineTransform CGAffineTransformMakeTranslation(double tx, double ty) { return { 1, 0, 0, 1, tx, ty }; }

// t1 first, then t2.
inline CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2)
{
    return { t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
             t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
             t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty };
}
// A scale applied before `t`.
inline CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, double sx, double sy)
{
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
// A rotation applied before `t`.
inline CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, double angle)
{
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
inline bool CGAffineTransformIsIdentity(const CGAffineTransform& t) { return t == CGAffineTransformIdentity; }
// The inverse; `t` itself when it cannot be inverted.
inline CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t)
{
    const double det = t.a * t.d - t.b * t.c;
    if (det == 0)
        return t;
    return { t.d / det, -t.b / det, -t.c / det, t.a / det,
             (t.c * t.ty - t.d * t.tx) / det, (t.b * t.tx - t.a * t.ty) / det };
}

inline CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform& t)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}
// The linear part only: translation does not change a size. Sides may come out negative.
inline CGSize CGSizeApplyAffineTransform(CGSize s, const CGAffineTransform& t)
{
    return { t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height };
}
// The smallest rectangle holding the four transformed corners.
inline CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t)
{
    const CGPoint corners[4] = {
        CGPointApplyAffineTransform(r.origin, t),
        CGPointApplyAffineTransform({ r.origin.x + r.size.width, r.origin.y }, t),
        CGPointApplyAffineTransform({ r.origin.x, r.origin.y + r.size.height }, t),
        CGPointApplyAffineTransform({ r.origin.x + r.size.width, r.origin.y + r.size.height }, t),
    };
    double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const CGPoint& p : corners) {
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    return { { minX, minY }, { maxX - minX, maxY - minY } };
}
