// The app killed (SIGKILL) at several points of a video compression, a video save, a photo save
// and a first index of 2000 files, then started again on the same sandbox and library: it
// starts, no library file changed or vanished, no unfinished file is listed or left behind, and
// the same work then runs to its end.
#include "CrashMedia.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#include <utime.h>

using namespace crash;

namespace {

// When to kill: after `delayMs`, or (waitForPart) as soon as a non-empty part file shows up
// under `watched`.
struct KillPoint {
    // Shown in failure messages to tell which kill a failed check followed.
    const char* name;
    // Ignored when waitForPart is set; 0 kills without a pause.
    int delayMs;
    bool waitForPart;
};

// Kills the app at the point; returns whether an unfinished (part) file existed at that moment.
bool killAt(TessarinDriver& app, const KillPoint& point, const QString& watched)
{
    if (point.waitForPart) {
        // Looks every 2 ms for at most 120 s. If no part file turns up the loop just ends, and the
        // app is killed all the same.
        for (QDeadlineTimer deadline(120000); !deadline.hasExpired(); QThread::msleep(2)) {
            const QStringList parts = partFiles(watched);
            // An empty part file is not enough: bytes must have arrived, so that the kill lands in
            // the middle of the writing.
            if (!parts.isEmpty() && QFileInfo(parts.first()).size() > 0)
                break;
        }
    } else {
        QThread::msleep(point.delayMs);
    }
    // Looked up again just before the kill, because the app is still running and may have finished
    // the file since the loop saw it.
    const bool caught = !partFiles(watched).isEmpty();
    app.killNow();
    return caught;
}

// A part file as a killed run leaves it, written before the next start.
void plantLeftover(const QString& folder, const QString& randomTail)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(".tessarin-part-" + randomTail));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, '\x17'));
    file.close();
    // Both times are set a minute back, so the file is older than the coming start. It is closed
    // first, since a later flush would renew the modification time.
    const utimbuf earlier {std::time(nullptr) - 60, std::time(nullptr) - 60};
    ::utime(QFile::encodeName(file.fileName()).constData(), &earlier);
}

// Starts the app again after a kill and checks what must hold; returns the app.
std::unique_ptr<TessarinDriver> restartAndCheck(const QString& sandbox, const QString& library, const QMap<QString, QByteArray>& original,
                                                const std::string& point)
{
    // One leftover in each folder the app writes to, so the checks for part files below prove a
    // cleanup even when the kill itself left nothing.
    plantLeftover(QDir(sandbox).filePath("Documents"), "00000000000000d0");
    plantLeftover(QDir(library).filePath("Tessarin"), "00000000000000d1");
    auto app = launch(sandbox, library);
    EXPECT_TRUE(app->isRunning()) << point;
    EXPECT_TRUE(app->waitForIdle(120)) << point;

    EXPECT_EQ(partFiles(sandbox), QStringList()) << point;
    EXPECT_EQ(partFiles(library), QStringList()) << point;

    // Every file the library had is there, unchanged; what is new is whole and listed.
    const QMap<QString, QByteArray> now = snapshot(library);
    // A vanished file fails here too: value() then gives an empty array, which never equals a hash
    // of 40 hex digits.
    for (auto it = original.begin(); it != original.end(); ++it)
        EXPECT_EQ(now.value(it.key()), it.value()) << point << ": " << it.key().toStdString();
    const QStringList listed = listedPaths(*app);
    for (const QString& path : listed)
        EXPECT_TRUE(QFileInfo::exists(path)) << point << ": listed but missing " << path.toStdString();
    // A save may have completed before its kill, in this round or an earlier one, and `original`
    // is not updated between rounds. Such new files are allowed, but they must be listed and
    // whole.
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (original.contains(it.key()))
            continue;
        const QString path = QDir(library).filePath(it.key());
        EXPECT_TRUE(listed.contains(path)) << point << ": not listed " << path.toStdString();
        if (path.endsWith(".jpg"))
            EXPECT_TRUE(jpegIsWhole(path)) << point << ": " << path.toStdString();
        else
            EXPECT_TRUE(movieDecodesCleanly(path)) << point << ": " << path.toStdString();
    }
    // A movie under its final name must be complete; an interrupted one may exist only under a
    // part name, and those were ruled out above.
    for (const QString& name : QDir(QDir(sandbox).filePath("Documents")).entryList({"Video_*.mp4"}, QDir::Files))
        EXPECT_TRUE(movieDecodesCleanly(QDir(sandbox).filePath("Documents/" + name))) << point << ": " << name.toStdString();
    // A caller that ignores the result destroys the driver at once, before the next round launches
    // its own.
    return app;
}

class KillDuringWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both folders must exist before their paths are used, as each test writes media straight
        // into the library.
        ASSERT_TRUE(m_sandbox.isValid() && m_library.isValid());
        sandbox = m_sandbox.path();
        library = m_library.path();
    }
    QTemporaryDir m_sandbox;
    QTemporaryDir m_library;
    QString sandbox;
    QString library;
};

TEST_F(KillDuringWrites, VideoCompression)
{
    ASSERT_TRUE(makeClip(QDir(library).filePath("trip.mp4"), 8, 640, 360));
    writeJpeg(QDir(library).filePath("beach.jpg"), 320, 240, 1);
    const QMap<QString, QByteArray> original = snapshot(library);
    const QString documents = QDir(sandbox).filePath("Documents");

    // The part file point aims at the writing itself however fast the machine is; the two timed
    // points fall wherever the work happens to be.
    const KillPoint points[] = {{"right after Done", 0, false}, {"while the movie is written", 0, true}, {"after 1.5 s", 1500, false}};
    bool caughtMidWrite = false;
    for (const KillPoint& point : points) {
        auto app = launch(sandbox, library);
        openVideoCompression(*app);
        ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
        const bool caught = killAt(*app, point, documents);
        // Only this point promises to hit the writing, so the timed ones must not overwrite the
        // result.
        if (point.waitForPart)
            caughtMidWrite = caught;
        restartAndCheck(sandbox, library, original, point.name);
    }
    EXPECT_TRUE(caughtMidWrite) << "no kill landed while the movie was being written";

    // The same work runs to its end.
    auto app = launch(sandbox, library);
    openVideoCompression(*app);
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 300));
    ASSERT_TRUE(app->waitForIdle());
    // May include movies from rounds that finished before their kill; every one of them has to
    // decode.
    const QStringList outputs = QDir(documents).entryList({"Video_*.mp4"}, QDir::Files);
    ASSERT_FALSE(outputs.isEmpty());
    for (const QString& name : outputs)
        EXPECT_TRUE(movieDecodesCleanly(QDir(documents).filePath(name))) << name.toStdString();
    EXPECT_EQ(partFiles(sandbox), QStringList());
}

TEST_F(KillDuringWrites, VideoSave)
{
    ASSERT_TRUE(makeClip(QDir(library).filePath("trip.mp4"), 6, 640, 360));
    const QMap<QString, QByteArray> original = snapshot(library);

    const KillPoint points[] = {{"right after Save", 0, false}, {"while the copy is written", 0, true}, {"after 40 ms", 40, false}};
    for (const KillPoint& point : points) {
        auto app = launch(sandbox, library);
        openVideoCompression(*app);
        ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
        ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 300));
        ASSERT_TRUE(app->waitForIdle());
        ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
        // The result is not used: a short copy can be over before it is seen, and the restart
        // checks hold either way.
        killAt(*app, point, library);
        restartAndCheck(sandbox, library, original, point.name);
    }

    auto app = launch(sandbox, library);
    // Counted now rather than assumed, because saves from the killed rounds may have completed and
    // stayed in the library.
    const qsizetype before = listedPaths(*app).size();
    openVideoCompression(*app);
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 300));
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video saved to photo library"}}, 120));
    EXPECT_EQ(listedPaths(*app).size(), before + 1);
    EXPECT_EQ(partFiles(library), QStringList());
}

TEST_F(KillDuringWrites, PhotoSave)
{
    writeJpeg(QDir(library).filePath("big.jpg"), 4000, 3000, 7);
    const QMap<QString, QByteArray> original = snapshot(library);

    // Timed points only, spread from 0 to 250 ms after the tap, so different stages of the save of
    // a 4000x3000 photo can be hit.
    const KillPoint points[] = {{"right after Save", 0, false}, {"after 15 ms", 15, false}, {"after 60 ms", 60, false}, {"after 250 ms", 250, false}};
    for (const KillPoint& point : points) {
        auto app = launch(sandbox, library);
        openPhotoCompressionPreview(*app);
        ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
        killAt(*app, point, library);
        restartAndCheck(sandbox, library, original, point.name);
    }

    auto app = launch(sandbox, library);
    const qsizetype before = listedPaths(*app).size();
    openPhotoCompressionPreview(*app);
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 60));
    ASSERT_TRUE(app->waitForIdle());
    // Exactly one more than before: the save adds a single entry, and none left by an earlier kill
    // may surface late.
    EXPECT_EQ(listedPaths(*app).size(), before + 1);
    for (const QString& name : QDir(QDir(library).filePath("Tessarin")).entryList({"*.jpg"}, QDir::Files))
        EXPECT_TRUE(jpegIsWhole(QDir(library).filePath("Tessarin/" + name))) << name.toStdString();
}

