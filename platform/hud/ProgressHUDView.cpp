/*
 * Lays out and paints the overlay from a kind, a text and an optional fraction, and keeps input
 * from the screen beneath. Nearly all geometry comes from panelRect, which is computed afresh from
 * the text, the mark size and whether Cancel is offered; the button's place and the painting both
 * follow it, so a change to any of these must be followed by placeCancelButton and a repaint.
 * Style and mask are not stored here but read from ProgressHUD when needed. A timer turns the
 * spinner, and only while there is no fraction.
 */
#include "ProgressHUDView.h"

#include "platform/ui/ApplicationQuit.h"
#include "platform/ui/LabelTruncation.h"
#include "platform/ui/UIFont.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMark = 36;
constexpr int kRing = 56; // the progress ring leaves room for "100%"
constexpr int kPadding = 18;
constexpr int kTextWidth = 200;
constexpr int kButtonGap = 12;
constexpr int kButtonHeight = 32;
constexpr int kButtonWidth = 110;
} // namespace

ProgressHUDView::ProgressHUDView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressHUD"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("hudCancel"));
    m_cancel->setProperty("action", QStringLiteral("hudCancel"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [] { ProgressHUD::cancel(); });
    hide();
}

QString ProgressHUDView::percentText(double fraction)
{
    if (!std::isfinite(fraction))
        fraction = 0;
    // The small addition makes up for binary rounding before the floor: 0.29 * 100 comes out just
    // under 29 and would read 28%. It is far too small to lift a real 99.9% to 100%.
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0 + 1e-9));
    return QStringLiteral("%1%").arg(percent);
}

void ProgressHUDView::setProgress(std::optional<double> fraction)
{
    // Gaining or losing the fraction swaps the 36 pixel mark for the 56 pixel ring, which can
    // resize the panel. When this is false and `fraction` is set, m_progress is set too, so
    // reading it below is valid.
    const bool resized = m_progress.has_value() != fraction.has_value();
    // A long job reports thousands of steps; only a new percentage changes what is drawn, and
    // only inside the panel (repainting the whole window under the mask for each would keep the
    // main thread busy).
    const bool samePercent = !resized && fraction && percentText(*fraction) == percentText(*m_progress);
    // Stored even when nothing is redrawn, and before updateSpinTimer and panelRect, which both
    // read it.
    m_progress = fraction;
    if (samePercent)
        return;
    updateSpinTimer();
    if (resized) {
        placeCancelButton();
        update();
    } else {
        update(panelRect());
    }
}

void ProgressHUDView::setCancellable(bool cancellable)
{
    const bool dark = ProgressHUD::defaultStyle() == ProgressHUDStyle::Dark;
    // Set on each call because the default style may have changed since the last one.
    m_cancel->setStyleSheet(dark
            ? QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,40); border: 1px solid rgba(255,255,255,120); border-radius: 8px; }")
            : QStringLiteral("QPushButton { color: black; background: rgba(0,0,0,20); border: 1px solid rgba(0,0,0,90); border-radius: 8px; }"));
    m_cancel->setVisible(cancellable);
    placeCancelButton();
    // The panel changes size with the button, so its old area has to be repainted as well as the
    // new one.
    update();
}

void ProgressHUDView::placeCancelButton()
{
    const QRect panel = panelRect();
    // QRect::bottom() is the last row inside, hence the + 1. In a panel 116 high starting at 0,
    // bottom is 115 and the button starts at 115 - 18 - 32 + 1 = 66, which leaves 18 rows below
    // it.
    m_cancel->setGeometry(panel.center().x() - kButtonWidth / 2, panel.bottom() - kPadding - kButtonHeight + 1, kButtonWidth, kButtonHeight);
    m_cancel->raise();
}

void ProgressHUDView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCancelButton();
}

