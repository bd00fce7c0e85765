// PHPhotoLibrary: access to the photo library and changes to it.
//
// Authorization
// - authorizationStatus(): NotDetermined until the user has answered the access prompt, then
//   Authorized or Denied as answered. The answer is remembered in the platform settings
//   (AppPaths::preferences()/platform.ini, [Photos] authorizationStatus). The launch option
//   --photos-access authorized|denied|restricted|not-determined|limited sets the status for the
//   run (and wins over the remembered answer, which it does not change).
// - requestAuthorization(handler): when the status is NotDetermined, shows the platform prompt
//   "“Tessarin” Would Like to Access Your Photos" ("Don't Allow" / "Allow") through
//   PlatformPrompts and remembers the answer; requests made while the prompt is up share it.
//   The handler is called exactly once, with the status, on a library thread (never inline).
// - setAuthorizationStatus(status): what the application's settings page changes; remembered.
// - Until the status is Authorized (or Limited) fetches return nothing, and changes and saves
//   fail; a change or save made while it is NotDetermined asks first.
//
// Changes: performChangesCompletionHandler(changeBlock, completion)
// - changeBlock runs on the library's change queue (one change at a time, in order); inside
//   it PHAssetChangeRequest records what to do. Then the changes are applied as one unit:
//     * deletions first ask the user with the platform prompt "Allow “Tessarin” to delete
//       N photos?" ("Don't Allow" / "Delete"); declined, nothing at all changes and the
//       completion reports failure;
//     * new videos are copied into the library's Tessarin/ folder under a name no other file
//       has (a file is never overwritten) and indexed;
//     * deleted items' files move to the freedesktop Trash (AppPaths::trash(): files/ and
//       info/<name>.trashinfo with Path= and DeletionDate=, so a file manager can restore
//       them) and leave every later fetch (LibraryDeletion: an item whose file changed since
//       it was listed is left in place; links to a deleted file go with it; the first error
//       that another name cannot fix stops the deletion).
// - completion(success, error) is called exactly once, after the change, on a library thread
//   (never the main thread); error is empty on success, else sentences for the person and the
//   console ("2 items were not deleted: their files changed after they were listed.",
//   "“IMG_1.jpg” was not moved to the Trash: the folder is read-only."), or
//   declinedDeletionText() when the user declined.
//
// Automation: automationSnapshot() lists every item, including the ones this application moved
// to the Trash ("trashed": true).
//
// Change observers: registerChangeObserver(observer) — photoLibraryDidChange() is called on the
// main queue after the library's items changed (new items indexed, most of all while the first
// index of a large folder runs); calls that come quickly after one another are merged into
// one. Observers are held weakly.
//
// Thread: any. The library opens (and rescans its folder) on first use; call prepare() from
// a background queue at start-up to do that early, after announcing it with willPrepare() on the
// main thread: the main thread then never waits for the index (fetches list what is indexed so
// far, and observers hear of the rest).
#pragma once

#include "PhotosTypes.h"

#include <QJsonArray>
#include <QString>
#include <functional>
#include <memory>

class PHPhotoLibraryChangeObserver {
public:
    virtual ~PHPhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange() = 0;
};

class PHPhotoLibrary {
public:
    static void registerChangeObserver(std::weak_ptr<PHPhotoLibraryChangeObserver> observer);
    static void unregisterChangeObserver(const PHPhotoLibraryChangeObserver* observer);
    // Tells the observers (see above); any thread.
    static void notifyChangeObservers();

    static PHAuthorizationStatus authorizationStatus();
    static void requestAuthorization(std::function<void(PHAuthorizationStatus status)> handler);
    // The settings page's switch: remembered in the platform settings.
    static void setAuthorizationStatus(PHAuthorizationStatus status);

    static std::shared_ptr<PHPhotoLibrary> sharedPhotoLibrary();

    using ChangeCompletion = std::function<void(bool success, const QString& error)>;
    void performChangesCompletionHandler(std::function<void()> changeBlock, ChangeCompletion completion);
    // The completion's error when the user declined a deletion (nothing changed).
    static QString declinedDeletionText();

    // Every item of the library for the automation interface's {"cmd":"library"}: objects with
    // localIdentifier, mediaType (1 photo, 2 video), creationDate (ISO 8601, UTC, ms),
    // originalFilename, path, pixelWidth, pixelHeight, duration (s), trashed.
    static QJsonArray automationSnapshot();

    // Opens the library (rescanning its folder) now rather than on first use.
    static void prepare();
    // Stops the rescan of prepare() at its next file, and any later one (the way out).
    static void stopPreparing();
    // Main thread, before queueing prepare(): the main thread does not wait for that index.
    static void willPrepare();
    // Waits until the library's first index has ended, for work that needs every item (a
    // duplicate scan). Off the main thread; returns at once on it.
    static void waitUntilIndexed();

    // Tests: forget the open library and the status read at start, so that the next call opens
    // and reads them again from the current AppPaths.
    static void resetForTesting();
};

// Status names as the launch option and the settings file spell them.
QString PHAuthorizationStatusName(PHAuthorizationStatus status);
bool PHAuthorizationStatusFromName(const QString& name, PHAuthorizationStatus* status);
