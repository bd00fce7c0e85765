// TransitionCover: the animation of a change on screen (a push or pop of the navigation stack,
// an alert or sheet coming or going), played over a change that is already complete.
//
// The change itself happens at once: the stack, the presentations and every appearance call are
// done when the call that made the change returns, so what the app does never waits for an
// animation. Over the changed area a cover then plays for a moment: pictures of the area taken
// before and after the change, slid sideways (push: the new screen comes in from the right; pop:
// the old one leaves to the right) or cross-faded (presentations). The cover takes the touches
// meant for the area while it plays, as a phone does, and is removed when it ends.
//
// While a cover plays the dispatch layer counts it as pending work (DispatchWorkToken), so
// waits for idle (dispatch_is_idle, the automation's `wait idle`) last until it is over.
//
// Usage (main thread only):
//     const QPixmap before = TransitionCover::pictureOf(host);   // before changing anything
//     ... make the change ...
//     TransitionCover::play(host, before, TransitionCover::Kind::SlideForward);
// Nothing plays while `host` is not visible or `before` is null. A new cover on a host replaces
// the one still playing there. The cover is a child of `host` (Qt owns it).
#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;
class DispatchWorkToken;

class TransitionCover : public QWidget {
    Q_OBJECT
public:
    enum class Kind { SlideForward, SlideBack, Fade };
    static constexpr int kSlideMs = 300;
    static constexpr int kFadeMs = 200;

    // A picture of `host` as it shows now; null when it is not visible.
    static QPixmap pictureOf(QWidget* host);
    static void play(QWidget* host, const QPixmap& before, Kind kind);

    ~TransitionCover() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransitionCover(QWidget* host, QPixmap before, QPixmap after, Kind kind);

    QPixmap m_before;
    QPixmap m_after;
    Kind m_kind;
    double m_progress = 0;
    QVariantAnimation* m_animation = nullptr;
    std::unique_ptr<DispatchWorkToken> m_pending;
};
