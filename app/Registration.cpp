/*
 * Puts both delegates in the UIResponder registry under the names they are created by, and
 * references the three screens.
 */
#include "Registration.h"

#include "AppDelegate.h"
#include "SceneDelegate.h"

#include "platform/ui/UIStoryboard.h"

void registerAppClasses()
{
    ClassRegistry<UIResponder>::add<AppDelegate>(QStringLiteral("AppDelegate"));
    ClassRegistry<UIResponder>::add<SceneDelegate>(QStringLiteral("SceneDelegate"));
    TESS_USE(ViewController);
    TESS_USE(HomeScreen);
    TESS_USE(SettingScreen);
}
