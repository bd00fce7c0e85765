// Test main for the UI layer: a real QApplication on the offscreen platform, with the
// application shell's classes registered (TESSARIN_REGISTER_ALL: every folder's), so screens,
// grids and overlays run as in the app.
#include "app/Registration.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "platform/foundation/AppPaths.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir sandbox;
    LaunchOptions options;
    options.sandbox = sandbox.path();
    options.uiTest = true; // URLs are recorded, not opened
    AppPaths::configure(options);
#ifdef TESSARIN_REGISTER_ALL
    registerAllClasses();
#else
    registerAppClasses();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
