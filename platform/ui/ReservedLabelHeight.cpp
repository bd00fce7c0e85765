/*
 * Measures a fixed text with a label that is never shown and makes the result the real label's
 * minimum height. A Keeper does this on creation and again when the label's size, font or style
 * changes.
 */
#include "ReservedLabelHeight.h"

#include <QEvent>
#include <QLabel>

namespace {

class Keeper final : public QObject {
public:
    Keeper(QLabel* label, QString text)
        : QObject(label)
        , m_label(label)
        , m_text(std::move(text))
    {
        label->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            update();
        // False lets the label go on to handle the event itself.
        return false;
    }

private:
    void update()
    {
        // The same wrapping QLabel does: a scratch label of the same font and margins.
        QLabel probe(m_text);
        probe.setWordWrap(true);
        probe.setFont(m_label->font());
        probe.setContentsMargins(m_label->contentsMargins());
        probe.setMargin(m_label->margin());
        probe.setIndent(m_label->indent());
        const int width = std::max(1, m_label->width());
        const int needed = probe.heightForWidth(width);
        // A new minimum can resize the label and lead back here; the equality check ends that
        // loop.
        if (needed > 0 && m_label->minimumHeight() != needed)
            m_label->setMinimumHeight(needed);
    }

    QLabel* m_label;
    QString m_text;
};

} // namespace

namespace ReservedLabelHeight {

void reserve(QLabel* label, const QString& text)
{
    if (label)
        new Keeper(label, text);
}

} // namespace ReservedLabelHeight
