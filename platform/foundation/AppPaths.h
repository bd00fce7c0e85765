// Where the application keeps its files, and the launch options that choose them.
//
// With a sandbox (--sandbox DIR) everything the app writes lives under DIR:
//   DIR/Documents  DIR/Preferences  DIR/Caches  DIR/Library (the photo library unless --library)
//   DIR/Trash (the freedesktop trash used for deletions)
// Without one, the XDG base directories are used (data, config, cache; the user's Pictures
// folder as the library; the desktop Trash under $XDG_DATA_HOME/Trash).
//
// Thread: configure once on the main thread before anything else runs; read from any thread.
#pragma once

#include <QString>

struct LaunchOptions {
    QString sandbox;        // --sandbox DIR (empty: none)
    QString library;        // --library DIR (empty: default)
    bool demo = false;      // --demo
    bool uiTest = false;    // --ui-test
    QString photosAccess;   // --photos-access authorized|denied|restricted|not-determined (empty: ask)
};

namespace AppPaths {

void configure(const LaunchOptions& options);
const LaunchOptions& launchOptions();

QString documents();    // the application's documents folder (created on demand)
QString preferences();  // user defaults and platform settings
QString caches();       // thumbnails and other caches
QString library();      // the photo library folder
QString trash();        // freedesktop trash folder (contains files/ and info/)

// Creates `path` if missing and returns it.
QString ensure(const QString& path);

} // namespace AppPaths
