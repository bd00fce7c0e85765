// The app asked to quit (the automation's quit, or the end of its input) in the middle of each
// kind of job, several times: it ends with exit code 0 every time, within its bounds, and the
// next start finds no part file, no lone Trash info file and nothing of the library lost. A
// deletion under way is finished, never left half-way.
#include "CrashMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace crash;

namespace {

struct QuitRow {
    const char* name;
    // Fills the library folder (once per run: a run may use its files up).
    std::function<void(const QString& library)> makeLibrary;
    // From a started app on HomeScreen (or, with quitDuringStartUp, nothing) to the job under way.
    std::function<void(TessarinDriver& app)> startJob;
    // Waits before quitting, one run each.
    std::vector<int> delaysMs;
    bool quitDuringStartUp = false;
    // Extra checks on the library and sandbox after the quit (before the next start).
    std::function<void(const QString& library, const QString& sandbox)> checkAfterQuit = nullptr;
};

void photos(const QString& library, int count, int width, int height)
{
    for (int i = 0; i < count; ++i)
        writeJpeg(QDir(library).filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QChar('0'))), width, height, i);
}

constexpr int kDuplicatePairs = 40;

// Every photo twice (an identical copy under another name): the finder marks one of each pair.
void duplicatePairs(const QString& library)
{
    photos(library, kDuplicatePairs, 320, 240);
    for (int i = 0; i < kDuplicatePairs; ++i) {
        const QString name = QStringLiteral("photo%1.jpg").arg(i, 4, 10, QChar('0'));
        QFile::copy(QDir(library).filePath(name), QDir(library).filePath("copy of " + name));
    }
}

QStringList filesBelow(const QString& root)
{
    QStringList names;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

// Info files in the Trash whose file is not there.
QStringList loneTrashInfo(const QString& sandbox)
{
    QStringList lone;
    const QDir trash(QDir(sandbox).filePath("Trash"));
    for (const QString& info : QDir(trash.filePath("info")).entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden)) {
        const QString name = info.chopped(int(QStringLiteral(".trashinfo").size()));
        if (!QFileInfo::exists(trash.filePath("files/" + name)))
            lone << info;
    }
    return lone;
}

void waitForJob(TessarinDriver& app, const QJsonObject& condition)
{
    ASSERT_TRUE(app.waitFor(condition, 60)) << app.stderrOutput().toStdString();
}

const QuitRow kRows[] = {
    {.name = "DuplicateScan",
     .makeLibrary = [](const QString& library) { photos(library, 150, 640, 480); },
     .startJob = [](TessarinDriver& app) {
         ASSERT_TRUE(app.waitForIdle(60));
         ASSERT_TRUE(app.tap("btnDuplicateImages").value("ok").toBool());
         waitForJob(app, {{"hud", "visible"}});
     },
     .delaysMs = {0, 150, 400}},
    {.name = "PickerThumbnails",
     .makeLibrary = [](const QString& library) { photos(library, 80, 1280, 960); },
     .startJob = [](TessarinDriver& app) {
         ASSERT_TRUE(app.waitForIdle(60));
         ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
         waitForJob(app, {{"top", "SelectImagesToCompress"}});
     },
     .delaysMs = {0, 40, 200}},
    {.name = "StartUpIndex",
     .makeLibrary = [](const QString& library) { photos(library, 1500, 64, 48); },
     .startJob = [](TessarinDriver&) {},
     .delaysMs = {0, 300, 900},
     .quitDuringStartUp = true},
    {.name = "VideoCompression",
     .makeLibrary = [](const QString& library) { ASSERT_TRUE(makeClip(QDir(library).filePath("trip.mp4"), 8, 640, 360)); },
     .startJob = [](TessarinDriver& app) {
         openVideoCompression(app);
         ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
     },
     .delaysMs = {0, 400, 1200},
     .checkAfterQuit = [](const QString&, const QString& sandbox) {
         // A stopped run leaves no output behind; a finished one leaves a whole movie.
         const QString documents = QDir(sandbox).filePath("Documents");
         for (const QString& name : QDir(documents).entryList({"Video_*.mp4"}, QDir::Files))
             EXPECT_TRUE(movieDecodesCleanly(QDir(documents).filePath(name))) << name.toStdString();
     }},
    {.name = "PhotoCompression",
     .makeLibrary = [](const QString& library) { photos(library, 12, 3000, 2000); },
     .startJob = [](TessarinDriver& app) {
         ASSERT_TRUE(app.waitForIdle(60));
         ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
         ASSERT_TRUE(app.waitForTop("SelectImagesToCompress"));
         ASSERT_TRUE(app.waitForIdle(60));
         for (int i = 0; i < 12; ++i)
             ASSERT_TRUE(app.select("collectionViewSelectImages", i).value("ok").toBool());
         ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
         ASSERT_TRUE(app.waitForTop("CompressImageScreen"));
         ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 60));
         // The run on every core, the size labels still being measured behind it.
         ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
     },
     .delaysMs = {0, 150, 600}},
    {.name = "PhotoSave",
     .makeLibrary = [](const QString& library) { photos(library, 8, 2000, 1500); },
     .startJob = [](TessarinDriver& app) {
         ASSERT_TRUE(app.waitForIdle(60));
         ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
         ASSERT_TRUE(app.waitForTop("SelectImagesToCompress"));
         ASSERT_TRUE(app.waitForIdle(60));
         for (int i = 0; i < 8; ++i)
             ASSERT_TRUE(app.select("collectionViewSelectImages", i).value("ok").toBool());
         ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
         ASSERT_TRUE(app.waitForTop("CompressImageScreen"));
         ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 60));
         ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
         ASSERT_TRUE(app.waitForTop("CompressImagesPreview", 60));
         ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 60));
         ASSERT_TRUE(app.tap("btnSave").value("ok").toBool());
     },
     .delaysMs = {0, 60, 250},
     .checkAfterQuit = [](const QString& library, const QString&) {
         const QDir saved(QDir(library).filePath("Tessarin"));
         for (const QString& name : saved.entryList({"*.jpg"}, QDir::Files))
             EXPECT_TRUE(jpegIsWhole(saved.filePath(name))) << name.toStdString();
     }},
    {.name = "Deletion",
     .makeLibrary = duplicatePairs,
     .startJob = [](TessarinDriver& app) {
         ASSERT_TRUE(app.waitForIdle(60));
         ASSERT_TRUE(app.tap("btnDuplicateImages").value("ok").toBool());
         ASSERT_TRUE(app.waitForTop("FindDuplicateImageScreen"));
         ASSERT_TRUE(app.waitForIdle(60));
         ASSERT_TRUE(app.tap("btnMarkCopies").value("ok").toBool());
         ASSERT_TRUE(app.tap("btnDelete").value("ok").toBool());
         ASSERT_TRUE(app.waitFor({{"alert", true}}));
         ASSERT_TRUE(app.alert("Delete").value("ok").toBool());
     },
     .delaysMs = {0, 20, 80},
     .checkAfterQuit = [](const QString& library, const QString& sandbox) {
         // Finished (every marked copy in the Trash) or not begun, never dropped half-way.
         const qsizetype inTrash = filesBelow(QDir(sandbox).filePath("Trash/files")).size();
         EXPECT_TRUE(inTrash == kDuplicatePairs || inTrash == 0) << inTrash << " of " << kDuplicatePairs << " moved";
         EXPECT_EQ(filesBelow(library).size() + inTrash, 2 * kDuplicatePairs);
     }},
};

