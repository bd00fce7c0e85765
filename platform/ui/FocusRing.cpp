/*
 * Draws a ring around the focused button or text field of one window, as a child widget laid over
 * it. An event filter on the application tracks whether the keyboard or the mouse was used last,
 * and focus changes or moves of the ringed widget lead to follow(), which decides afresh whether
 * and where the ring shows.
 */
#include "FocusRing.h"

#include "UICollectionView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int kOutset = 3;

class Ring final : public QWidget {
public:
    explicit Ring(QWidget* window)
        : QWidget(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        // The ring lies on top of the widget it marks, so clicks have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        connect(qApp, &QApplication::focusChanged, this, [this] { follow(); });
        qApp->installEventFilter(this);
    }

    void follow()
    {
        QWidget* focus = m_window->focusWidget();
        const bool ringed = focus && focus->isVisible() && m_keyboard && focus->window() == m_window
            && (qobject_cast<QAbstractButton*>(focus) || qobject_cast<QLineEdit*>(focus)) && !qobject_cast<UICollectionView*>(focus);
        // Cleared while no ring shows, so moves of other widgets are ignored; the QPointer also
        // clears itself if the widget is deleted.
        m_watched = ringed ? focus : nullptr;
        if (!ringed) {
            hide();
            return;
        }
        const QRect rect(focus->mapTo(m_window, QPoint(0, 0)), focus->size());
        // A button of 100 by 40 at (10, 20) gets a ring of 106 by 46 at (7, 17).
        setGeometry(rect.adjusted(-kOutset, -kOutset, kOutset, kOutset));
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            // One press can pass this filter several times on its way through the widgets; only
            // the first changes the mode.
            if (!m_keyboard) {
                m_keyboard = true;
                follow();
            }
            break;
        case QEvent::MouseButtonPress:
            if (m_keyboard) {
                m_keyboard = false;
                follow();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (watched == m_watched)
                follow();
            break;
        default:
            break;
        }
        // The filter only watches, so each event goes on to its receiver.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 2-pixel pen is centred on its line, so insetting by 1 keeps the dark band within
        // pixels 0 to 2 from the edge. The blue band, 2 further in, covers 2 to 4.
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(QColor(0x1c, 0x1c, 0x1e), 2));
        painter.drawRoundedRect(outer, 6, 6);
        painter.setPen(QPen(QColor(0x0a, 0x84, 0xff), 2));
        painter.drawRoundedRect(outer.adjusted(2, 2, -2, -2), 5, 5);
    }

private:
    QWidget* m_window;
    QPointer<QWidget> m_watched;
    bool m_keyboard = false;
};

} // namespace

namespace FocusRing {

void install(QWidget* window)
{
    new Ring(window);
}

} // namespace FocusRing