void ProgressHUDView::updateSpinTimer()
{
    const bool spinning = (m_kind == ProgressHUD::Kind::Spinner || m_kind == ProgressHUD::Kind::Status) && !m_progress;
    // A running timer is left alone, so a quick series of shows does not keep putting off the next
    // tick.
    if (spinning && !m_spin.isActive())
        m_spin.start(80, this);
    else if (!spinning)
        m_spin.stop();
}

void ProgressHUDView::display(ProgressHUD::Kind kind, const QString& text)
{
    m_kind = kind;
    m_text = text;
    // Wrapping breaks only between words, so a single long word would run past the text width. The
    // font must match the one in panelRect and paintEvent, or the measured and drawn lines differ.
    m_shownText = LabelTruncation::elideLongWords(text, QFontMetrics(UIFont::systemFontOfSize(16)), kTextWidth);
    updateSpinTimer();
    placeCancelButton();
    // Touches pass through only without a mask.
    setAttribute(Qt::WA_TransparentForMouseEvents, ProgressHUD::defaultMaskType() == ProgressHUDMaskType::None);
    update();
}

void ProgressHUDView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_spin.timerId()) {
        // Twelve steps of 30 degrees at 80 ms each make one turn in about a second.
        m_angle = (m_angle + 30) % 360;
        update(panelRect());
        return;
    }
    QWidget::timerEvent(event);
}

void ProgressHUDView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The filter sits on the application because key events go to whichever widget has the focus,
    // not to this view. hideEvent removes it whatever the mask is by then; removing a filter that
    // is not installed does nothing.
    if (ProgressHUD::defaultMaskType() != ProgressHUDMaskType::None)
        qApp->installEventFilter(this);
}

void ProgressHUDView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin.stop();
    qApp->removeEventFilter(this);
}

