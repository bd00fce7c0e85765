// ProgressHUD: the progress overlay — a dark panel in the middle of the window with a spinner
// or a success / info / error mark and a text.
//
//   show()                        spinner only; stays until dismiss() or another show
//   showWithStatus(text)          spinner and text; stays
//   showSuccessWithStatus(text)   check mark and text; dismisses itself
//   showInfoWithStatus(text)      "i" mark and text; dismisses itself
//   showErrorWithStatus(text)     cross and text; dismisses itself
//   dismiss()
//   showProgress(fraction, text)  a ring with the percentage (fraction 0 to 1) and the text; stays.
//                                 Called again to move the ring on; the text may stay the same.
//   setAside(true/false)          hides the overlay while the quit question is up, so that the
//                                 question can be seen and answered; meanwhile shows, progress and
//                                 dismissals are kept (state() reports it hidden) and false brings
//                                 back whatever is current then.
//   setCancelHandler(handler)     while a spinner, status or progress overlay shows, offers a Cancel
//                                 button; a tap (or cancel()) runs `handler` once on the main
//                                 thread. Any later show or dismiss removes the offer. Set it after
//                                 the show it belongs to.
//
// A new show replaces whatever is shown. The self-dismissing kinds stay for
// max(minimumDismissTimeInterval, 0.5 s + 0.06 s per character), timed with dispatch_after on
// the main queue so the idle tracking sees the pending dismissal.
// Defaults (set once at start-up): setDefaultStyle(Dark), setDefaultMaskType(Gradient),
// setMinimumDismissTimeInterval(3.0). With any mask other than None the overlay covers the
// window and takes every touch and key press while it is shown; Gradient also dims the window
// with a radial gradient, Black with a flat shade. Ctrl+Q (ApplicationQuit::isQuitKey) is let
// through: quitting is always possible.
//
// Thread: main thread only, like all UI work (calls from other threads are a programming error;
// they are forwarded to the main queue and logged; once the main queue is closed for the way
// out, or without an application object, they are dropped). Needs the application's key window; without
// one, calls only update the state.
#pragma once

#include <QString>
#include <functional>
#include <optional>

enum class ProgressHUDStyle { Light, Dark };
enum class ProgressHUDMaskType { None, Clear, Black, Gradient };

class ProgressHUD {
public:
    static void show();
    static void showWithStatus(const QString& status);
    static void showSuccessWithStatus(const QString& status);
    static void showInfoWithStatus(const QString& status);
    static void showErrorWithStatus(const QString& status);
    static void dismiss();
    static void showProgress(double fraction, const QString& status);
    static void setCancelHandler(std::function<void()> handler);
    // Taps Cancel: runs the handler (once) and removes the offer. False when none is offered.
    static bool cancel();
    static void setAside(bool aside);

    static void setDefaultStyle(ProgressHUDStyle style);
    static void setDefaultMaskType(ProgressHUDMaskType maskType);
    static void setMinimumDismissTimeInterval(double seconds);
    static ProgressHUDStyle defaultStyle();
    static ProgressHUDMaskType defaultMaskType();
    static double minimumDismissTimeInterval();

    // How long a self-dismissing text stays up.
    static double displayDurationForString(const QString& text);

    enum class Kind { Spinner, Status, Success, Info, Error };
    struct State {
        bool visible = false;
        Kind kind = Kind::Spinner;
        QString text;
        std::optional<double> progress; // 0 to 1 while a progress ring shows
        bool cancellable = false;
    };
    static State state();
    static bool isVisible() { return state().visible; }
    // "spinner", "status", "success", "info", "error".
    static QString kindName(Kind kind);
};
