// The parts of tessarin-cli that need no media: grouping the facility's pairs, printing the
// groups, the sizes a resize makes, the terminal's bar, and putting output files in place.
#include "cli/DuplicateGroups.h"
#include "cli/OutputFile.h"
#include "cli/ResizeTarget.h"
#include "cli/Terminal.h"
#include "platform/foundation/FilePath.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using Groups = std::vector<std::vector<int>>;

// The text form has one line per group with tabs between the paths. The JSON form is checked
// twice: as raw bytes for names that are not UTF-8, and by parsing it back for ordinary names.
TEST(DuplicateGroups, TextAndJsonCarryThePathsAsGiven)
{
    // The names hold a space, a letter outside ASCII and quote marks. The text form must leave all
    // of them alone, while the JSON form has to escape the quotes and still give the same names
    // back.
    const std::vector<std::vector<QString>> groups = {
        {QStringLiteral("a/one.jpg"), QStringLiteral("b/two words.jpg")},
        {QStringLiteral("c/ü \"quoted\".png"), QStringLiteral("d/x.heic"), QStringLiteral("e/y.jpg")}};
    EXPECT_EQ(DuplicateGroups::textOutput(groups),
              QByteArray("a/one.jpg\tb/two words.jpg\nc/\xc3\xbc \"quoted\".png\td/x.heic\te/y.jpg\n"));
    // No groups give no bytes at all, not even an empty line.
    EXPECT_EQ(DuplicateGroups::textOutput({}), QByteArray());
    // Names that are not UTF-8 leave as the bytes they are, and as surrogate escapes in JSON.
    const std::vector<std::vector<QString>> raw = {{FilePath::fromBytes("a.jpg"), FilePath::fromBytes("copy_\xff.jpg"),
                                                    FilePath::fromBytes("copy_\xfe.jpg")}};
    // The last two names differ only in one invalid byte. If such bytes were replaced by a common
    // substitute character, both would print as the same name and neither would lead back to its
    // file.
    EXPECT_EQ(DuplicateGroups::textOutput(raw), QByteArray("a.jpg\tcopy_\xff.jpg\tcopy_\xfe.jpg\n"));
    // The second argument lists the failed files as pairs of path and reason. This one mixes an
    // invalid byte, a quote mark and a tab, so both strings need escaping.
    const QByteArray rawJson = DuplicateGroups::jsonOutput(raw, {{FilePath::fromBytes("bad\x80\".jpg"), QStringLiteral("is\tempty")}});
    EXPECT_TRUE(rawJson.contains("\"copy_\\udcff.jpg\"")) << rawJson.constData();
    EXPECT_TRUE(rawJson.contains("\"copy_\\udcfe.jpg\"")) << rawJson.constData();
    EXPECT_TRUE(rawJson.contains("\"bad\\udc80\\\".jpg\"")) << rawJson.constData();
    EXPECT_TRUE(rawJson.contains("\"is\\u0009empty\"")) << rawJson.constData();

    const QByteArray json = DuplicateGroups::jsonOutput(groups, {{QStringLiteral("bad.jpg"), QStringLiteral("is empty")}});
    QJsonParseError error;
    // A parse failure yields an empty object instead of stopping, so the error is asserted before
    // anything is read from it.
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonArray parsed = root.value(QStringLiteral("groups")).toArray();
    ASSERT_EQ(parsed.size(), 2);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const QJsonArray paths = parsed[qsizetype(g)].toArray();
        // The sizes are asserted first because the loop below indexes both lists with the same
        // number.
        ASSERT_EQ(std::size_t(paths.size()), groups[g].size());
        for (std::size_t p = 0; p < groups[g].size(); ++p)
            EXPECT_EQ(paths[qsizetype(p)].toString(), groups[g][p]);
    }
    const QJsonArray errors = root.value(QStringLiteral("errors")).toArray();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("bad.jpg"));
    EXPECT_EQ(errors[0].toObject().value(QStringLiteral("error")).toString(), QStringLiteral("is empty"));
}