bool ProgressHUDView::eventFilter(QObject* watched, QEvent* event)
{
    // While the overlay is up, key presses do not reach the screen beneath.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The type is tested first because an InputMethod event is not a QKeyEvent and must not be
        // cast to one.
        if (event->type() != QEvent::InputMethod && ApplicationQuit::isQuitKey(*static_cast<QKeyEvent*>(event)))
            break; // quitting is always possible
        // Only widgets of this window lose their keys; other windows keep working.
        if (widget && widget->window() == window())
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ProgressHUDView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Accepting ends the event here; an ignored mouse event would travel on to the parent
        // widget.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

QRect ProgressHUDView::panelRect() const
{
    const QFont font = UIFont::systemFontOfSize(16);
    const QFontMetrics metrics(font);
    QRect textBox;
    if (!m_text.isEmpty())
        textBox = metrics.boundingRect(QRect(0, 0, kTextWidth, 2000), Qt::AlignCenter | Qt::TextWordWrap, m_shownText);
    // isHidden() asks whether the button itself was hidden. isVisible() would also be false while
    // the overlay is hidden, and the layout made then would leave out the button.
    const bool button = m_cancel && !m_cancel->isHidden();
    const int w = std::max({markSide() + 2 * kPadding, textBox.width() + 2 * kPadding, button ? kButtonWidth + 2 * kPadding : 0});
    const int h = markSide() + 2 * kPadding + (m_text.isEmpty() ? 0 : textBox.height() + 10) + (button ? kButtonGap + kButtonHeight : 0);
    // Without a text the panel is at least 100 each way: a bare spinner needs 36 + 2 * 18 = 72 and
    // gets 100. With Cancel it becomes 146 wide and 72 + 12 + 32 = 116 high.
    const int side = std::max(w, m_text.isEmpty() ? 100 : 0);
    const int tall = std::max(h, m_text.isEmpty() ? 100 : 0);
    return QRect((width() - side) / 2, (height() - tall) / 2, side, tall);
}

int ProgressHUDView::markSide() const
{
    return m_progress ? kRing : kMark;
}

void ProgressHUDView::drawMark(QPainter& painter, const QRect& box) const
{
    const QColor ink = ProgressHUD::defaultStyle() == ProgressHUDStyle::Dark ? Qt::white : Qt::black;
    QPen pen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset keeps the 3 pixel stroke and its round ends inside the box.
    const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
    switch (m_kind) {
    case ProgressHUD::Kind::Spinner:
    case ProgressHUD::Kind::Status:
        if (m_progress) {
            // A faint full circle, the done part over it clockwise from the top, the percentage
            // inside.
            QColor track = ink;
            track.setAlpha(60);
            painter.setPen(QPen(track, 3));
            painter.drawEllipse(r);
            painter.setPen(pen);
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. A
            // quarter done gives 1440, drawn from 90 degrees with a negative span to run
            // clockwise; at 0 only the track shows.
            const int span = int(std::lround(std::clamp(*m_progress, 0.0, 1.0) * 360.0 * 16.0));
            if (span > 0)
                painter.drawArc(r, 90 * 16, -span);
            QFont font = UIFont::systemFontOfSize(13);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(r, Qt::AlignCenter, percentText(*m_progress));
        } else {
            // Three quarters of a circle; the negated start angle makes it turn clockwise.
            painter.drawArc(r, -m_angle * 16, 270 * 16);
        }
        break;
    case ProgressHUD::Kind::Success: {
        QPainterPath check;
        // Points are fractions of the box, so the check scales with the mark.
        check.moveTo(r.left() + r.width() * 0.12, r.center().y());
        check.lineTo(r.left() + r.width() * 0.40, r.bottom() - r.height() * 0.15);
        check.lineTo(r.right() - r.width() * 0.08, r.top() + r.height() * 0.15);
        painter.drawPath(check);
        break;
    }
    case ProgressHUD::Kind::Info:
        painter.drawEllipse(r);
        painter.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.42), QPointF(r.center().x(), r.bottom() - r.height() * 0.22));
        // The round pen cap turns this point into the dot of the "i".
        painter.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.25));
        break;
    case ProgressHUD::Kind::Error:
        painter.drawLine(r.topLeft() + QPointF(6, 6), r.bottomRight() - QPointF(6, 6));
        painter.drawLine(r.topRight() + QPointF(-6, 6), r.bottomLeft() + QPointF(6, -6));
        break;
    }
}

void ProgressHUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (ProgressHUD::defaultMaskType()) {
    case ProgressHUDMaskType::Gradient: {
        // Even a square window's corner lies at about 0.71 of its side, inside this radius, so the
        // full shade of 128 is not reached within the window.
        QRadialGradient gradient(rect().center(), std::max(width(), height()) * 0.75);
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, 128));
        painter.fillRect(rect(), gradient);
        break;
    }
    case ProgressHUDMaskType::Black:
        painter.fillRect(rect(), QColor(0, 0, 0, 128));
        break;
    default:
        break;
    }
    const bool dark = ProgressHUD::defaultStyle() == ProgressHUDStyle::Dark;
    const QRect panel = panelRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(0, 0, 0, 217) : QColor(255, 255, 255, 242));
    painter.drawRoundedRect(panel, 14, 14);
    const int side = markSide();
    // The same paddings and gaps as in panelRect; change them together.
    const QRect mark(panel.center().x() - side / 2, panel.top() + kPadding, side, side);
    drawMark(painter, mark);
    if (!m_text.isEmpty()) {
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.setFont(UIFont::systemFontOfSize(16));
        const int buttonRoom = m_cancel->isHidden() ? 0 : kButtonGap + kButtonHeight;
        // Comes out at the measured text height plus 4 pixels of slack, with or without the
        // button, since panelRect added the same button room.
        const QRect textBox(panel.left() + kPadding, mark.bottom() + 10, panel.width() - 2 * kPadding, panel.bottom() - mark.bottom() - 10 - kPadding + 4 - buttonRoom);
        painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_shownText);
    }
}
