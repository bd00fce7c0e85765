// UIFont: fonts by name, sized in points (one point = one logical pixel). Main thread (needs
// the application's font database).
#pragma once

#include <QFont>
#include <QString>
#include <optional>

struct UIFont {
    // The installed font with this name ("Product Sans Bold": family "Product Sans" in its
    // Bold style), or empty when the system has no such font.
    static std::optional<QFont> fontWithNameSize(const QString& name, double size);
    // A bold sans serif (DejaVu Sans Bold where installed).
    static QFont boldSystemFontOfSize(double size);
    static QFont systemFontOfSize(double size);
};