// With one side given, the other follows from the source: 4032 x 3024 at width 1000 gives 3024 *
// 1000 / 4032 = 750. With both given, the source proportions are ignored.
TEST(ResizeTarget, OneSideKeepsTheAspectBothSidesAreExact)
{
    struct Case {
        QSize source;
        std::optional<int> width, height;
        // An empty pair of braces means a default QSize, which is -1 x -1 and not 0 x 0. It is the
        // expected result when the source is empty or neither side is asked for.
        QSize expected;
    };
    const Case cases[] = {
        {{4032, 3024}, 1000, {}, {1000, 750}},
        {{4032, 3024}, {}, 600, {800, 600}},
        {{3000, 2000}, 1000, {}, {1000, 667}},   // 666.67 rounds to the nearest pixel
        {{1920, 1080}, 640, {}, {640, 360}},
        {{1080, 1920}, {}, 99, {56, 99}},        // 55.69 rounds up
        {{5000, 10}, 100, {}, {100, 1}},         // never below one pixel
        {{3000, 2000}, 500, 500, {500, 500}},    // both given: stretched
        {{0, 0}, 10, {}, {}},                    // an empty source has no proportions
        {{100, 100}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height());
        EXPECT_EQ(resizeTarget(c.source, c.width, c.height), c.expected);
    }
}

