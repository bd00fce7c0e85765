// Scenes: the session that connects the application's one window, its configuration as the
// application delegate chooses it, and the scene delegate. Main thread only.
//
// The scene manifest (":/Info.json", key "UIApplicationSceneManifest") maps a configuration
// name to the scene delegate class and the storyboard that builds the window.
#pragma once

#include <QString>
#include <memory>

class UIWindow;

inline const QString UIWindowSceneSessionRoleApplication = QStringLiteral("UIWindowSceneSessionRoleApplication");

class UISceneSession {
public:
    explicit UISceneSession(QString role = UIWindowSceneSessionRoleApplication)
        : m_role(std::move(role))
    {
    }
    QString role() const { return m_role; }
    QString persistentIdentifier() const { return QStringLiteral("tessarin-scene-1"); }

private:
    QString m_role;
};

class UISceneConfiguration {
public:
    // `initWithName:sessionRole:`
    UISceneConfiguration(QString name, QString sessionRole)
        : m_name(std::move(name))
        , m_role(std::move(sessionRole))
    {
    }
    QString name() const { return m_name; }
    QString role() const { return m_role; }

private:
    QString m_name;
    QString m_role;
};

struct UISceneConnectionOptions { };

class UIScene {
public:
    explicit UIScene(UISceneSession session)
        : m_session(std::move(session))
    {
    }
    const UISceneSession& session() const { return m_session; }

private:
    UISceneSession m_session;
};

class UISceneDelegate {
public:
    virtual ~UISceneDelegate() = default;
    virtual void sceneWillConnectToSessionOptions(UIScene& scene, const UISceneSession& session, const UISceneConnectionOptions& options) { }
    virtual void sceneDidDisconnect(UIScene& scene) { }
    virtual void sceneDidBecomeActive(UIScene& scene) { }
    virtual void sceneWillResignActive(UIScene& scene) { }
    virtual void sceneWillEnterForeground(UIScene& scene) { }
    virtual void sceneDidEnterBackground(UIScene& scene) { }
};

// A scene delegate with a window property; the platform fills it with the window it builds
// from the storyboard before sceneWillConnectToSessionOptions.
class UIWindowSceneDelegate : public UISceneDelegate {
public:
    virtual std::shared_ptr<UIWindow> window() const = 0;
    virtual void setWindow(std::shared_ptr<UIWindow> window) = 0;
};
