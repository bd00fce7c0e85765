/*
 * Lists the texts on screen with the room each one has. texts() picks the visible labels and
 * buttons below the window, and labelEntry or buttonEntry measures each with the widget's own
 * font. Both build entries with the same keys, so a reader can compare "needed" with "frame" and
 * "fullWidth" with "room" without regard to the kind.
 */
#include "AutomationTexts.h"

#include "platform/ui/LabelTruncation.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QJsonObject>
#include <QLabel>
#include <QStyle>

#include <climits>

namespace {

// Climbs from the widget to the window, leaving out the window and widgets without a name: "bar",
// an unnamed box, then "title" gives "bar/title". Paths need not be unique.
QString pathOf(const QWidget* widget, const QWidget* window)
{
    QStringList names;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            names.prepend(w->objectName());
    return names.join(QLatin1Char('/'));
}

QJsonArray pair(QSize size)
{
    return {size.width(), size.height()};
}

// Follows the way QLabel places its text: the margin on all four sides, the indent only on the
// side the text is aligned to. With contents 100 wide, margin 2 and indent 10, left-aligned text
// starts at 12 and has 86. visualAlignment swaps the sides for right-to-left layouts.
QRect labelTextRect(const QLabel& label)
{
    const int margin = label.margin();
    QRect rect = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label.indent() > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
        if (align & Qt::AlignLeft)
            rect.setLeft(rect.left() + label.indent());
        if (align & Qt::AlignRight)
            rect.setRight(rect.right() - label.indent());
    }
    return rect;
}

// `rect` (in `widget`'s coordinates) in the window's: [x, y, width, height].
QJsonArray rectIn(const QWidget& widget, const QRect& rect, const QWidget* window)
{
    const QPoint origin = widget.mapTo(window, rect.topLeft());
    return {origin.x(), origin.y(), rect.width(), rect.height()};
}

QJsonObject labelEntry(const QLabel& label, const QWidget* window)
{
    const QFontMetrics metrics(label.font());
    const QRect frame = labelTextRect(label);
    // When this property is set, it supplies the whole text in place of the label's own.
    const QVariant fullProperty = label.property("tessFullText");
    const QString text = fullProperty.isValid() ? fullProperty.toString() : label.text();
    const QString shown = LabelTruncation::shownText(label);
    QSize needed;
    // Wrapped text is laid out at the frame's width with practically no limit on height, so the
    // result shows how tall it must be. Unwrapped text is measured on its natural width.
    if (label.wordWrap())
        needed = metrics.boundingRect(QRect(0, 0, frame.width(), INT_MAX / 2), int(label.alignment()) | Qt::TextWordWrap, shown).size();
    else
        needed = QSize(LabelTruncation::neededWidth(label, shown), metrics.boundingRect(QRect(), int(Qt::AlignLeft), shown).height());
    const QVariant roomProperty = label.property("tessRoom");
    return {
        {"path", pathOf(&label, window)},
        {"kind", "label"},
        {"text", text},
        {"shown", shown},
        {"wrap", label.wordWrap()},
        {"needed", pair(needed)},
        {"frame", pair(frame.size())},
        {"fullWidth", LabelTruncation::neededWidth(label, text)},
        {"room", roomProperty.isValid() ? roomProperty.toInt() : frame.width()},
        {"rect", rectIn(label, frame, window)},
    };
}

QJsonObject buttonEntry(const QAbstractButton& button, const QWidget* window)
{
    const QFontMetrics metrics(button.font());
    const QString text = button.text();
    // A button's text may have several lines.
    const QSize textSize = metrics.size(Qt::TextShowMnemonic, text);
    // An icon adds its width and 4 pixels of gap: text 60 wide with a 16 pixel icon needs 80.
    int needed = textSize.width();
    if (!button.icon().isNull())
        needed += button.iconSize().width() + 4;
    const QSize frame = button.contentsRect().size();
    return {
        {"path", pathOf(&button, window)},
        {"kind", "button"},
        {"text", text},
        {"shown", text},
        {"wrap", false},
        {"needed", QJsonArray {needed, textSize.height()}},
        {"frame", pair(frame)},
        {"fullWidth", needed},
        {"room", frame.width()},
        {"rect", rectIn(button, button.contentsRect(), window)},
    };
}

} // namespace

namespace AutomationTexts {

QJsonArray texts(QWidget* window)
{
    QJsonArray entries;
    if (!window)
        return entries;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // isVisible() stays true for a widget scrolled out of its parent's area; the empty visible
        // region is what excludes it.
        if (!widget->isVisible() || widget->visibleRegion().isEmpty())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty())
                entries.append(labelEntry(*label, window));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty())
                entries.append(buttonEntry(*button, window));
        }
    }
    return entries;
}

} // namespace AutomationTexts
