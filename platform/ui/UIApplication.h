// UIApplication: the running application, its delegate, its window and opening URLs.
//
// UIApplicationMain(argc, argv, principalClassName, delegateClassName):
//   1. creates the Qt application (QApplication) and UIApplication::sharedApplication();
//   2. creates the delegate by its registered class name (ClassRegistry<UIResponder>) and calls
//      applicationDidFinishLaunchingWithOptions;
//   3. connects the one scene: asks the delegate for the configuration of a session with role
//      UIWindowSceneSessionRoleApplication, looks the configuration's name up in the scene
//      manifest (":/Info.json"), creates the scene delegate by class name, builds the window
//      from the manifest's storyboard (its initial view controller as root), hands the window
//      to the scene delegate, calls sceneWillConnectToSessionOptions, shows the window, then
//      sceneWillEnterForeground and sceneDidBecomeActive;
//   4. runs the launch observers (the automation interface starts there) and the event loop;
//   5. once the loop has ended (see ApplicationQuit: every way out goes through it), closes the
//      queues and joins the workers, tears the scene and window down and returns the event
//      loop's exit code.
// Every step runs on the main thread. Problems (unknown class names, a missing storyboard) go to
// the console and end UIApplicationMain with a non-zero code.
//
// openURL records every URL it is given (openedURLs(), oldest first). An "app-settings:" URL
// (UIApplicationOpenSettingsURLString) presents the application's own settings page in the
// window; other URLs go to the desktop (QDesktopServices), except under --ui-test, where they
// are only recorded.
#pragma once

#include "UIApplicationDelegate.h"
#include "UIScene.h"

#include "platform/foundation/NSURL.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

#include "UIWindow.h"

inline const QString UIApplicationOpenSettingsURLString = QStringLiteral("app-settings:");

// One choice on the application's settings page ("Photos access": Allow / Deny ...). The layer
// that owns the setting registers it (see UIApplication::addSettingsChoice).
struct AppSettingsChoice {
    QString key;   // names the choice; its option buttons are named "<key>.<value>"
    QString title; // shown above the options
    QString footer; // optional explanation under them
    std::vector<std::pair<QString, QString>> options; // (value, title)
    std::function<QString()> current;                 // the value in force
    std::function<void(const QString&)> choose;       // called when the user picks a value
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    UIApplicationDelegate* delegate() const { return m_delegate; }
    UIWindow* keyWindow() const { return m_keyWindow.data(); }
    void setKeyWindow(UIWindow* window) { m_keyWindow = window; }

    // `openURL:options:completionHandler:`. The completion (if any) gets whether the URL was
    // handed on, on the main queue. Main thread.
    void openURL(const NSURL& url, const QVariantMap& options = {}, std::function<void(bool)> completion = {});
    bool canOpenURL(const NSURL& url) const;
    QStringList openedURLs() const { return m_openedURLs; }

    // Settings page content, registered before or after launch (main thread).
    static void addSettingsChoice(AppSettingsChoice choice);
    static const std::vector<AppSettingsChoice>& settingsChoices();

    // Called once the window is on screen, before the event loop starts (main thread).
    static void addLaunchObserver(std::function<void()> observer);

    // --- for UIApplicationMain ------------------------------------------------------------
    void setDelegate(std::shared_ptr<UIResponder> object, UIApplicationDelegate* delegate);
    std::shared_ptr<UIResponder> delegateObject() const { return m_delegateObject; }
    void setSceneDelegate(std::shared_ptr<UIResponder> object) { m_sceneDelegateObject = std::move(object); }
    std::shared_ptr<UIResponder> sceneDelegateObject() const { return m_sceneDelegateObject; }
    static void runLaunchObservers();
    // Drops delegates and windows (before the Qt application goes away).
    void tearDown();

private:
    UIApplication() = default;
    std::shared_ptr<UIResponder> m_delegateObject;
    UIApplicationDelegate* m_delegate = nullptr;
    std::shared_ptr<UIResponder> m_sceneDelegateObject;
    QPointer<UIWindow> m_keyWindow;
    QStringList m_openedURLs;
};

// Empty principalClassName: the platform's own UIApplication.
int UIApplicationMain(int& argc, char** argv, const QString& principalClassName, const QString& delegateClassName);
