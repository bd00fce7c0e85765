/*
 * Keeps one overlay for the whole application: its state lives in file-level variables without a
 * lock, and a single view, created on demand, mirrors it. The show calls pass through onMainThread
 * and then present, which replaces state, handler and view contents together; showProgress takes a
 * shorter way when only the ring moves. The state leads and the view follows: it is updated even
 * without a window or while set aside, so setAside(false) can bring back what is current.
 */
#include "ProgressHUD.h"

#include "ProgressHUDView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventLog.h"
#include "platform/ui/UIWindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

struct Settings {
    ProgressHUDStyle style = ProgressHUDStyle::Light;
    ProgressHUDMaskType mask = ProgressHUDMaskType::None;
    double minimumDismiss = 5.0;
};

Settings g_settings;
ProgressHUD::State g_state;
quint64 g_generation = 0; // bumps with every show and dismiss; a stale timed dismissal does nothing
// The window owns the view as its child and may destroy it; the pointer then turns null, so it is
// tested before use.
QPointer<ProgressHUDView> g_view;
std::function<void()> g_cancelHandler;
bool g_aside = false; // set aside while the quit question is up: kept and updated, not shown

// Gives the view for the present key window, or null without one. When another window has become
// key, the old view is deleted and a blank one made, which present then fills completely.
ProgressHUDView* view()
{
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    if (!window)
        return nullptr;
    if (!g_view || g_view->parentWidget() != window) {
        delete g_view.data();
        g_view = new ProgressHUDView(window);
        window->addTopLayer(g_view);
    }
    return g_view;
}

// True lets the caller go on at once. False means the call was queued through `again`, which
// repeats it on the main thread, or dropped; the caller must then leave the state alone. `again`
// runs later, so its lambda has to hold its arguments by value.
bool onMainThread(const char* what, const std::function<void()>& again)
{
    if (dispatch_is_main_thread())
        return true;
    // Without a running main queue (none yet, or the way out has begun) there is nothing to
    // forward to: a forwarded call would only come back here. The overlay is of no use then.
    if (!QCoreApplication::instance() || dispatch_is_closed())
        return false;
    Console::log(QStringLiteral("ProgressHUD::%1 called off the main thread; forwarded to the main queue").arg(QLatin1String(what)));
    dispatch_async(dispatch_get_main_queue(), again);
    return false;
}

void present(ProgressHUD::Kind kind, const QString& text, std::optional<double> progress = std::nullopt)
{
    // Makes an earlier message's pending dismissal stale: if that message was generation 7 and
    // this show is 8, its timer finds the mismatch and leaves the new overlay up.
    ++g_generation;
    g_cancelHandler = nullptr;
    g_state = {true, kind, text, progress, false};
    UIEventLog::record(QStringLiteral("hud"), {{"visible", true}, {"kind", ProgressHUD::kindName(kind)}, {"text", text}});
    if (ProgressHUDView* v = view()) {
        v->display(kind, text);
        v->setProgress(progress);
        v->setCancellable(false);
        v->setGeometry(v->parentWidget()->rect());
        if (!g_aside) {
            v->show();
            v->raise();
        }
    }
    if (kind == ProgressHUD::Kind::Success || kind == ProgressHUD::Kind::Info || kind == ProgressHUD::Kind::Error) {
        const quint64 generation = g_generation;
        dispatch_after(ProgressHUD::displayDurationForString(text), dispatch_get_main_queue(), [generation] {
            if (generation == g_generation)
                ProgressHUD::dismiss();
        });
    }
}

} // namespace

void ProgressHUD::show()
{
    if (onMainThread("show", [] { show(); }))
        present(Kind::Spinner, QString());
}

void ProgressHUD::showWithStatus(const QString& status)
{
    if (onMainThread("showWithStatus", [status] { showWithStatus(status); }))
        present(status.isEmpty() ? Kind::Spinner : Kind::Status, status);
}

void ProgressHUD::showSuccessWithStatus(const QString& status)
{
    if (onMainThread("showSuccessWithStatus", [status] { showSuccessWithStatus(status); }))
        present(Kind::Success, status);
}

void ProgressHUD::showInfoWithStatus(const QString& status)
{
    if (onMainThread("showInfoWithStatus", [status] { showInfoWithStatus(status); }))
        present(Kind::Info, status);
}

