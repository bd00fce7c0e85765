// The duplicate scan on generated files: photos with little detail, fingerprints kept in the
// index table (a repeat scan reads nothing unchanged and gives the same groups; a changed file
// is read again; names that are not UTF-8 are kept under their own bytes), progress and
// cancelling. Videos: VideoMatchingTest.cpp.
#include "engine/duplicates/DuplicateScan.h"
#include "engine/duplicates/DuplicateGrouping.h"
#include "engine/duplicates/GroupBuilding.h"
#include "engine/duplicates/ScanMemory.h"
#include "platform/av/AVAsset.h"
#include "platform/foundation/FilePath.h"
#include "platform/graphics/ImageIO.h"
#include "platform/similarity/CopySearch.h"
#include "platform/similarity/ParallelFor.h"
#include "platform/photos/LibraryWalk.h"
#include "platform/photos/FingerprintStore.h"

#include "DuplicateMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using DuplicateScan::Item;
using DuplicateScan::Media;

namespace {

// Builds the item that a scan is given for a file, from what is on disk at the time of the call,
// so a test that changes a file must call it again. Milliseconds times 1'000'000 give nanoseconds
// whose last six digits are zero. Store keys built from the same item match the rows a scan wrote
// for it. Paths that do not end in .mp4 get a duration of 0.
Item itemOf(const QString& path, QSize pixelSize = {})
{
    const QFileInfo info(path);
    const double duration = path.endsWith(".mp4") ? CMTimeGetSeconds(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(path))->duration()) : 0;
    return {path, info.size(), info.lastModified().toMSecsSinceEpoch() * 1'000'000, pixelSize, duration};
}

// The groups as sets of file names (only groups of two or more exist).
std::set<std::set<QString>> groupsOf(const std::vector<Item>& items, const DuplicateScan::Groups& groups)
{
    // Group numbers serve only to collect the names and are then dropped, so two results compare
    // equal when they group the same files, however the groups are numbered. A negative number
    // means that the item is in no group.
    std::map<int, std::set<QString>> byNumber;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (groups.groupOf[i] >= 0)
            byNumber[groups.groupOf[i]].insert(QFileInfo(items[i].path).fileName());
    std::set<std::set<QString>> result;
    for (auto& [number, names] : byNumber)
        result.insert(names);
    return result;
}

// A new QImage has undefined pixels until fill() sets them all, so every picture made here has
// exactly one colour.
QImage solid(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Plain pictures have no structure to tell them apart, so they may pair only when both colour and
// size agree. The last two cases check that this strictness neither joins a plain photo to a
// detailed one nor parts a detailed photo from its smaller copy.
TEST(PhotosWithLittleDetail, PairOnlyWithTheSamePixels)
{
    struct Case {
        const char* name;
        QImage a;
        QImage b;
        bool paired;
    };
    const QImage photo = DuplicateMedia::drawPhoto(5);
    // Greys 128 and 134 differ by only 6 levels and must stay apart, as must two squares of the
    // same grey with sides of 200 and 300.
    const std::vector<Case> cases {
        {"same grey, same size", solid(QColor(128, 128, 128), {64, 64}), solid(QColor(128, 128, 128), {64, 64}), true},
        {"one pixel and a panorama", solid(QColor(128, 128, 128), {1, 1}), solid(QColor(128, 128, 128), {65000, 10}), false},
        {"same grey, other size", solid(QColor(128, 128, 128), {200, 200}), solid(QColor(128, 128, 128), {300, 300}), false},
        {"slightly other grey", solid(QColor(128, 128, 128), {200, 200}), solid(QColor(134, 134, 134), {200, 200}), false},
        {"black and white", solid(Qt::black, {100, 100}), solid(Qt::white, {100, 100}), false},
        {"a plain photo and a detailed one", solid(QColor(90, 120, 200), {640, 480}), photo, false},
        {"a photo and its smaller copy", photo, DuplicateMedia::nearDuplicate(photo, DuplicateMedia::Copy::Smaller), true},
    };
    // Each case overwrites the same two files. PNG is lossless, so the exact colours reach the
    // scan, and scanning without a store means that no print of an earlier case can answer.
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString a = folder.path() + "/a.png", b = folder.path() + "/b.png";
        ASSERT_TRUE(c.a.save(a));
        ASSERT_TRUE(c.b.save(b));
        const std::vector<Item> photos {itemOf(a, c.a.size()), itemOf(b, c.b.size())};
        const std::optional<DuplicateScan::Result> result = DuplicateScan::scan(photos, {});
        ASSERT_TRUE(result);
        // An unreadable file would also give no pairs, and the cases that expect none would then
        // pass for the wrong reason.
        ASSERT_EQ(result->unreadable, 0u);
        EXPECT_EQ(!result->groups.pairs.empty(), c.paired);
    }
}

