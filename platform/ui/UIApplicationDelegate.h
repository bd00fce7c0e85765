// UIApplicationDelegate: what the application's delegate answers. Main thread only.
#pragma once

#include "UIResponder.h"
#include "UIScene.h"

#include <QVariantMap>
#include <set>

class UIApplication;

// UIApplicationMain reaches this interface by a dynamic_cast from UIResponder, so a delegate class
// must derive from both.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    // UIApplicationMain ignores the result.
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const QVariantMap& launchOptions) { return true; }
    virtual UISceneConfiguration applicationConfigurationForConnectingSceneSessionOptions(UIApplication& application, const UISceneSession& session, const UISceneConnectionOptions& options)
    {
        // The manifest must list this name under the session's role, or UIApplicationMain logs an
        // error and returns 1.
        return UISceneConfiguration(QStringLiteral("Default Configuration"), session.role());
    }
    virtual void applicationDidDiscardSceneSessions(UIApplication& application, const std::set<QString>& sceneSessions) { }
};
