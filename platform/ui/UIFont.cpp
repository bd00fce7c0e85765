/*
 * Finds installed fonts by full name or by family and style, and builds the plain and bold sans
 * serif fonts the UI falls back on. Each font leaves through sized(), which sets its size in
 * pixels.
 */
#include "UIFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

QFont sized(QFont font, double size)
{
    // Rounded to whole pixels and kept at 1 or more, since Qt rejects a pixel size of zero or
    // less.
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

QString sansFamily()
{
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"DejaVu Sans", "Noto Sans", "Liberation Sans"})
        if (families.contains(QLatin1String(name)))
            return QLatin1String(name);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

std::optional<QFont> UIFont::fontWithNameSize(const QString& name, double size)
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(name))
        return sized(QFont(name), size);
    // "Family Style" or "Family-Style": a family with that style.
    for (const QChar separator : {QChar(' '), QChar('-')}) {
        // The last separator splits the name: "Product Sans Bold" gives family "Product Sans" and
        // style "Bold". A cut of -1 (no separator) or 0 (no family) is skipped.
        const qsizetype cut = name.lastIndexOf(separator);
        if (cut <= 0)
            continue;
        const QString family = name.left(cut);
        const QString style = name.mid(cut + 1);
        if (families.contains(family) && QFontDatabase::styles(family).contains(style)) {
            QFont font(family);
            font.setStyleName(style);
            if (style.compare("Bold", Qt::CaseInsensitive) == 0)
                font.setBold(true);
            return sized(font, size);
        }
    }
    return std::nullopt;
}

QFont UIFont::boldSystemFontOfSize(double size)
{
    QFont font(sansFamily());
    font.setBold(true);
    return sized(font, size);
}

QFont UIFont::systemFontOfSize(double size)
{
    return sized(QFont(sansFamily()), size);
}
