/*
 * Starts the application around one shared UIApplication object, runs its event loop and takes it
 * down again. UIApplicationMain creates the delegate, asks it for a scene configuration, looks
 * that up in the manifest and builds the scene delegate and window from the entry. Each stage
 * needs the result of the one before, so a failure returns 1 before the event loop starts.
 * Settings choices and launch observers live in function-local lists apart from that object, so
 * they can be registered before any of this runs.
 */
#include "UIApplication.h"

#include "AppSettingsPage.h"
#include "ApplicationQuit.h"
#include "ClassRegistry.h"
#include "UIEventLog.h"
#include "UIStoryboard.h"
#include "UIWindow.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Console.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Built on first use, so another file's static initialiser can register a choice whatever the
// order in which files are initialised.
std::vector<AppSettingsChoice>& choices()
{
    static std::vector<AppSettingsChoice> list;
    return list;
}

std::vector<std::function<void()>>& launchObservers()
{
    static std::vector<std::function<void()>> list;
    return list;
}

struct SceneManifestEntry {
    QString delegateClassName;
    QString storyboardName;
};

std::optional<SceneManifestEntry> manifestEntry(const QString& role, const QString& configurationName)
{
    QFile file(QStringLiteral(":/Info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A missing or mistyped level yields an empty object or array instead of an error, so a
    // malformed manifest ends as "no entry", just like an unknown name. The first entry with the
    // right name wins.
    const QJsonObject configurations = QJsonDocument::fromJson(file.readAll()).object().value("UIApplicationSceneManifest").toObject().value("UISceneConfigurations").toObject();
    for (const QJsonValue& value : configurations.value(role).toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry.value("UISceneConfigurationName").toString() == configurationName)
            return SceneManifestEntry {entry.value("UISceneDelegateClassName").toString(), entry.value("UISceneStoryboardFile").toString()};
    }
    return std::nullopt;
}

} // namespace

// This static outlives the QApplication, a local of UIApplicationMain. That is why tearDown must
// empty it explicitly before the function returns.
UIApplication& UIApplication::sharedApplication()
{
    static UIApplication application;
    return application;
}

// Both arguments must refer to the same object: the shared pointer keeps it alive, and the raw
// pointer is only its delegate interface.
void UIApplication::setDelegate(std::shared_ptr<UIResponder> object, UIApplicationDelegate* delegate)
{
    m_delegateObject = std::move(object);
    m_delegate = delegate;
}

bool UIApplication::canOpenURL(const NSURL& url) const
{
    const QString scheme = url.qUrl().scheme();
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "mailto" || scheme == "app-settings";
}

void UIApplication::openURL(const NSURL& url, const QVariantMap&, std::function<void(bool)> completion)
{
    m_openedURLs << url.absoluteString();
    UIEventLog::record(QStringLiteral("openURL"), {{"url", url.absoluteString()}});
    // Stays false for a settings URL when there is no key window or it has no root controller to
    // present from.
    bool handled = false;
    if (url.qUrl().scheme() == QLatin1String("app-settings")) {
        UIWindow* window = keyWindow();
        if (window && window->rootViewController()) {
            window->rootViewController()->presentViewController(std::make_shared<AppSettingsPage>(), true);
            handled = true;
        }
    } else if (AppPaths::launchOptions().uiTest) {
        handled = canOpenURL(url); // recorded only
    } else {
        handled = QDesktopServices::openUrl(url.qUrl());
    }
    // The completion is queued, not called here, so it runs after openURL has returned, even when
    // the result is already known.
    if (completion)
        dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), handled] { completion(handled); });
}

void UIApplication::addSettingsChoice(AppSettingsChoice choice)
{
    // Registering a key again replaces the old choice and moves it to the end of the list. Erasing
    // must come first, or the new entry would be removed as well.
    std::erase_if(choices(), [&](const AppSettingsChoice& entry) { return entry.key == choice.key; });
    choices().push_back(std::move(choice));
}

const std::vector<AppSettingsChoice>& UIApplication::settingsChoices()
{
    return choices();
}

void UIApplication::addLaunchObserver(std::function<void()> observer)
{
    launchObservers().push_back(std::move(observer));
}

// An observer must not add another while this runs, because growing the vector would invalidate
// the loop.
void UIApplication::runLaunchObservers()
{
    for (const auto& observer : launchObservers())
        observer();
}

