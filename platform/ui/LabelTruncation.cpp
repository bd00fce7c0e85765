/*
 * Replaces the painting of plain-text labels whose text is too wide, through an event filter on
 * the application. For each paint event the filter asks shownText what fits; if that equals the
 * full text, Qt paints as usual, otherwise the filter draws the cut text itself. Painting and
 * measuring share textRect, so the text is cut to the same width it is drawn in. elideLongWords
 * stands apart, for callers that prepare word-wrapped text.
 */
#include "LabelTruncation.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace {

// The rectangle the label lays its text out in (QLabel's own margins and indent taken off).
QRect textRect(const QLabel& label)
{
    QRect rect = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    const int indent = label.indent();
    // Only a positive indent counts, and only on the side the text is aligned to. A frameless
    // left-aligned label 100 wide with margin 4 and indent 6 leaves 100 - 8 - 6 = 86.
    // visualAlignment swaps left and right for right-to-left layouts.
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
        if (align & Qt::AlignLeft)
            rect.setLeft(rect.left() + indent);
        if (align & Qt::AlignRight)
            rect.setRight(rect.right() - indent);
    }
    return rect;
}

bool drawsItsOwnText(const QLabel& label)
{
    if (label.wordWrap() || label.text().isEmpty() || label.textFormat() == Qt::RichText)
        return false;
    // AutoText leaves the format to the content, so the same guess Qt offers decides whether this
    // is markup, which must not be cut as plain characters.
    if (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))
        return false;
    return label.pixmap().isNull() && !label.movie();
}

class Truncator final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || !drawsItsOwnText(*label))
            return false;
        const QString shown = LabelTruncation::shownText(*label);
        if (shown == label->text())
            return false;   // it fits: Qt draws it as usual
        QPainter painter(label);
        label->style()->drawItemText(&painter, textRect(*label), int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())),
                                     label->palette(), label->isEnabled(), shown, label->foregroundRole());
        // Consuming the event keeps QLabel from painting the whole text over the cut one.
        return true;
    }
};

} // namespace

namespace LabelTruncation {

void install()
{
    static Truncator* truncator = nullptr;
    // Without an application the pointer stays null, so a later call can still install the filter.
    // A second filter would add nothing but repeated work.
    if (truncator || !qApp)
        return;
    truncator = new Truncator(qApp);
    qApp->installEventFilter(truncator);
}

int neededWidth(const QLabel& label, const QString& text)
{
    const QFontMetrics metrics(label.font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString shownText(const QLabel& label)
{
    const QString text = label.text();
    if (!drawsItsOwnText(label))
        return text;
    // The unchanged text is returned when the widest line fits, which the event filter takes as
    // its sign to leave the label to Qt.
    const int room = textRect(label).width();
    if (neededWidth(label, text) <= room)
        return text;
    const QFontMetrics metrics(label.font());
    QStringList lines = text.split(QLatin1Char('\n'));
    // Each line is cut on its own, so a short line beside a long one stays whole.
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, room);
    return lines.join(QLatin1Char('\n'));
}

// Walks the text as alternating runs of white space and other characters. White space is copied
// unchanged, which keeps line breaks and repeated spaces.
QString elideLongWords(const QString& text, const QFontMetrics& metrics, int width)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        const bool space = text.at(start).isSpace();
        // The character at start always matches itself, so a run has at least one character and
        // the outer loop moves on.
        while (end < text.size() && text.at(end).isSpace() == space)
            ++end;
        const QString run = text.mid(start, end - start);
        // Each word is measured alone: with a width of 80, a word of 200 pixels is cut to fit 80,
        // while two words of 50 stay whole and are left to the wrapping.
        out += !space && metrics.horizontalAdvance(run) > width ? metrics.elidedText(run, Qt::ElideMiddle, width) : run;
        start = end;
    }
    return out;
}

} // namespace LabelTruncation