// Six photos: two copied pairs and two unrelated ones.
class KeptFingerprints : public ::testing::Test {
protected:
    // The files are written anew for each test, and the store starts out empty in the same folder.
    // A failed ASSERT here keeps the test body from running, so the tests may use `store` without
    // checking it.
    void SetUp() override
    {
        const QImage one = DuplicateMedia::drawPhoto(41), two = DuplicateMedia::drawPhoto(42);
        ASSERT_TRUE(DuplicateMedia::writeJpeg(one, path("p1.jpg")));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(one, DuplicateMedia::Copy::Smaller), path("p1-copy.jpg"), 0.5));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(two, path("p2.jpg")));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(two, DuplicateMedia::Copy::CroppedBrighter), path("p2-copy.jpg")));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(43), path("p3.jpg")));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(44), path("p4.jpg")));
        QString error;
        store = FingerprintStore::open(folder.path() + "/index.sqlite", &error);
        ASSERT_TRUE(store) << error.toStdString();
    }

    QString path(const QString& name) const { return folder.path() + "/" + name; }
    // p3 becomes a copy of p4: new content, new size and time.
    void makeP3ACopyOfP4() const
    {
        // drawPhoto gives the same picture for the same seed, so drawing seed 44 again yields p4's
        // content without reading p4.jpg. An ASSERT in this helper returns only from the helper,
        // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(DuplicateMedia::drawPhoto(44), DuplicateMedia::Copy::Smaller), path("p3.jpg"), 0.6));
        // setFileTime needs an open file, and ReadWrite opens it without cutting its content,
        // which WriteOnly would do.
        QFile file(path("p3.jpg"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A minute ahead makes the time differ from the one SetUp left, even when both writes fall
        // within the clock's resolution.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    // The order is fixed because `pairs` and `groupOf` refer to items by index, and the tests
    // compare them directly between scans. No copy stands next to its original. File states are
    // read again on each call, so a scan after a change sees the new size and time.
    std::vector<Item> items() const
    {
        std::vector<Item> result;
        for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg", "p1-copy.jpg", "p4.jpg", "p2-copy.jpg"})
            result.push_back(itemOf(path(name)));
        return result;
    }
    // Passing nullptr scans without any kept data, which gives the tests a result worked out from
    // nothing to compare with. A function that returns a value cannot use ASSERT, so a scan
    // without a result is reported by EXPECT and replaced by an empty one.
    DuplicateScan::Result scan(FingerprintStore* with)
    {
        DuplicateScan::Options options;
        options.store = with;
        std::optional<DuplicateScan::Result> result = DuplicateScan::scan(items(), options);
        EXPECT_TRUE(result);
        return result.value_or(DuplicateScan::Result {});
    }

    // Members are destroyed in reverse order, so the store goes before the folder that holds its
    // database file is removed.
    QTemporaryDir folder;
    std::unique_ptr<FingerprintStore> store;
};

// Three kinds of scan must agree with the first: one that takes the kept groups whole, one that
// rebuilds them from kept verdicts, and one without a store.
TEST_F(KeptFingerprints, ARepeatScanReadsNothingAndGivesTheSameGroups)
{
    const DuplicateScan::Result first = scan(store.get());
    EXPECT_EQ(first.decoded, 6u);
    const std::set<std::set<QString>> expected {{"p1.jpg", "p1-copy.jpg"}, {"p2.jpg", "p2-copy.jpg"}};
    EXPECT_EQ(groupsOf(items(), first.groups), expected);

    // These show that the counters move when there is work to do; otherwise the zeros expected of
    // the later scans would prove nothing.
    EXPECT_GT(first.pairsJudged, 0u);
    EXPECT_EQ(first.pairsReused, 0u);
    EXPECT_GT(first.queriesAsked, 0u);
    EXPECT_EQ(first.printsFetched, 0u);

    // The same photos: the first scan's groups stand, nothing is searched or judged.
    const DuplicateScan::Result again = scan(store.get());
    EXPECT_EQ(again.decoded, 0u);
    EXPECT_EQ(again.reused, 6u);
    EXPECT_TRUE(again.resultKept);
    // The counts cannot be negative, so a sum of zero means that each of them is zero.
    EXPECT_EQ(again.pairsJudged + again.pairsReused + again.queriesAsked + again.printsFetched, 0u);
    EXPECT_EQ(again.groups.pairs, first.groups.pairs);
    EXPECT_EQ(again.groups.groupOf, first.groups.groupOf);

    // Without the kept groups (another scan's result replaced them), every pair's verdict comes
    // from the first scan, so no photo's grids leave the store.
    ASSERT_TRUE(store->storeResult(1, QByteArray()));
    const DuplicateScan::Result rebuilt = scan(store.get());
    EXPECT_FALSE(rebuilt.resultKept);
    EXPECT_EQ(rebuilt.decoded, 0u);
    EXPECT_EQ(rebuilt.pairsJudged, 0u);
    // Every pair judged in the first scan comes back as a kept verdict, none lost and none judged
    // twice.
    EXPECT_EQ(rebuilt.pairsReused, first.pairsJudged);
    EXPECT_EQ(rebuilt.queriesAsked, 0u);
    EXPECT_EQ(rebuilt.printsFetched, 0u);
    EXPECT_EQ(rebuilt.groups.pairs, first.groups.pairs);
    EXPECT_EQ(rebuilt.groups.groupOf, first.groups.groupOf);

    // A scan without the store has to reach the same pairs and numbers, so the kept data saves
    // work without changing the answer.
    const DuplicateScan::Result fresh = scan(nullptr);
    EXPECT_EQ(fresh.decoded, 6u);
    EXPECT_EQ(fresh.groups.pairs, first.groups.pairs);
    EXPECT_EQ(fresh.groups.groupOf, first.groups.groupOf);
}

TEST_F(KeptFingerprints, RelativeNamesFindWhatTheirAbsoluteNamesKept)
{
    const DuplicateScan::Result first = scan(store.get());
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the ASSERT on the result. An early return would otherwise leave later tests in a
    // folder that is about to be deleted.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The items are made after the change of folder, since their sizes and times are looked up
    // through the relative names. "./p2.jpg" adds a second spelling that has to lead to the same
    // row.
    std::vector<Item> relative;
    for (const char* name : {"p1.jpg", "./p2.jpg", "p3.jpg", "p1-copy.jpg", "p4.jpg", "p2-copy.jpg"})
        relative.push_back(itemOf(name));
    DuplicateScan::Options options;
    options.store = store.get();
    const std::optional<DuplicateScan::Result> again = DuplicateScan::scan(relative, options);
    QDir::setCurrent(before);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->decoded, 0u);
    EXPECT_EQ(again->pairsJudged, 0u);
    EXPECT_EQ(again->queriesAsked, 0u);
    EXPECT_EQ(again->groups.groupOf, first.groups.groupOf);
}

// One changed file out of six should cost only its own share of the work: one decoding, its own
// queries, and the grids of those photos it has to be compared with.
TEST_F(KeptFingerprints, AChangedFileIsReadAgain)
{
    scan(store.get());
    ASSERT_NO_FATAL_FAILURE(makeP3ACopyOfP4());

    const DuplicateScan::Result changed = scan(store.get());
    EXPECT_FALSE(changed.resultKept);
    EXPECT_EQ(changed.decoded, 1u);
    EXPECT_EQ(changed.reused, 5u);
    // The changed file's pairs are judged again (its old verdicts would keep p3 apart from p4),
    // and only its queries asked.
    EXPECT_GT(changed.pairsJudged, 0u);
    EXPECT_GT(changed.queriesAsked, 0u);
    // The right-hand side is the count for six photos at kTurns - 1 + kCopyWindowCount queries
    // each, so staying below it shows that the unchanged photos did not all ask again.
    EXPECT_LT(changed.queriesAsked, 6 * (similarity::kTurns - 1 + similarity::kCopyWindowCount));
    // Those pairs need the grids of some of the unchanged photos, kept in the store.
    EXPECT_GT(changed.printsFetched, 0u);
    // Five photos are unchanged, so a count below 5 means that not all of their grids were loaded.
    EXPECT_LT(changed.printsFetched, 5u);
    const std::set<std::set<QString>> expected {{"p1.jpg", "p1-copy.jpg"}, {"p2.jpg", "p2-copy.jpg"}, {"p3.jpg", "p4.jpg"}};
    EXPECT_EQ(groupsOf(items(), changed.groups), expected);
    // The mix of kept and new verdicts must give the same pairs as a scan that judges everything
    // afresh.
    EXPECT_EQ(changed.groups.pairs, scan(nullptr).groups.pairs);
}

// A row can change between the moment a scan first reads it and the moment it fetches the grids.
// The grids fetched later must still belong to the print the scan began with, or p3 would be
// compared with p1's picture and its pair with p4 missed.
TEST_F(KeptFingerprints, GridsWhoseRowChangedDuringTheScanAreReadFromTheFile)
{
    scan(store.get());
    // p3 becomes a copy of p4, so p4's kept grids are needed; while the files are read,
    // another program writes p1's print into p4's row.
    ASSERT_NO_FATAL_FAILURE(makeP3ACopyOfP4());
    const Item p4 = itemOf(path("p4.jpg"));
    // This is a whole, decodable print, and it is stored below under p4's own path, size, time and
    // format. Neither the key nor the decoding can therefore show that the row holds another
    // photo.
    const QByteArray p1Print = DuplicateScan::encodeFingerprint(DuplicateScan::fingerprintPhotoFile(path("p1.jpg")));
    std::once_flag overwrite;
    DuplicateScan::Options options;
    options.store = store.get();
    // Progress is reported while the files are being read, which places the overwrite in the
    // middle of the scan. It may be called from several threads and once per file, so call_once
    // limits the overwrite to a single time.
    options.progress = [&](std::size_t, std::size_t) {
        std::call_once(overwrite, [&] {
            EXPECT_TRUE(store->store({FilePath::toBytes(p4.path), p4.fileSize, p4.mtimeNs}, DuplicateScan::kFingerprintFormat, p1Print));
        });
    };
    const std::optional<DuplicateScan::Result> changed = DuplicateScan::scan(items(), options);
    ASSERT_TRUE(changed);
    // Only p3 counts as decoded; reading p4's file again for its grids is not added to this
    // number.
    EXPECT_EQ(changed->decoded, 1u);
    const std::set<std::set<QString>> expected {{"p1.jpg", "p1-copy.jpg"}, {"p2.jpg", "p2-copy.jpg"}, {"p3.jpg", "p4.jpg"}};
    EXPECT_EQ(groupsOf(items(), changed->groups), expected);
}

// The stored bytes are valid prints of the right files, so the format number alone must make the
// scan pass over them. The first scan then writes rows under the current number, and the second
// one reuses those.
TEST_F(KeptFingerprints, PrintsOfAnEarlierFormatAreReadAgain)
{
    // Rows an earlier build wrote, with bytes that still decode, under the earlier number.
    for (const Item& item : items()) {
        const DuplicateScan::MediaFingerprint print = DuplicateScan::fingerprintPhotoFile(item.path);
        ASSERT_FALSE(print.frames.empty());
        ASSERT_TRUE(store->store({FilePath::toBytes(item.path), item.fileSize, item.mtimeNs}, DuplicateScan::kFingerprintFormat - 1,
                                 DuplicateScan::encodeFingerprint(print)));
    }
    const DuplicateScan::Result first = scan(store.get());
    EXPECT_EQ(first.decoded, 6u);
    EXPECT_EQ(first.reused, 0u);
    const DuplicateScan::Result again = scan(store.get());
    EXPECT_EQ(again.decoded, 0u);
    EXPECT_EQ(again.groups.groupOf, first.groups.groupOf);
}

// A JPEG is fingerprinted from its reduced DCT decoding: the print pairs with the one of the
// same photo decoded whole, at every size (taken as decoded, resampled, small).
TEST(PhotoFingerprint, ReducedDecodingMatchesTheWholePicture)
{
    struct Case {
        const char* name;
        QSize size;
    };
    const Case cases[] = {
        {"1024 wide, 1/8 taken as it is", {1024, 748}},
        {"square", {1024, 1024}},
        {"portrait", {748, 1024}},
        {"large, 1/8 then resampled", {3000, 2000}},
        {"small, 1/4", {600, 450}},
        {"smaller than the grid", {60, 40}},
    };
    QTemporaryDir folder;
    const similarity::LevelThresholds thresholds = similarity::thresholdsForLevel(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder.path() + "/photo.jpg";
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(51, c.size), file, 0.9));
        // The two prints come from the same file by different routes: fingerprintPhotoFile chooses
        // its own decoding, while decodeFile hands over the whole picture.
        const DuplicateScan::MediaFingerprint reduced = DuplicateScan::fingerprintPhotoFile(file);
        const DuplicateScan::MediaFingerprint whole = DuplicateScan::fingerprintOfPhoto(ImageDecoding::decodeFile(file));
        ASSERT_EQ(reduced.frames.size(), 1u);
        ASSERT_EQ(whole.frames.size(), 1u);
        const similarity::ImageFingerprint& a = reduced.frames.front();
        const similarity::ImageFingerprint& b = whole.frames.front();
        // The two decodings do not give identical pixels, so the hashes may differ in up to 4
        // bits; what matters is that the match tests below still accept the pair.
        EXPECT_LE(similarity::hammingDistance(a.dctHash, b.dctHash), 4);
        EXPECT_TRUE(DuplicateScan::picturesMatch(a, b, thresholds));
        // The copy keys are optional and are dereferenced on the next line, so both must be
        // present first.
        ASSERT_TRUE(reduced.copyKeys && whole.copyKeys);
        EXPECT_TRUE(similarity::photosAreCopies({&a, &*reduced.copyKeys}, {&b, &*whole.copyKeys}, {}, {}, thresholds));
    }
}

