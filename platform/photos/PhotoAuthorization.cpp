/*
 * Keeps one process-wide authorization status behind a mutex, read on first need from the launch
 * option or the settings file and written back when it is answered or set. A request made while
 * the status is undetermined is parked in a list, and only the one that finds no prompt up raises
 * it; the answer stores the status and releases the whole list. Handlers go through LibraryJobs
 * and the prompt is raised with the mutex released, so either may call back in here.
 */
#include "PhotoAuthorization.h"

#include "LibraryJobs.h"
#include "PHPhotoLibrary.h"
#include "PlatformPrompts.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Console.h"

#include <QSettings>

#include <mutex>
#include <vector>

namespace {

const QString kSettingsKey = QStringLiteral("Photos/authorizationStatus");

struct AuthorizationState {
    std::mutex mutex;
    bool loaded = false;
    PHAuthorizationStatus status = PHAuthorizationStatusNotDetermined;
    // True from the request that raises the prompt until answered() runs; requests in between join
    // `waiting` without raising a second prompt.
    bool prompting = false;
    std::vector<std::function<void(PHAuthorizationStatus)>> waiting;
};

AuthorizationState& state()
{
    static AuthorizationState s;
    return s;
}

QString settingsFile()
{
    return AppPaths::preferences() + QStringLiteral("/platform.ini");
}

// The caller holds the mutex. A launch option with a known name returns before the settings file
// is opened; an unknown one is logged and the stored answer is used instead.
void loadLocked(AuthorizationState& s)
{
    if (s.loaded)
        return;
    s.loaded = true;
    s.status = PHAuthorizationStatusNotDetermined;
    const QString preset = AppPaths::launchOptions().photosAccess;
    if (!preset.isEmpty()) {
        if (PHAuthorizationStatusFromName(preset, &s.status))
            return;
        Console::log(QStringLiteral("Photo library: unknown --photos-access value \"%1\"; ignored").arg(preset));
    }
    QSettings settings(settingsFile(), QSettings::IniFormat);
    const QString stored = settings.value(kSettingsKey).toString();
    if (!stored.isEmpty() && !PHAuthorizationStatusFromName(stored, &s.status))
        s.status = PHAuthorizationStatusNotDetermined;
}

void storeLocked(AuthorizationState& s, PHAuthorizationStatus status)
{
    // Marked as loaded so that a later loadLocked() cannot put the launch option or the older
    // stored value back. If the file cannot be written, the new status still holds for this run.
    s.loaded = true;
    s.status = status;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(kSettingsKey, PHAuthorizationStatusName(status));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Console::log(QStringLiteral("Photo library: cannot remember the access answer in %1").arg(settingsFile()));
}

// The status is stored and the waiting handlers are taken under one lock: a request either joined
// the list before and is served here, or comes later and sees the decided status, so none is lost
// between the two.
void answered(bool allowed)
{
    AuthorizationState& s = state();
    std::vector<std::function<void(PHAuthorizationStatus)>> handlers;
    PHAuthorizationStatus status;
    {
        std::lock_guard lock(s.mutex);
        storeLocked(s, allowed ? PHAuthorizationStatusAuthorized : PHAuthorizationStatusDenied);
        status = s.status;
        s.prompting = false;
        handlers.swap(s.waiting);
    }
    for (auto& handler : handlers)
        if (handler)
            LibraryJobs::onLibraryThread([handler = std::move(handler), status] { handler(status); });
}

bool granted(PHAuthorizationStatus status)
{
    return status == PHAuthorizationStatusAuthorized || status == PHAuthorizationStatusLimited;
}

} // namespace

QString PHAuthorizationStatusName(PHAuthorizationStatus status)
{
    switch (status) {
    case PHAuthorizationStatusNotDetermined:
        return QStringLiteral("not-determined");
    case PHAuthorizationStatusRestricted:
        return QStringLiteral("restricted");
    case PHAuthorizationStatusDenied:
        return QStringLiteral("denied");
    case PHAuthorizationStatusAuthorized:
        return QStringLiteral("authorized");
    case PHAuthorizationStatusLimited:
        return QStringLiteral("limited");
    }
    return QStringLiteral("not-determined");
}

// Ignores case and surrounding spaces, so " Denied " gives PHAuthorizationStatusDenied. Without a
// match `status` is left untouched.
bool PHAuthorizationStatusFromName(const QString& name, PHAuthorizationStatus* status)
{
    for (PHAuthorizationStatus candidate : {PHAuthorizationStatusNotDetermined, PHAuthorizationStatusRestricted,
                                            PHAuthorizationStatusDenied, PHAuthorizationStatusAuthorized, PHAuthorizationStatusLimited}) {
        if (name.trimmed().compare(PHAuthorizationStatusName(candidate), Qt::CaseInsensitive) == 0) {
            *status = candidate;
            return true;
        }
    }
    return false;
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus()
{
    AuthorizationState& s = state();
    std::lock_guard lock(s.mutex);
    loadLocked(s);
    return s.status;
}

void PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus status)
{
    AuthorizationState& s = state();
    std::lock_guard lock(s.mutex);
    storeLocked(s, status);
}

void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus status)> handler)
{
    AuthorizationState& s = state();
    bool ask = false;
    PHAuthorizationStatus status;
    {
        std::lock_guard lock(s.mutex);
        loadLocked(s);
        status = s.status;
        if (status == PHAuthorizationStatusNotDetermined) {
            // Moved in this branch only, as the decided case below still needs the handler.
            s.waiting.push_back(std::move(handler));
            ask = !s.prompting;
            s.prompting = true;
        }
    }
    if (status != PHAuthorizationStatusNotDetermined) {
        LibraryJobs::onLibraryThread([handler = std::move(handler), status] {
            if (handler)
                handler(status);
        });
        return;
    }
    // Must stay outside the lock: with no presenter set, present() answers inline, and answered()
    // then locks the same mutex.
    if (ask)
        PlatformPrompts::present(PlatformPrompts::photosAccessRequest(), answered);
}

namespace PhotoAuthorization {

// `then` must be callable: the lambda wrapped around it is never empty, so the handler checks
// above do not cover it.
void whenDecided(std::function<void(bool granted)> then)
{
    PHPhotoLibrary::requestAuthorization([then = std::move(then)](PHAuthorizationStatus status) { then(granted(status)); });
}

void reset()
{
    AuthorizationState& s = state();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.status = PHAuthorizationStatusNotDetermined;
}

} // namespace PhotoAuthorization