void PrintTo(const QuitRow& row, std::ostream* out)
{
    *out << row.name;
}

class QuitDuringJob : public ::testing::TestWithParam<QuitRow> {};

TEST_P(QuitDuringJob, EndsWithExitZeroAndLeavesNothingHalfDone)
{
    const QuitRow& row = GetParam();
    int run = 0;
    for (int delayMs : row.delaysMs) {
        const bool byInputEnd = (run++ % 2) == 1;
        const std::string point = std::string(row.name) + " after " + std::to_string(delayMs) + " ms, " + (byInputEnd ? "end of input" : "quit");
        SCOPED_TRACE(point);
        QTemporaryDir sandboxDir, libraryDir;
        ASSERT_TRUE(sandboxDir.isValid() && libraryDir.isValid());
        const QString sandbox = sandboxDir.path(), library = libraryDir.path();
        row.makeLibrary(library);
        const QStringList original = filesBelow(library);

        std::unique_ptr<TessarinDriver> app;
        if (row.quitDuringStartUp) {
            TessarinDriver::Options options;
            options.sandbox = sandbox;
            options.arguments = {"--photos-access", "authorized", "--library", library};
            app = std::make_unique<TessarinDriver>(options);
        } else {
            app = launch(sandbox, library);
            row.startJob(*app);
            if (HasFatalFailure())
                return;
        }
        QThread::msleep(delayMs);
        // The driver kills an app that has not ended within 10 s (code -1).
        const int code = byInputEnd ? app->closeInput() : app->quit();
        EXPECT_EQ(code, 0) << app->stderrOutput().toStdString();
        EXPECT_FALSE(app->stderrOutput().contains("still running after")) << app->stderrOutput().toStdString();
        if (row.checkAfterQuit)
            row.checkAfterQuit(library, sandbox);

        // Nothing of the library is lost: each file is where it was or in the Trash.
        QStringList now = filesBelow(library) + filesBelow(QDir(sandbox).filePath("Trash/files"));
        for (const QString& name : original)
            EXPECT_TRUE(now.contains(name)) << "lost " << name.toStdString();

        // The next start finds nothing unfinished.
        auto again = launch(sandbox, library);
        EXPECT_TRUE(again->waitForIdle(120));
        EXPECT_EQ(partFiles(sandbox).join(", ").toStdString(), "");
        EXPECT_EQ(partFiles(library).join(", ").toStdString(), "");
        EXPECT_EQ(loneTrashInfo(sandbox).join(", ").toStdString(), "");
        EXPECT_EQ(again->quit(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfJob, QuitDuringJob, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<QuitRow>& info) { return std::string(info.param.name); });

} // namespace