// Only a scan that runs to its end may drop the rows of vanished files. A cancelled scan given the
// same five items has to leave p4's row alone.
TEST_F(KeptFingerprints, AWholeScanForgetsFilesThatAreGoneAndACancelledOneDoesNot)
{
    const DuplicateScan::Item p4 = itemOf(path("p4.jpg"));
    const FingerprintStore::Key p4Key {QFile::encodeName(p4.path), p4.fileSize, p4.mtimeNs};
    scan(store.get());
    ASSERT_TRUE(store->find(p4Key, DuplicateScan::kFingerprintFormat).has_value());
    ASSERT_TRUE(QFile::remove(p4.path));
    std::vector<Item> rest = items();
    // items() still lists p4 although its file is gone, so it is taken out by path and five items
    // remain.
    rest.erase(std::remove_if(rest.begin(), rest.end(), [&](const Item& item) { return item.path == p4.path; }), rest.end());

    // The flag is set before the scan starts, so that scan ends without a result. The options hold
    // a pointer to it, and clearing it later lets the same options run a whole scan.
    std::atomic<bool> cancelled {true};
    DuplicateScan::Options options;
    options.store = store.get();
    options.cancelled = &cancelled;
    EXPECT_FALSE(DuplicateScan::scan(rest, options));
    EXPECT_TRUE(store->find(p4Key, DuplicateScan::kFingerprintFormat).has_value());

    cancelled = false;
    const std::optional<DuplicateScan::Result> whole = DuplicateScan::scan(rest, options);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->reused, 5u);
    EXPECT_FALSE(store->find(p4Key, DuplicateScan::kFingerprintFormat).has_value());
}

