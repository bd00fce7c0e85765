// Helpers for the UI tests: running the event loop, a window with a navigation stack, and
// small screens that record their life cycle.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(", ").toStdString() << ']';
}

// Runs the event loop until `done` holds or `seconds` pass; returns whether it held.
inline bool runUntil(const std::function<bool()>& done, double seconds = 10)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > qint64(seconds * 1000))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets queued work (releases, layouts) run.
inline void settle()
{
    runUntil([] { return dispatch_is_idle(0.0); }, 5);
    QCoreApplication::processEvents();
}

// A screen that writes its life-cycle calls into a shared journal.
class JournalScreen : public UIViewController {
public:
    JournalScreen(QString name, QStringList* journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }
    void viewDidLoad() override { m_journal->append(m_name + ".viewDidLoad"); }
    void viewWillAppear(bool) override { m_journal->append(m_name + ".viewWillAppear"); }
    void viewDidAppear(bool) override { m_journal->append(m_name + ".viewDidAppear"); }
    void viewWillDisappear(bool) override { m_journal->append(m_name + ".viewWillDisappear"); }
    void viewDidDisappear(bool) override { m_journal->append(m_name + ".viewDidDisappear"); }

private:
    QString m_name;
    QStringList* m_journal;
};

// A key window whose root is a navigation controller with `root`; the window is shown.
struct WindowFixture {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
    std::shared_ptr<UINavigationController> navigation;

    explicit WindowFixture(UIViewControllerPtr root)
    {
        navigation = UINavigationController::initWithRootViewController(std::move(root));
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    ~WindowFixture()
    {
        window->hide();
        window->setRootViewController(nullptr);
        UIApplication::sharedApplication().setKeyWindow(nullptr);
        settle();
    }
};