void UIApplication::tearDown()
{
    // The cast of an empty pointer gives null, so the scene part is skipped when no scene delegate
    // was set. The window is hidden and loses its root controller while its delegate still exists.
    if (auto* sceneDelegate = dynamic_cast<UIWindowSceneDelegate*>(m_sceneDelegateObject.get())) {
        if (auto window = sceneDelegate->window()) {
            window->hide();
            window->setRootViewController(nullptr);
        }
        sceneDelegate->setWindow(nullptr);
    }
    m_sceneDelegateObject.reset();
    m_delegateObject.reset();
    // This pointed into the object that m_delegateObject held, so it must not outlast it.
    m_delegate = nullptr;
}

int UIApplicationMain(int& argc, char** argv, const QString& principalClassName, const QString& delegateClassName)
{
    // Declared first so that it is destroyed last: root and the other locals that may still hold
    // screens are released while Qt exists.
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QApplication::setDesktopFileName(QStringLiteral("tessarin"));
    if (!principalClassName.isEmpty() && principalClassName != QLatin1String("UIApplication"))
        Console::log(QStringLiteral("UIApplicationMain: principal class %1 is not supported; using UIApplication").arg(principalClassName));

    UIApplication& application = UIApplication::sharedApplication();
    std::unique_ptr<UIResponder> created = ClassRegistry<UIResponder>::create(delegateClassName);
    // An unknown class name and a class without the delegate interface both give null here and
    // share one error. Moving ownership into a shared pointer below leaves the object in place, so
    // this pointer stays valid.
    auto* delegate = dynamic_cast<UIApplicationDelegate*>(created.get());
    if (!delegate) {
        Console::log(QStringLiteral("Error: %1 is not a registered application delegate").arg(delegateClassName));
        return 1;
    }
    application.setDelegate(std::shared_ptr<UIResponder>(std::move(created)), delegate);
    delegate->applicationDidFinishLaunchingWithOptions(application, {});

    // Connect the one scene.
    const UISceneSession session(UIWindowSceneSessionRoleApplication);
    const UISceneConfiguration configuration = delegate->applicationConfigurationForConnectingSceneSessionOptions(application, session, {});
    // The role comes from the configuration the delegate returned, not from the session, so a
    // delegate that changes it changes where the lookup happens.
    const auto entry = manifestEntry(configuration.role(), configuration.name());
    if (!entry) {
        Console::log(QStringLiteral("Error: the scene manifest has no configuration \"%1\" for %2").arg(configuration.name(), configuration.role()));
        return 1;
    }
    std::unique_ptr<UIResponder> sceneObject = ClassRegistry<UIResponder>::create(entry->delegateClassName);
    auto* sceneDelegate = dynamic_cast<UIWindowSceneDelegate*>(sceneObject.get());
    if (!sceneDelegate) {
        Console::log(QStringLiteral("Error: %1 is not a registered window scene delegate").arg(entry->delegateClassName));
        return 1;
    }
    // The application now owns the scene delegate; the raw pointer used below is good until
    // tearDown.
    application.setSceneDelegate(std::shared_ptr<UIResponder>(std::move(sceneObject)));
    auto storyboard = UIStoryboard::storyboardWithName(entry->storyboardName);
    if (!storyboard)
        return 1;
    // Storyboard problems are only logged; startup goes on as long as there is an initial view
    // controller.
    for (const QString& problem : storyboard->problems())
        Console::log(QStringLiteral("Storyboard: %1").arg(problem));
    UIViewControllerPtr root = storyboard->instantiateInitialViewController();
    if (!root)
        return 1;
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    // The scene delegate has its window before it is told of the connection, and the window is
    // shown only after that, so the delegate can still change it unseen.
    sceneDelegate->setWindow(window);
    UIScene scene(session);
    sceneDelegate->sceneWillConnectToSessionOptions(scene, session, {});
    window->makeKeyAndVisible();
    sceneDelegate->sceneWillEnterForeground(scene);
    sceneDelegate->sceneDidBecomeActive(scene);

    UIApplication::runLaunchObservers();
    const int code = QApplication::exec();

    // Undoes the activation steps in reverse while the window and both delegates still exist.
    sceneDelegate->sceneWillResignActive(scene);
    sceneDelegate->sceneDidEnterBackground(scene);
    sceneDelegate->sceneDidDisconnect(scene);
    ApplicationQuit::joinWorkersOrExit(code);
    // Gives up this function's own reference first, so that it does not keep the window alive
    // through tearDown.
    window.reset();
    application.tearDown();
    // Run what is still queued (screens released after a pop) while Qt is alive; main-queue
    // blocks are not among it any more (the queues are closed).
    QCoreApplication::sendPostedEvents();
    return code;
}