TEST_F(KeptFingerprints, ProgressRisesToTheTotalAndCancellingEndsWithoutAResult)
{
    std::mutex mutex;
    std::vector<std::size_t> seen;
    DuplicateScan::Options options;
    options.progress = [&](std::size_t read, std::size_t total) {
        // The callback can run on several threads at once, so the list is locked, and it is sorted
        // afterwards because calls may arrive out of order. The sorted list must be exactly 1 to
        // 6: no count left out and none reported twice.
        std::lock_guard lock(mutex);
        EXPECT_EQ(total, 6u);
        seen.push_back(read);
    };
    ASSERT_TRUE(DuplicateScan::scan(items(), options));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::size_t>({1, 2, 3, 4, 5, 6}));

    std::atomic<bool> cancelled {false};
    options.cancelled = &cancelled;
    // With one thread, the cancel raised by the first progress call stops the scan after exactly
    // one photo. The scan above used no store, so that photo is the only one kept, and the next
    // scan decodes 6 - 1 = 5.
    options.threads = 1;
    options.store = store.get();
    options.progress = [&](std::size_t, std::size_t) { cancelled = true; };
    EXPECT_FALSE(DuplicateScan::scan(items(), options));
    // What was read before the cancel is kept: a later scan reads the rest only.
    const DuplicateScan::Result after = scan(store.get());
    EXPECT_EQ(after.decoded, 5u);
}

