// A fresh sandbox with an empty photo library for each test, and the helpers the photo-library
// tests share: writing media files into the library, reopening it, waiting for the library's
// threads while the main queue keeps running.
#pragma once

#include "platform/photos/PHAsset.h"
#include "platform/photos/PhotoLibraryCore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LibraryFixture : public ::testing::Test {
public:
    // Runs the main queue until `done` holds or `seconds` pass; true when it holds.
    static bool waitUntil(const std::function<bool()>& done, double seconds = 20);
    // Waits until no queue has work (the library's background writes included).
    static bool waitIdle(double seconds = 20);

    // What a deletion through the library reported.
    struct DeletionOutcome {
        std::atomic<int> calls {0};
        bool success = false;
        QString error;
    };
    // Deletes `assets` through a change request and waits for its completion.
    static std::shared_ptr<DeletionOutcome> deleteAssets(const std::vector<PHAssetPtr>& assets);

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts over with launch options (the sandbox stays).
    void configure(const QString& photosAccess = {});

    QString library() const;          // the library folder
    QString trash() const;            // the sandbox trash
    QString outside() const;          // a folder outside the library
    QString path(const QString& relative) const { return library() + "/" + relative; }

    // A JPEG of `upright` stored with EXIF orientation `orientation` (1: no EXIF orientation)
    // and the capture date `captured` (invalid: none).
    QString writeJpeg(const QString& relative, const QImage& upright, int orientation = 1, const QDateTime& captured = {});
    QString writeBytes(const QString& relative, const QByteArray& bytes);
    // A copy of a generated clip.
    QString copyClip(int clip, const QString& relative);
    // Sets the file's modification time.
    static void setModified(const QString& file, const QDateTime& when);

    // Drops the open library and opens it again (a new start of the application).
    ScanStats reopen();

    static PHFetchResult<PHAsset> fetch(PHAssetMediaType type, bool ascending);
    static QStringList identifiers(const PHFetchResult<PHAsset>& result);
    static QStringList fileNames(const PHFetchResult<PHAsset>& result);

    QTemporaryDir m_sandbox;
};