void ProgressHUD::showErrorWithStatus(const QString& status)
{
    if (onMainThread("showErrorWithStatus", [status] { showErrorWithStatus(status); }))
        present(Kind::Error, status);
}

void ProgressHUD::dismiss()
{
    if (!onMainThread("dismiss", [] { dismiss(); }))
        return;
    ++g_generation;
    if (g_state.visible)
        UIEventLog::record(QStringLiteral("hud"), {{"visible", false}});
    g_state = {};
    g_cancelHandler = nullptr;
    if (g_view)
        g_view->hide();
}

void ProgressHUD::showProgress(double fraction, const QString& status)
{
    if (!onMainThread("showProgress", [fraction, status] { showProgress(fraction, status); }))
        return;
    // Clamping alone would let NaN through. Infinity also becomes 0 here, while 1.7 becomes 1.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (g_state.visible && g_state.progress && g_state.text == status) {
        // Moving the ring on keeps the overlay (and its Cancel offer) as it is.
        g_state.progress = fraction;
        if (g_view)
            g_view->setProgress(fraction);
        return;
    }
    // A first step, or one with a new text, is a full show, so a Cancel handler must be set again
    // after it.
    present(Kind::Status, status, fraction);
}

void ProgressHUD::setCancelHandler(std::function<void()> handler)
{
    if (!onMainThread("setCancelHandler", [handler] { setCancelHandler(handler); }))
        return;
    // Tests g_state, not state(), so an offer can also be made while set aside. An empty handler
    // or a self-dismissing kind withdraws the offer.
    const bool offer = g_state.visible && handler
        && (g_state.kind == Kind::Spinner || g_state.kind == Kind::Status);
    g_cancelHandler = offer ? std::move(handler) : nullptr;
    g_state.cancellable = offer;
    if (g_view)
        g_view->setCancellable(offer);
}

void ProgressHUD::setAside(bool aside)
{
    if (!dispatch_is_main_thread() || aside == g_aside)
        return;
    g_aside = aside;
    if (!g_view)
        return;
    if (aside) {
        g_view->hide();
    } else if (g_state.visible) {
        // The window may have been resized while the view was hidden.
        g_view->setGeometry(g_view->parentWidget()->rect());
        g_view->show();
        g_view->raise();
    }
}

bool ProgressHUD::cancel()
{
    if (!dispatch_is_main_thread() || !g_cancelHandler)
        return false;
    // Emptied before the call, so a handler that calls cancel() does not run twice, and an offer
    // it makes itself is not wiped afterwards. Cancelling does not dismiss the overlay.
    auto handler = std::move(g_cancelHandler);
    g_cancelHandler = nullptr;
    g_state.cancellable = false;
    if (g_view)
        g_view->setCancellable(false);
    UIEventLog::record(QStringLiteral("hud"), {{"cancel", true}});
    handler();
    return true;
}

void ProgressHUD::setDefaultStyle(ProgressHUDStyle style)
{
    g_settings.style = style;
}

void ProgressHUD::setDefaultMaskType(ProgressHUDMaskType maskType)
{
    g_settings.mask = maskType;
}

void ProgressHUD::setMinimumDismissTimeInterval(double seconds)
{
    g_settings.minimumDismiss = std::max(0.0, seconds);
}

ProgressHUDStyle ProgressHUD::defaultStyle()
{
    return g_settings.style;
}

ProgressHUDMaskType ProgressHUD::defaultMaskType()
{
    return g_settings.mask;
}

double ProgressHUD::minimumDismissTimeInterval()
{
    return g_settings.minimumDismiss;
}

double ProgressHUD::displayDurationForString(const QString& text)
{
    // In seconds: with a minimum of 5.0, 40 characters need 2.9 and get 5.0, while 100 characters
    // need 6.5 and get 6.5.
    return std::max(g_settings.minimumDismiss, 0.5 + 0.06 * double(text.size()));
}

ProgressHUD::State ProgressHUD::state()
{
    // Only the copy is masked; g_state keeps the real visibility for setAside(false).
    State shown = g_state;
    shown.visible = g_state.visible && !g_aside;
    return shown;
}

QString ProgressHUD::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Spinner:
        return QStringLiteral("spinner");
    case Kind::Status:
        return QStringLiteral("status");
    case Kind::Success:
        return QStringLiteral("success");
    case Kind::Info:
        return QStringLiteral("info");
    case Kind::Error:
        return QStringLiteral("error");
    }
    return {};
}