TEST(FingerprintTable, AnswersOnlyForTheSameFileStateAndFormat)
{
    QTemporaryDir folder;
    QString error;
    std::unique_ptr<FingerprintStore> store = FingerprintStore::open(folder.path() + "/index.sqlite", &error);
    ASSERT_TRUE(store) << error.toStdString();
    const QByteArray rawPath("/photos/caf\xe9-\xff.jpg"); // not UTF-8: kept as raw bytes
    const FingerprintStore::Key key {rawPath, 1000, 5};
    ASSERT_TRUE(store->store(key, 1, "payload"));
    EXPECT_EQ(store->find(key, 1).value_or("none"), QByteArray("payload"));
    // Each entry differs from the stored key in one respect: size, time, format number, or path
    // bytes. The last path spells é as the two UTF-8 bytes c3 a9 instead of the single byte e9,
    // and so names another file.
    const std::vector<std::pair<FingerprintStore::Key, int>> misses {
        {{rawPath, 1001, 5}, 1},
        {{rawPath, 1000, 6}, 1},
        {{rawPath, 1000, 5}, 2},
        {{"/photos/caf\xc3\xa9-\xff.jpg", 1000, 5}, 1},
    };
    for (const auto& [other, format] : misses)
        EXPECT_FALSE(store->find(other, format).has_value()) << other.path.toStdString() << " " << other.fileSize;
    // Storing again replaces: the old state no longer answers.
    const FingerprintStore::Key changed {rawPath, 2000, 9};
    // The path is the same and only size and time differ, so this takes the place of the earlier
    // row rather than adding a second one.
    ASSERT_TRUE(store->store(changed, 1, "other"));
    EXPECT_EQ(store->find(changed, 1).value_or("none"), QByteArray("other"));
    EXPECT_FALSE(store->find(key, 1).has_value());
}

