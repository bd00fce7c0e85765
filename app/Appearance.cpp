/*
 * Returns references to function-local statics, so a caller may keep the reference instead of
 * copying the colour.
 */
#include "Appearance.h"

#include "platform/ui/UIColor.h"

const QColor& themeColor()
{
    static const QColor color = UIColor::blackColor();
    return color;
}

const QColor& barBackgroundColor()
{
    static const QColor color = UIColor::colorWithRedGreenBlueAlpha(200.0 / 255.0, 200.0 / 255.0, 200.0 / 255.0, 1.0);
    return color;
}
