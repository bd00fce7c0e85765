/*
 * Turns the launch options into the folders the application uses. configure stores one shared copy
 * in g_options, and each path function reads it on every call: an explicit option or the sandbox
 * wins, otherwise the platform's standard location is taken. The chosen folder then goes through
 * ensure, so asking for a path also creates it.
 */
#include "AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
LaunchOptions g_options;

QString sandboxed(const QString& sub)
{
    return QDir(g_options.sandbox).absoluteFilePath(sub);
}

QString xdg(QStandardPaths::StandardLocation location, const QString& sub)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::home().absoluteFilePath(".local/share");
    return sub.isEmpty() ? base : QDir(base).absoluteFilePath(sub);
}
} // namespace

namespace AppPaths {

void configure(const LaunchOptions& options)
{
    g_options = options;
    // The empty check matters: QDir of an empty string means the current directory, so an unset
    // option would turn into a real path. Making the path absolute here keeps it fixed if the
    // working directory changes later.
    if (!g_options.sandbox.isEmpty())
        g_options.sandbox = QDir(g_options.sandbox).absolutePath();
    if (!g_options.library.isEmpty())
        g_options.library = QDir(g_options.library).absolutePath();
}

const LaunchOptions& launchOptions()
{
    return g_options;
}

QString ensure(const QString& path)
{
    // The result of mkpath is not looked at, so callers get the path even when the folder could
    // not be created.
    QDir().mkpath(path);
    return path;
}

QString documents()
{
    return ensure(g_options.sandbox.isEmpty() ? xdg(QStandardPaths::GenericDataLocation, "tessarin/Documents") : sandboxed("Documents"));
}

QString preferences()
{
    return ensure(g_options.sandbox.isEmpty() ? xdg(QStandardPaths::GenericConfigLocation, "tessarin") : sandboxed("Preferences"));
}

QString caches()
{
    return ensure(g_options.sandbox.isEmpty() ? xdg(QStandardPaths::GenericCacheLocation, "tessarin") : sandboxed("Caches"));
}

QString library()
{
    // Tested before the sandbox, so a library given explicitly may lie outside it.
    if (!g_options.library.isEmpty())
        return ensure(g_options.library);
    if (!g_options.sandbox.isEmpty())
        return ensure(sandboxed("Library"));
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return ensure(pictures.isEmpty() ? QDir::home().absoluteFilePath("Pictures") : pictures);
}

QString trash()
{
    return ensure(g_options.sandbox.isEmpty() ? xdg(QStandardPaths::GenericDataLocation, "Trash") : sandboxed("Trash"));
}

} // namespace AppPaths