// A total above zero selects the count of files. With a total of 0 the fraction is shown as a
// percentage.
TEST(TerminalBar, ShowsFilesOrPercent)
{
    struct Case {
        int done, total;
        double fraction;
        const char* expected;
    };
    // Cells and percentages are cut off, not rounded: 1 of 4 files is 2.5 of 10 cells and fills 2,
    // and 0.456 fills 4 cells and reads 45 %. A fraction above 1 is held at 100 %.
    const Case cases[] = {
        {0, 4, 0, "Work [..........] 0/4 files"},
        {1, 4, 0, "Work [##........] 1/4 files"},
        {4, 4, 0, "Work [##########] 4/4 files"},
        {0, 0, 0.456, "Work [####......] 45 %"},
        {0, 0, 1.0, "Work [##########] 100 %"},
        {0, 0, 7.0, "Work [##########] 100 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Terminal::barText(QStringLiteral("Work"), c.done, c.total, c.fraction, 10), QString::fromUtf8(c.expected));
}

// Returns the whole stream from its start, wherever it stood before. The stream stays open and the
// caller has to close it.
QString readAll(std::FILE* file)
{
    // C requires a flush or a repositioning between writing to a stream and reading from it.
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[512];
    // fread returns 0 at the end of the stream, which ends the loop. A short last block is
    // appended with its real length.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        bytes.append(buffer, qsizetype(n));
    return QString::fromUtf8(bytes);
}

TEST(TerminalBar, ErrorLinesAlwaysTheBarOnlyWhenWanted)
{
    for (const bool progress : {false, true}) {
        SCOPED_TRACE(progress);
        // A temporary file has no name to clean up and vanishes when it is closed. It also stands
        // in for a stream that is not a terminal, with the bar switched on or off by the first
        // argument of Terminal.
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        {
            // The inner block destroys the terminal before the stream is read and closed, so
            // nothing can be written to a closed stream.
            Terminal terminal(progress, QStringLiteral("Work"), stream);
            terminal.setTotal(2);
            terminal.fileDone();
            // The line break in the reason has to come out as a space, so that each failed file
            // takes exactly one line.
            terminal.fileFailed(QStringLiteral("b.jpg"), QStringLiteral("is\nempty"));
            // fileDone() is called for the failed file as well, which is what lets the count reach
            // 2/2.
            terminal.fileDone();
            terminal.finish();
        }
        const QString text = readAll(stream);
        std::fclose(stream);
        EXPECT_TRUE(text.contains(QStringLiteral("tessarin-cli: b.jpg: is empty\n")));
        EXPECT_EQ(text.contains(QStringLiteral("2/2 files")), progress);
        // A carriage return is how the bar goes back over its own line, so none may appear when
        // progress is off.
        EXPECT_EQ(text.contains(QLatin1Char('\r')), progress);
        if (progress) // the bar is cleared at the end: nothing follows the last erase
            EXPECT_TRUE(text.endsWith(QStringLiteral("\r\033[K")));
        else
            EXPECT_EQ(text, QStringLiteral("tessarin-cli: b.jpg: is empty\n"));
    }
}

// Each test gets its own fixture object and with it a new, empty folder, which is deleted with the
// object.
class OutputFileTest : public testing::Test {
protected:
    QTemporaryDir folder;
    QString path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }
    // The marker for a file that cannot be opened keeps it distinct from an empty file, which
    // gives an empty array.
    QByteArray contents(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden entries are included so that a leftover temporary file shows up even if its name
    // starts with a dot. Folders are listed too.
    QStringList names() const { return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};

TEST_F(OutputFileTest, WritesNewFilesAndReplacesOnlyWhenForced)
{
    QString error;
    ASSERT_TRUE(OutputFile::write(path("a.jpg"), "first", false, &error)) << qPrintable(error);
    EXPECT_EQ(contents(path("a.jpg")), QByteArray("first"));

    // A refused write must leave the old contents alone, which is why they are read again after
    // the call.
    EXPECT_FALSE(OutputFile::write(path("a.jpg"), "second", false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("--force"))) << qPrintable(error);
    EXPECT_EQ(contents(path("a.jpg")), QByteArray("first"));
    // checkFree() returns the reason why a path cannot be used, and an empty string when it can.
    EXPECT_FALSE(OutputFile::checkFree(path("a.jpg"), false).isEmpty());
    EXPECT_TRUE(OutputFile::checkFree(path("a.jpg"), true).isEmpty());

    ASSERT_TRUE(OutputFile::write(path("a.jpg"), "third", true, &error)) << qPrintable(error);
    EXPECT_EQ(contents(path("a.jpg")), QByteArray("third"));
    EXPECT_EQ(names(), QStringList {QStringLiteral("a.jpg")}) << "no temporary file is left behind";
}

// Plays the case where the target is free when the work starts and taken when it ends. A check
// made only at the start would miss it, so moveIntoPlace() has to refuse as well.
TEST_F(OutputFileTest, AFileThatAppearsDuringTheWriteIsKept)
{
    QString error;
    const QString temporary = OutputFile::makeTemporaryBeside(path("clip.mp4"), &error);
    ASSERT_FALSE(temporary.isEmpty()) << qPrintable(error);
    EXPECT_TRUE(temporary.endsWith(QStringLiteral(".mp4")));
    // Being in the same folder normally puts both names on one file system, where a file can be
    // renamed without copying its contents.
    EXPECT_EQ(QFileInfo(temporary).path(), folder.path());
    {
        // The block closes this file, so its bytes are on disk before the move is tried and the
        // contents are compared.
        QFile other(path("clip.mp4"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    }
    EXPECT_FALSE(OutputFile::moveIntoPlace(temporary, path("clip.mp4"), false, &error));
    EXPECT_EQ(contents(path("clip.mp4")), QByteArray("someone else's"));
    EXPECT_EQ(names(), QStringList {QStringLiteral("clip.mp4")}) << "the temporary file is removed";
}

TEST_F(OutputFileTest, FoldersAndMissingFoldersAreRefused)
{
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    QString error;
    // Force allows replacing a file but never a folder.
    EXPECT_FALSE(OutputFile::checkFree(path("sub"), true).isEmpty());
    EXPECT_FALSE(OutputFile::write(path("sub"), "x", true, &error));
    EXPECT_TRUE(QFileInfo(path("sub")).isDir());
    // The parent folder does not exist, and the write must fail without creating it. The listing
    // at the end confirms that only "sub" is there.
    EXPECT_FALSE(OutputFile::write(path("missing/a.jpg"), "x", false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(names(), QStringList {QStringLiteral("sub")});
}

} // namespace
