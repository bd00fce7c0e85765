#include "ProgressHUDView.h"

#include "platform/ui/UIFont.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
constexpr int kMark = 36;
constexpr int kPadding = 18;
constexpr int kTextWidth = 200;
} // namespace

ProgressHUDView::ProgressHUDView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressHUD"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void ProgressHUDView::display(ProgressHUD::Kind kind, const QString& text)
{
    m_kind = kind;
    m_text = text;
    const bool spinning = kind == ProgressHUD::Kind::Spinner || kind == ProgressHUD::Kind::Status;
    if (spinning && !m_spin.isActive())
        m_spin.start(80, this);
    else if (!spinning)
        m_spin.stop();
    // Touches pass through only without a mask.
    setAttribute(Qt::WA_TransparentForMouseEvents, ProgressHUD::defaultMaskType() == ProgressHUDMaskType::None);
    update();
}

void ProgressHUDView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_spin.timerId()) {
        m_angle = (m_angle + 30) % 360;
        update(panelRect());
        return;
    }
    QWidget::timerEvent(event);
}

void ProgressHUDView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
        textBox = metrics.boundingRect(QRect(0, 0, kTextWidth, 2000), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    const int w = std::max(kMark + 2 * kPadding, textBox.width() + 2 * kPadding);
    const int h = kMark + 2 * kPadding + (m_text.isEmpty() ? 0 : textBox.height() + 10);
    const int side = std::max(w, m_text.isEmpty() ? 100 : 0);
    const int tall = std::max(h, m_text.isEmpty() ? 100 : 0);
    return QRect((width() - side) / 2, (height() - tall) / 2, side, tall);
}

void ProgressHUDView::drawMark(QPainter& painter, const QRect& box) const
{
    const QColor ink = ProgressHUD::defaultStyle() == ProgressHUDStyle::Dark ? Qt::white : Qt::black;
    QPen pen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
    switch (m_kind) {
    case ProgressHUD::Kind::Spinner:
    case ProgressHUD::Kind::Status:
        painter.drawArc(r, -m_angle * 16, 270 * 16);
        break;
    case ProgressHUD::Kind::Success: {
        QPainterPath check;
        check.moveTo(r.left() + r.width() * 0.12, r.center().y());
        check.lineTo(r.left() + r.width() * 0.40, r.bottom() - r.height() * 0.15);
        check.lineTo(r.right() - r.width() * 0.08, r.top() + r.height() * 0.15);
        painter.drawPath(check);
        break;
    }
    case ProgressHUD::Kind::Info:
        painter.drawEllipse(r);
        painter.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.42), QPointF(r.center().x(), r.bottom() - r.height() * 0.22));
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
    const QRect mark(panel.center().x() - kMark / 2, panel.top() + kPadding, kMark, kMark);
    drawMark(painter, mark);
    if (!m_text.isEmpty()) {
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.setFont(UIFont::systemFontOfSize(16));
        const QRect textBox(panel.left() + kPadding, mark.bottom() + 10, panel.width() - 2 * kPadding, panel.bottom() - mark.bottom() - 10 - kPadding + 4);
        painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }
}
