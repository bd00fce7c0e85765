// File names as bytes: every byte string survives the trip through QString, different names
// stay different, and what a person sees marks the bytes that are not text.
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* what;
    QByteArray bytes;
    bool validUtf8;
};

const NameCase kNames[] = {
    {"ASCII", "/photos/IMG_0001.jpg", true},
    {"two-byte UTF-8", "/photos/Caf\xc3\xa9.jpg", true},
    {"four-byte UTF-8", "/photos/\xf0\x9f\x93\xb7.jpg", true},
    {"U+FFFD itself", "/photos/pic_\xef\xbf\xbd.jpg", true},
    {"Latin-1 byte", "/photos/Caf\xe9.jpg", false},
    {"lone 0xFF", "/photos/pic_\xff.jpg", false},
    {"lone continuation byte", "/photos/\x80x.jpg", false},
    {"cut-off sequence", "/photos/a\xe2\x82.jpg", false},
    {"cut-off sequence at the end", "/photos/a.jpg\xe2\x82", false},
    {"overlong slash", "/photos/\xc0\xaf.jpg", false},
    {"encoded surrogate", "/photos/\xed\xa0\x80.jpg", false},
    {"past U+10FFFF", "/photos/\xf4\x90\x80\x80.jpg", false},
    {"valid four-byte then raw byte", "/p/\xf0\x9f\x93\xb7\xff.jpg", false},
    {"UTF-8 of a raw-byte stand-in", "/photos/\xed\xb3\xbf.jpg", false},
};

} // namespace

TEST(FilePathTest, EveryNameSurvivesTheRoundTripAndIsShownWithReplacements)
{
    for (const NameCase& name : kNames) {
        SCOPED_TRACE(name.what);
        const QString path = FilePath::fromBytes(name.bytes);
        EXPECT_EQ(FilePath::toBytes(path), name.bytes);
        EXPECT_EQ(FilePath::hasRawBytes(path), !name.validUtf8);
        const QString shown = FilePath::displayText(path);
        EXPECT_FALSE(FilePath::hasRawBytes(shown));
        // What is shown is plain text: it encodes to UTF-8 and back unchanged.
        EXPECT_EQ(QString::fromUtf8(shown.toUtf8()), shown);
        if (name.validUtf8) {
            // Valid names are the ordinary text (indexes written before keep their keys).
            EXPECT_EQ(path, QString::fromUtf8(name.bytes));
            EXPECT_EQ(shown, path);
        } else {
            EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
        }
    }
}

TEST(FilePathTest, NamesThatLookAlikeStayApart)
{
    // Every pair of different byte strings gives different paths, though some look the same.
    for (const NameCase& a : kNames) {
        for (const NameCase& b : kNames) {
            if (a.bytes != b.bytes) {
                EXPECT_NE(FilePath::fromBytes(a.bytes), FilePath::fromBytes(b.bytes)) << a.what << " / " << b.what;
            }
        }
    }
    const QString latin = FilePath::fromBytes("pic_\xff.jpg");
    const QString replacement = FilePath::fromBytes("pic_\xef\xbf\xbd.jpg");
    EXPECT_NE(latin, replacement);
    EXPECT_EQ(FilePath::displayText(latin), FilePath::displayText(replacement));
}

TEST(FilePathTest, EveryByteValueRoundTripsAloneAndInSequence)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b) {
        const QByteArray one(1, char(b));
        EXPECT_EQ(FilePath::toBytes(FilePath::fromBytes(one)), one) << b;
        all += char(b);
    }
    EXPECT_EQ(FilePath::toBytes(FilePath::fromBytes(all)), all);
}

// The file operations take the name's own bytes: folders made, listed, tested and emptied, and
// a relative path made into a file URL, all reach the file of that exact name.
TEST(FilePathTest, FileOperationsReachTheFileOfThoseBytes)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray root = QFile::encodeName(temporary.path());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temporary.path()));
    for (const QByteArray& name : {QByteArray("Caf\xe9"), QByteArray("pic_\xff"), QByteArray("a\xe2\x82"), QByteArray("\xed\xb3\xbf")}) {
        SCOPED_TRACE(name.toHex().constData());
        const QString folder = FilePath::fromBytes(root + "/" + name + "/inner");
        ASSERT_TRUE(NSFileManager::createDirectoryAtPath(folder, true));
        bool isDirectory = false;
        EXPECT_TRUE(NSFileManager::fileExistsAtPath(folder, &isDirectory));
        EXPECT_TRUE(isDirectory);
        EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(FilePath::fromBytes(root)).contains(FilePath::fromBytes(name)));

        const QByteArray file = root + "/" + name + "/inner/" + name + ".jpg";
        std::FILE* written = std::fopen(file.constData(), "wb");
        ASSERT_NE(written, nullptr);
        std::fclose(written);
        const QString relative = FilePath::fromBytes(name + "/inner/" + name + ".jpg");
        EXPECT_EQ(FilePath::toBytes(NSURL::fileURLWithPath(relative).path()), file);
        EXPECT_EQ(NSFileManager::fileSizeAtPath(FilePath::fromBytes(file)), std::optional<std::uint64_t>(0));
        EXPECT_TRUE(NSFileManager::removeItemAtPath(FilePath::fromBytes(file)));
        EXPECT_NE(::access(file.constData(), F_OK), 0);
        ::rmdir((root + "/" + name + "/inner").constData());
        ::rmdir((root + "/" + name).constData());
    }
    // A file in the way of a folder is a reason, not a success.
    std::fclose(std::fopen((root + "/plain").constData(), "wb"));
    QString error;
    EXPECT_FALSE(NSFileManager::createDirectoryAtPath(QDir(temporary.path()).filePath("plain/sub"), true, &error));
    EXPECT_FALSE(error.isEmpty());
    QDir::setCurrent(previous);
}
