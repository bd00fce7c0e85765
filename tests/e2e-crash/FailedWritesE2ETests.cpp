// Writes that cannot succeed: a read-only library folder, a full disk under the documents folder
// and under the library. Each shows a clear error on the screen that asked, leaves nothing
// half-written and loses nothing.
#include "CrashMedia.h"
#include "common/RestrictedFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace crash;

namespace {

QJsonObject hudOf(TessarinDriver& app)
{
    // Without a hud this is an empty object, so "kind" reads as an empty string and the comparison
    // with "error" fails.
    return app.state().value("hud").toObject();
}

// Everything that must hold after a failed write.
void expectNothingHalfWritten(TessarinDriver& app, const QString& sandbox, const QString& library,
                              const QMap<QString, QByteArray>& original, const QStringList& listedBefore)
{
    // Comparing whole maps catches a changed, a missing and an added file alike. These are EXPECT_
    // checks, so one failure does not hide the others.
    EXPECT_EQ(snapshot(library), original);
    EXPECT_EQ(partFiles(sandbox), QStringList());
    EXPECT_EQ(partFiles(library), QStringList());
    EXPECT_EQ(listedPaths(app), listedBefore);
}

class FailedWrites : public ::testing::Test {
protected:
    QTemporaryDir sandboxDir;
    QTemporaryDir libraryDir;
    QString sandbox() const { return sandboxDir.path(); }
    // A subfolder that does not exist at first: two tests create it with mkpath, the third hands
    // the path to FullFolder.
    QString library() const { return QDir(libraryDir.path()).filePath("Pictures"); }
};

TEST_F(FailedWrites, ReadOnlyLibraryRefusesPhotoAndVideoSaves)
{
    QDir().mkpath(library());
    writeJpeg(QDir(library()).filePath("photo.jpg"), 1200, 900, 3);
    ASSERT_TRUE(makeClip(QDir(library()).filePath("clip.mp4"), 1, 320, 180));
    // The media and the snapshot come before the folder is made read-only, because writeJpeg and
    // makeClip write into it.
    const QMap<QString, QByteArray> original = snapshot(library());
    // Declared before the app, so it outlives the driver when the test ends.
    testsupport::ReadOnlyFolder readOnly(library());
    ASSERT_TRUE(readOnly.ok());

    auto app = launch(sandbox(), library());
    ASSERT_TRUE(app->waitForIdle(60));
    const QStringList listed = listedPaths(*app);
    // The photo and the clip; both have to be listed, since each is picked later as item 0 of its
    // own selection screen.
    ASSERT_EQ(listed.size(), 2);

    openPhotoCompressionPreview(*app);
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "1 of 1 photos could not be saved"}}, 60)) << app->stderrOutput().toStdString();
    EXPECT_EQ(hudOf(*app).value("kind").toString(), "error");
    // The error has to be gone before the next steps, which tap on and later wait for another hud
    // text.
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 30));
    expectNothingHalfWritten(*app, sandbox(), library(), original, listed);

    // openVideoCompression begins at HomeScreen, so the test goes back there first.
    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    openVideoCompression(*app);
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    // The compression itself has to succeed here, since only the library refuses writes; it is the
    // save after it that must fail.
    ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 300));
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video could not be saved"}}, 60)) << app->stderrOutput().toStdString();
    EXPECT_EQ(hudOf(*app).value("kind").toString(), "error");
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 30));
    expectNothingHalfWritten(*app, sandbox(), library(), original, listed);
}

TEST_F(FailedWrites, FullDiskUnderTheDocumentsFolderStopsTheCompression)
{
    QDir().mkpath(library());
    ASSERT_TRUE(makeClip(QDir(library()).filePath("clip.mp4"), 4, 640, 360));
    const QMap<QString, QByteArray> original = snapshot(library());
    const QString documents = QDir(sandbox()).filePath("Documents");
    // Only the documents folder is limited. The clip above lies in the library on the ordinary
    // disk, so it can be read in full while its compressed copy runs out of room.
    testsupport::FullFolder full(documents, 64 * 1024);
    if (!full.available())
        GTEST_SKIP() << "a full disk needs a tmpfs mount, which needs root";
    full.fillLeaving(8 * 1024);
    // Listed after the filling, so anything the filling put there belongs to the expected state
    // and only the app's own leftovers make a difference.
    const QStringList documentsBefore = QDir(documents).entryList(QDir::Files | QDir::Hidden);

    auto app = launch(sandbox(), library());
    ASSERT_TRUE(app->waitForIdle(60));
    const QStringList listed = listedPaths(*app);
    openVideoCompression(*app);
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video size too large..."}}, 120)) << app->stderrOutput().toStdString();
    EXPECT_EQ(hudOf(*app).value("kind").toString(), "error");
    // The hud text speaks of size and not of the disk, so the log is what ties this failure to the
    // lack of space.
    EXPECT_TRUE(app->stderrOutput().contains("No space left on device")) << app->stderrOutput().toStdString();
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 30));
    // The app must stay on the screen that asked and not move on to a preview of a movie that was
    // never finished.
    EXPECT_EQ(app->state().value("top").toObject().value("class").toString(), "CompressVideoScreen");
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden), documentsBefore);
    expectNothingHalfWritten(*app, sandbox(), library(), original, listed);
}

TEST_F(FailedWrites, FullDiskUnderTheLibraryRefusesSaves)
{
    // The limited folder has to be in place before the media are written, as they must lie inside
    // it. It must hold both files and still be filled up afterwards.
    testsupport::FullFolder full(library(), 2 * 1024 * 1024);
    if (!full.available())
        GTEST_SKIP() << "a full disk needs a tmpfs mount, which needs root";
    writeJpeg(QDir(library()).filePath("photo.jpg"), 2400, 1800, 5);
    ASSERT_TRUE(makeClip(QDir(library()).filePath("clip.mp4"), 4, 640, 360));
    full.fillLeaving(4 * 1024);
    // Taken after the filling, so whatever the filling added counts as original and the later
    // comparison still holds.
    const QMap<QString, QByteArray> original = snapshot(library());

    auto app = launch(sandbox(), library());
    ASSERT_TRUE(app->waitForIdle(60));
    const QStringList listed = listedPaths(*app);

    openPhotoCompressionPreview(*app);
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "1 of 1 photos could not be saved"}}, 60)) << app->stderrOutput().toStdString();
    // The same hud text appears for a read-only library; the log line shows that this time the
    // disk was full.
    EXPECT_TRUE(app->stderrOutput().contains("No space left on device")) << app->stderrOutput().toStdString();
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 30));
    expectNothingHalfWritten(*app, sandbox(), library(), original, listed);

    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    openVideoCompression(*app);
    // The compressed movie goes to the sandbox, which is not limited in this test, so the preview
    // is reached and only the save meets the full disk.
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 300));
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video could not be saved"}}, 60)) << app->stderrOutput().toStdString();
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 30));
    expectNothingHalfWritten(*app, sandbox(), library(), original, listed);
}

} // namespace
