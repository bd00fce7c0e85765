// UIColor: the named colours the screens use, as QColor values. Any thread.
#pragma once

#include <QColor>
#include <QString>

struct UIColor {
    static QColor blackColor() { return QColor(0, 0, 0); }
    static QColor whiteColor() { return QColor(255, 255, 255); }
    static QColor clearColor() { return QColor(0, 0, 0, 0); }
    // Pure blue, #0000ff.
    static QColor blueColor() { return QColor(0, 0, 255); }
    static QColor redColor() { return QColor(255, 0, 0); }
    static QColor grayColor() { return QColor(128, 128, 128); }
    static QColor lightGrayColor() { return QColor(170, 170, 170); }
    static QColor systemBlueColor() { return QColor(0, 122, 255); }
    // Components on 0.0–1.0.
    static QColor colorWithRedGreenBlueAlpha(double red, double green, double blue, double alpha)
    {
        return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
    }
    // "#rrggbb", or "#aarrggbb" when not opaque.
    static QString hexString(const QColor& color)
    {
        return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
    }
};
