#include "TransitionCover.h"

#include "PaintBands.h"
#include "platform/dispatch/Dispatch.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

QPixmap TransitionCover::pictureOf(QWidget* host)
{
    if (!host || !host->isVisible() || host->size().isEmpty())
        return {};
    return host->grab();
}

void TransitionCover::play(QWidget* host, const QPixmap& before, Kind kind)
{
    if (before.isNull() || !host || !host->isVisible())
        return;
    // A cover still playing here ends now; the new one starts from what the screen showed.
    for (TransitionCover* old : host->findChildren<TransitionCover*>(Qt::FindDirectChildrenOnly))
        delete old;
    const QPixmap after = host->grab();
    new TransitionCover(host, before, after, kind);
}

TransitionCover::TransitionCover(QWidget* host, QPixmap before, QPixmap after, Kind kind)
    : QWidget(host)
    , m_before(std::move(before))
    , m_after(std::move(after))
    , m_kind(kind)
    , m_pending(std::make_unique<DispatchWorkToken>())
{
    setObjectName(QStringLiteral("transitionCover"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(host->rect());
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kind == Kind::Fade ? kFadeMs : kSlideMs);
    m_animation->setEasingCurve(kind == Kind::Fade ? QEasingCurve::Linear : QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
    m_animation->start();
}

TransitionCover::~TransitionCover() = default;

void TransitionCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double w = width();
    // The pictures are in device pixels; draw them at the widget's size.
    const QRectF whole(0, 0, w, height());
    switch (m_kind) {
    case Kind::Fade:
        painter.drawPixmap(whole, m_before, QRectF(m_before.rect()));
        painter.setOpacity(m_progress);
        painter.drawPixmap(whole, m_after, QRectF(m_after.rect()));
        break;
    case Kind::SlideForward: {
        // The old screen drifts a third of the way left under the new one coming from the right.
        const double offset = m_progress * w;
        painter.drawPixmap(whole.translated(-offset / 3, 0), m_before, QRectF(m_before.rect()));
        fillInBands(painter, whole, QColor(0, 0, 0, int(40 * m_progress)));
        painter.drawPixmap(whole.translated(w - offset, 0), m_after, QRectF(m_after.rect()));
        break;
    }
    case Kind::SlideBack: {
        // The old screen leaves to the right, uncovering the one beneath.
        const double offset = m_progress * w;
        painter.drawPixmap(whole.translated(-(w - offset) / 3, 0), m_after, QRectF(m_after.rect()));
        fillInBands(painter, whole, QColor(0, 0, 0, int(40 * (1 - m_progress))));
        painter.drawPixmap(whole.translated(offset, 0), m_before, QRectF(m_before.rect()));
        break;
    }
    }
}
