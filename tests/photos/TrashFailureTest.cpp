// Moving to a Trash on another file system, and the reasons a person is given when the Trash
// cannot take a file. These tests mount small tmpfs file systems, so they need root; they skip,
// saying why, otherwise.
#include "FileSystemHelpers.h"
#include "LibraryFixture.h"

#include "TestImages.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/TrashFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file of `size` bytes that takes no room (a hole), so copying it is all the work.
bool writeSparse(const QByteArray& path, off_t size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, size) == 0 && ::pwrite(fd, "end", 3, size - 3) == 3;
    return ::close(fd) == 0 && ok;
}

} // namespace

class TrashFailureTest : public LibraryFixture {
protected:
    QByteArray writePhoto(const QString& folder, const char* name, unsigned seed)
    {
        const QByteArray file = FilePath::toBytes(folder) + '/' + name;
        EXPECT_TRUE(fstest::writeAt(file, testimg::plainJpeg(testimg::photoLike(480, 360, seed), 95)));
        return file;
    }
};

TEST_F(TrashFailureTest, AReadOnlyOrFullTrashGivesItsRealReasonAndKeepsTheFiles)
{
    struct Case {
        const char* what;
        QByteArray mountOptions;
        bool readOnly;
        QString reason;
    };
    const Case cases[] = {
        {"read-only", "size=4m", true, "the folder is read-only"},
        {"full", "size=8k", false, "there is no space left on the disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh library each round, with the Trash on a file system of its own.
        QDir(library()).removeRecursively();
        QDir(trash()).removeRecursively();
        fstest::TmpfsMount trashMount(trash(), c.mountOptions);
        if (!trashMount.ok())
            GTEST_SKIP() << trashMount.reason().toStdString();
        if (c.readOnly) {
            ASSERT_TRUE(trashMount.remountReadOnly());
        }
        const QByteArray first = writePhoto(library(), "first.jpg", 1);
        const QByteArray second = writePhoto(library(), "second.jpg", 2);
        const QByteArray firstBytes = fstest::readAt(first);
        reopen();
        const auto photos = fetch(PHAssetMediaTypeImage, true);
        ASSERT_EQ(photos.count(), 2u);

        const int before = int(Console::lines().size());
        const auto outcome = deleteAssets(photos.allObjects());
        EXPECT_FALSE(outcome->success);
        EXPECT_TRUE(outcome->error.startsWith("No item was moved to the Trash. 1 item was not deleted: \u201C")) << outcome->error.toStdString();
        EXPECT_TRUE(outcome->error.endsWith("(" + c.reason + "). The Trash cannot take more files, so the deletion stopped: 1 item was not "
                                            "tried and stays where it was."))
            << outcome->error.toStdString();
        // Given up at once: the second file was not tried, nothing is half-way in the Trash.
        EXPECT_EQ(fstest::readAt(first), firstBytes);
        EXPECT_TRUE(fstest::existsAt(second));
        EXPECT_EQ(fetch(PHAssetMediaTypeImage, true).count(), 2u);
        const QByteArray trashBytes = FilePath::toBytes(trash());
        EXPECT_TRUE(fstest::namesIn(trashBytes + "/files").isEmpty());
        EXPECT_TRUE(fstest::namesIn(trashBytes + "/info").isEmpty());
        EXPECT_TRUE(Console::lines().mid(before).filter("Unknown error").isEmpty());
        waitIdle();
        PHPhotoLibrary::resetForTesting();
    }
}

TEST_F(TrashFailureTest, AKilledCopyToATrashOnAnotherFileSystemLeavesNothingAfterRestart)
{
    fstest::TmpfsMount libraryMount(library(), "size=512m");
    if (!libraryMount.ok())
        GTEST_SKIP() << libraryMount.reason().toStdString();
    const QByteArray clip = FilePath::toBytes(library()) + "/clip.mp4";
    const off_t size = off_t(278) << 20;
    ASSERT_TRUE(writeSparse(clip, size));
    const QByteArray filesDir = FilePath::toBytes(trash()) + "/files";

    QProcess mover;
    mover.start(QStringLiteral(TRASH_MOVE_TOOL), {library() + "/clip.mp4", trash()});
    ASSERT_TRUE(mover.waitForStarted());
    // Kill it once the copy is under way.
    QElapsedTimer timer;
    timer.start();
    bool copying = false;
    while (!copying && timer.elapsed() < 20000 && mover.state() == QProcess::Running) {
        for (const QByteArray& name : fstest::namesIn(filesDir))
            copying = copying || AtomicFile::isPartFileName(name);
        if (!copying)
            QThread::usleep(200);
    }
    ::kill(pid_t(mover.processId()), SIGKILL);
    mover.waitForFinished();
    ASSERT_TRUE(copying) << "the move ended before it could be interrupted";
    EXPECT_FALSE(fstest::existsAt(filesDir + "/clip.mp4"));

    // The next start clears what the killed move left; the original is intact.
    PHPhotoLibrary::resetForTesting();
    PhotoLibraryCore::shared();
    EXPECT_TRUE(fstest::namesIn(filesDir).isEmpty());
    EXPECT_TRUE(fstest::namesIn(FilePath::toBytes(trash()) + "/info").isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(clip.constData(), &st), 0);
    EXPECT_EQ(st.st_size, size);

    // An uninterrupted move across the file systems: the copy is whole, its time kept (so the
    // library knows it again when it is restored), its .trashinfo written, the original gone.
    const QByteArray small = FilePath::toBytes(library()) + "/small.mp4";
    ASSERT_TRUE(writeSparse(small, 1 << 20));
    ASSERT_EQ(::stat(small.constData(), &st), 0);
    TrashFolder::Failure failure;
    const auto moved = TrashFolder::moveToTrash(library() + "/small.mp4", trash(), &failure);
    ASSERT_TRUE(moved) << failure.detail.toStdString();
    struct stat copied {};
    ASSERT_EQ(::stat(FilePath::toBytes(*moved).constData(), &copied), 0);
    EXPECT_EQ(copied.st_size, st.st_size);
    EXPECT_EQ(copied.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(copied.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    EXPECT_FALSE(fstest::existsAt(small));
    EXPECT_EQ(fstest::namesIn(filesDir), QList<QByteArray>{"small.mp4"});
    EXPECT_EQ(fstest::trashInfoPath(FilePath::toBytes(trash()) + "/info/small.mp4.trashinfo"), small);
}