// Rows of the library index file, after checking that the file is consistent; -1 when it is not.
int indexRows(const QString& sandbox)
{
    const QStringList indexes = QDir(QDir(sandbox).filePath("Caches/photos")).entryList({"index-*.sqlite"}, QDir::Files);
    // No index file yet is a valid state after an early kill and counts as 0 rows, not as damage.
    if (indexes.isEmpty())
        return 0;
    sqlite3* raw = nullptr;
    const QByteArray path = QFile::encodeName(QDir(sandbox).filePath("Caches/photos/" + indexes.first()));
    // Opened for writing so that SQLite can recover from a journal left by the kill; without the
    // create flag, a missing file is an error and not a new empty database.
    if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it still has to be closed.
        sqlite3_close(raw);
        return -1;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
    // Gives the first column of the first row, or an empty string if the statement fails or has no
    // row. The text is copied before sqlite3_finalize, which ends the life of SQLite's own buffer.
    auto single = [&](const char* sql) -> QString {
        sqlite3_stmt* statement = nullptr;
        QString value;
        if (sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    };
    if (single("PRAGMA integrity_check;") != "ok")
        return -1;
    bool ok = false;
    // If the query failed, the empty string does not convert, `ok` stays false and the result is
    // -1 instead of a misleading 0.
    const int rows = single("SELECT count(*) FROM assets;").toInt(&ok);
    return ok ? rows : -1;
}

TEST_F(KillDuringWrites, FirstIndexOfALargeLibrary)
{
    constexpr int kFiles = 2000;
    // Spreads the files over 20 folders of 100 each; number 41, for example, becomes
    // folder1/photo41.jpg.
    for (int i = 0; i < kFiles; ++i)
        writeJpeg(QDir(library).filePath(QStringLiteral("folder%1/photo%2.jpg").arg(i % 20).arg(i)), 64, 48, i);
    const QMap<QString, QByteArray> original = snapshot(library);

    int rowsBefore = 0;
    for (int delayMs : {400, 1200, 2500}) {
        TessarinDriver::Options options;
        options.sandbox = sandbox;
        options.arguments = {"--photos-access", "authorized", "--library", library};
        // Made directly and not through launch, which would wait for HomeScreen; the delay has to
        // run from the start of the process.
        TessarinDriver app(options);
        QThread::msleep(delayMs);
        app.killNow();
        const int rows = indexRows(sandbox);
        std::printf("index rows after a kill at %d ms: %d of %d\n", delayMs, rows, kFiles);
        ASSERT_GE(rows, 0) << "the index is damaged after a kill at " << delayMs << " ms";
        EXPECT_LE(rows, kFiles);
        // Each run continues on the index of the one before, so the count may stay or grow; a drop
        // would mean that stored rows did not survive the kill.
        EXPECT_GE(rows, rowsBefore) << "indexed rows were lost";
        rowsBefore = rows;
    }

    auto app = restartAndCheck(sandbox, library, original, "after the index kills");
    QStringList listed;
    // Indexing can go on after the app reports idle, so the list is polled every half second for
    // up to 300 s.
    for (QDeadlineTimer deadline(300000); !deadline.hasExpired(); QThread::msleep(500)) {
        listed = listedPaths(*app);
        // Stops at kFiles or more, so that surplus entries reach the exact comparison below
        // instead of being waited out.
        if (listed.size() >= kFiles)
            break;
    }
    EXPECT_EQ(listed.size(), kFiles);
    // A set drops repeated paths, so its size is smaller than the list's as soon as one file
    // appears twice.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()).size(), listed.size()) << "a file is listed twice";
    // Read while the app is still running: the index on disk must match the listing, not just the
    // list the app reports.
    EXPECT_EQ(indexRows(sandbox), kFiles);
}

} // namespace