TEST_F(KeptFingerprints, NamesThatAreNotUtf8AreFoundAndKeptUnderTheirOwnBytes)
{
    // Three copies of one photo, two named with bytes that are not UTF-8.
    const QByteArray bytes = [&] {
        QFile file(path("p1.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(bytes.isEmpty());
    const QByteArray base = FilePath::toBytes(folder.path());
    std::vector<Item> named;
    // The last two names differ only in one byte that is not valid UTF-8. If turning a name into a
    // QString and back lost that byte, both would end up as the same path.
    for (const QByteArray& name : {QByteArray("/a.jpg"), QByteArray("/copy_\xff.jpg"), QByteArray("/copy_\xfe.jpg")}) {
        const QByteArray raw = base + name;
        // The POSIX calls take the name as raw bytes, so the file gets exactly this name without
        // passing through a QString.
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
        const std::optional<FileStampInfo> stamp = statFile(FilePath::fromBytes(raw));
        ASSERT_TRUE(stamp);
        // The item is filled by hand from statFile, so the lookups below must use these same
        // values for size and time.
        Item item;
        item.path = FilePath::fromBytes(raw);
        item.fileSize = stamp->size;
        item.mtimeNs = stamp->mtimeNs;
        named.push_back(item);
    }
    DuplicateScan::Options options;
    options.store = store.get();
    const std::optional<DuplicateScan::Result> first = DuplicateScan::scan(named, options);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->unreadable, 0u);
    // All three files hold the same bytes, so they form one group, numbered 0.
    EXPECT_EQ(first->groups.groupOf, (std::vector<int> {0, 0, 0}));
    // The rows are under the files' own bytes, so they outlive the scan's tidying and serve the
    // next scan.
    for (const Item& item : named)
        EXPECT_TRUE(store->find({FilePath::toBytes(item.path), item.fileSize, item.mtimeNs}, DuplicateScan::kFingerprintFormat).has_value());
    const std::optional<DuplicateScan::Result> again = DuplicateScan::scan(named, options);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->decoded, 0u);
    EXPECT_EQ(again->reused, 3u);
    EXPECT_EQ(again->groups.groupOf, first->groups.groupOf);
}

TEST(FingerprintTable, ForgetsOnlyFilesThatNoLongerExist)
{
    QTemporaryDir folder;
    QString error;
    std::unique_ptr<FingerprintStore> store = FingerprintStore::open(folder.path() + "/index.sqlite", &error);
    ASSERT_TRUE(store) << error.toStdString();
    const QByteArray base = QFile::encodeName(folder.path());
    // The three paths cover a file that exists, one that was never created, and one that lies
    // beneath a regular file. Looking up the last fails with "not a directory" rather than "no
    // such file", and it must count as vanished too.
    const QByteArray kept = base + "/kept-\xff.jpg", gone = base + "/gone.jpg", underAFile = base + "/kept-\xff.jpg/x.jpg";
    // A name that is not UTF-8 is checked by its raw bytes.
    ASSERT_EQ(::close(::open(kept.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // The size and time of 1 do not fit the empty file at `kept`, yet its row survives below:
    // forgetting depends on whether the path exists, not on its state.
    for (const QByteArray& path : {kept, gone, underAFile})
        ASSERT_TRUE(store->store({path, 1, 1}, 1, "payload"));
    // A path the caller has just found is taken as there without a look.
    EXPECT_EQ(store->forgetVanishedFiles([&](QByteArrayView path) { return path == gone; }), 1u);
    // The first call dropped only `underAFile`, because the callback vouched for `gone`. Without a
    // callback the next call drops `gone`, and a third finds nothing left to forget.
    EXPECT_TRUE(store->find({gone, 1, 1}, 1).has_value());
    EXPECT_EQ(store->forgetVanishedFiles(), 1u);
    EXPECT_TRUE(store->find({kept, 1, 1}, 1).has_value());
    EXPECT_FALSE(store->find({gone, 1, 1}, 1).has_value());
    EXPECT_FALSE(store->find({underAFile, 1, 1}, 1).has_value());
    EXPECT_EQ(store->forgetVanishedFiles(), 0u);
}

TEST(FingerprintEncoding, ReadsBackWhatWasWrittenAndRefusesDamagedBytes)
{
    DuplicateScan::MediaFingerprint print;
    // One detailed frame and one plain frame, without copy keys, so that several frames and both
    // kinds of picture pass through the encoding.
    print.frames.push_back(DuplicateScan::fingerprintOfImage(DuplicateMedia::drawPhoto(7, QSize(160, 120))));
    print.frames.push_back(DuplicateScan::fingerprintOfImage(solid(Qt::black, {16, 16})));
    const QByteArray bytes = DuplicateScan::encodeFingerprint(print);
    EXPECT_EQ(DuplicateScan::decodeFingerprint(bytes), print);
    EXPECT_EQ(DuplicateScan::decodeFingerprint(DuplicateScan::encodeFingerprint({})), DuplicateScan::MediaFingerprint {});
    // One byte short, one byte too many, four bytes alone, and nothing at all. The explicit length
    // is needed because the literal contains zero bytes. A print without frames reads back while
    // an empty array is refused, so such a print is not encoded as zero bytes.
    for (const QByteArray& damaged : {bytes.left(bytes.size() - 1), bytes + "x", QByteArray("\x02\0\0\0", 4), QByteArray()})
        EXPECT_FALSE(DuplicateScan::decodeFingerprint(damaged).has_value()) << damaged.size();

    // A photo's, with its copy keys.
    const DuplicateScan::MediaFingerprint photo = DuplicateScan::fingerprintOfPhoto(DuplicateMedia::drawPhoto(8, QSize(160, 120)));
    ASSERT_TRUE(photo.copyKeys.has_value());
    const QByteArray photoBytes = DuplicateScan::encodeFingerprint(photo);
    EXPECT_EQ(DuplicateScan::decodeFingerprint(photoBytes), photo);
    EXPECT_FALSE(DuplicateScan::decodeFingerprint(photoBytes.left(photoBytes.size() - 8)).has_value());

    // What a scan reads of the bytes without decoding them: the first frame's hash, flag and
    // grids, and the copy keys; nothing of bytes that do not decode.
    for (const DuplicateScan::MediaFingerprint& kept : {photo, print}) {
        const QByteArray keptBytes = DuplicateScan::encodeFingerprint(kept);
        const std::optional<DuplicateScan::StoredPrintView> view = DuplicateScan::viewFingerprint(keptBytes);
        ASSERT_TRUE(view.has_value());
        // The view gives the number of frames but the content of the first one only, so the
        // two-frame print is checked for a count of 2 and its first frame.
        const similarity::ImageFingerprint& frame = kept.frames.front();
        EXPECT_EQ(view->frames, kept.frames.size());
        EXPECT_EQ(view->dctHash, frame.dctHash);
        EXPECT_EQ(view->flat, frame.flat);
        // Giving both ends of both ranges makes std::equal compare their lengths as well as their
        // values.
        EXPECT_TRUE(std::equal(view->detail.begin(), view->detail.end(), frame.detail.begin(), frame.detail.end()));
        EXPECT_TRUE(std::equal(view->cb.begin(), view->cb.end(), frame.cb.begin(), frame.cb.end()));
        EXPECT_TRUE(std::equal(view->cr.begin(), view->cr.end(), frame.cr.begin(), frame.cr.end()));
        EXPECT_EQ(view->copyKeys, kept.copyKeys);
    }
    EXPECT_EQ(DuplicateScan::viewFingerprint(DuplicateScan::encodeFingerprint({}))->frames, 0u);
    for (const QByteArray& damaged : {photoBytes.left(photoBytes.size() - 8), photoBytes + "x", QByteArray()})
        EXPECT_FALSE(DuplicateScan::viewFingerprint(damaged).has_value()) << damaged.size();
}

// A pair that could not be judged must not be remembered as "no match", since that verdict would
// hide the pair from later scans.
TEST_F(KeptFingerprints, APairWhoseGridsCannotBeHadKeepsNoVerdict)
{
    const DuplicateScan::MediaFingerprint a = DuplicateScan::fingerprintPhotoFile(path("p2.jpg"));
    const DuplicateScan::MediaFingerprint b = DuplicateScan::fingerprintPhotoFile(path("p2-copy.jpg"));
    const std::vector<QByteArray> paths {"/p/a.jpg", "/p/b.jpg"};
    const auto thresholds = similarity::thresholdsForLevel(2);
    {
        // b's grids were left in the store, and are gone from it and from the disk.
        std::vector<std::optional<DuplicateScan::PhotoPrints::Brief>> briefs {std::nullopt, DuplicateScan::briefOf(b)};
        // Photo 0 is held whole, while photo 1 has only its brief and a fetch that brings back an
        // empty print. Such a pair can be proposed but not judged.
        const DuplicateScan::PhotoPrints prints({a, {}}, briefs, [](std::size_t) { return DuplicateScan::MediaFingerprint {}; });
        DuplicateScan::ScanMemory memory(*store, paths, {11, 22}, thresholds);
        EXPECT_TRUE(DuplicateScan::groupPhotos(prints, {}, thresholds, 1, &memory).pairs.empty());
        EXPECT_EQ(memory.pairsJudged(), 0u);
        // Saving here is what puts the rule to the test. The second memory opens the same store
        // with the same paths and numbers, so a verdict wrongly kept now would be reused there and
        // pairsJudged() would stay 0.
        memory.save();
    }
    // With both at hand, the pair is judged (no "no" kept from before) and found.
    DuplicateScan::ScanMemory memory(*store, paths, {11, 22}, thresholds);
    EXPECT_EQ(DuplicateScan::groupPhotos(DuplicateScan::PhotoPrints({a, b}), {}, thresholds, 1, &memory).pairs.size(), 1u);
    EXPECT_EQ(memory.pairsJudged(), 1u);
}

// Grids left in the store are fetched once, however many threads ask; held ones never.
TEST(PhotoPrints, FetchesEachLeftPhotoOnceAndOnlyWhenAsked)
{
    const DuplicateScan::MediaFingerprint a = DuplicateScan::fingerprintOfPhoto(DuplicateMedia::drawPhoto(5, QSize(160, 120)));
    const DuplicateScan::MediaFingerprint b = DuplicateScan::fingerprintOfPhoto(DuplicateMedia::drawPhoto(6, QSize(160, 120)));
    // Four situations by index: 0 is held whole, 1 has a brief and can be fetched, 2 has neither
    // print nor brief, and 3 has a brief but its fetch comes back empty.
    std::vector<std::optional<DuplicateScan::PhotoPrints::Brief>> briefs(4);
    briefs[1] = DuplicateScan::briefOf(b);
    briefs[3] = DuplicateScan::briefOf(b);
    std::atomic<int> calls {0};
    std::vector<std::atomic<int>> callsFor(4);
    const DuplicateScan::PhotoPrints prints({a, {}, {}, {}}, briefs, [&](std::size_t photo) {
        ++calls;
        ++callsFor[photo];
        // Photo 3's row and file are gone by now.
        return photo == 1 ? b : DuplicateScan::MediaFingerprint {};
    });
    EXPECT_EQ(prints.brief(0).dctHash, a.frames.front().dctHash);
    EXPECT_TRUE(prints.brief(1).readable);
    EXPECT_EQ(prints.brief(1).copyKeys, b.copyKeys);
    EXPECT_FALSE(prints.brief(2).readable);
    // Reading briefs, even the one of a photo whose grids were left out, must not trigger a fetch.
    EXPECT_EQ(calls.load(), 0);

    // The 400 calls take the photos in turn, so each is asked for 100 times from up to four
    // threads.
    similarity::parallelFor(400, 4, [&](std::size_t k) {
        const std::size_t photo = k % 4;
        const similarity::ImageFingerprint* frame = prints.frame(photo);
        if (photo == 0)
            EXPECT_TRUE(frame && *frame == a.frames.front());
        else if (photo == 1)
            EXPECT_TRUE(frame && *frame == b.frames.front());
        else
            EXPECT_EQ(frame, nullptr);
    });
    EXPECT_EQ(callsFor[0].load(), 0);
    EXPECT_EQ(callsFor[1].load(), 1);
    EXPECT_EQ(callsFor[2].load(), 0);
    // The empty answer for photo 3 is remembered as well: 100 requests lead to one call. It also
    // counts as fetched, which together with photo 1 gives the 2 below.
    EXPECT_EQ(callsFor[3].load(), 1);
    EXPECT_EQ(prints.fetched(), 2u);
}

} // namespace

TEST(GroupGrowing, StopsAfterTheBatchDuringWhichItIsCancelled)
{
    // 2 000 candidate pairs of distinct items, none of which the others make redundant.
    std::vector<similarity::IndexPair> candidates;
    // The pairs are (0, 1), (2, 3) up to (3998, 3999), which is why both UnionFinds hold 4000
    // items.
    for (std::uint32_t i = 0; i < 2000; ++i)
        candidates.emplace_back(2 * i, 2 * i + 1);
    std::atomic<bool> cancelled {false};
    std::atomic<int> judged {0};
    DuplicateScan::UnionFind groups(4000);
    const auto kept = DuplicateScan::growGroups(candidates, [&](std::uint32_t, std::uint32_t) {
        // The judge runs on two threads, but each atomic increment returns a different value, so
        // exactly one call sees 10 and raises the flag.
        if (++judged == 10)
            cancelled = true;
        return true;
    }, 2, groups, &cancelled);
    // The bound is loose on purpose of leaving the batch size free: stopping before half of the
    // 2000 pairs shows that the flag was heeded. Every judgement says yes, so equal counts mean
    // that verdicts reached after the cancel are still kept.
    EXPECT_LT(judged.load(), 1000);
    EXPECT_EQ(kept.size(), std::size_t(judged.load()));

    // The first UnionFind has already joined some of these pairs, which would make them redundant,
    // so the run without a flag starts from a new one and must keep all 2000.
    DuplicateScan::UnionFind all(4000);
    EXPECT_EQ(DuplicateScan::growGroups(candidates, [](std::uint32_t, std::uint32_t) { return true; }, 2, all).size(), 2000u);
}
