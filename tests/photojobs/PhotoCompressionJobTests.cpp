// PhotoCompressionJob on real encodings: every preview, size and result arrives once, on the
// main thread, equal to what the encoder makes of the photo; results keep the photos' order
// whatever order the workers finish in; Cancel drops a run for good and Done starts over;
// a photo that cannot be decoded is left out; stopping joins the workers and silences the job.
#include "engine/photos/PhotoCompressionJob.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/PhotoRecompression.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>

#include <functional>
#include <map>
#include <optional>

namespace {

// A JPEG-backed photo (decoded lazily, as the picker hands them over) of `size`.
UIImagePtr jpegPhoto(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // The seed changes the ground colour, so photos differ in their bytes as well as in width.
    // Seed 4 gives red 40 + 80 = 120 and blue 200 - 40 = 160.
    p.fillRect(image.rect(), QColor(40 + seed * 20 % 200, 120, 200 - seed * 10 % 150));
    for (int x = 0; x < size.width(); x += 9)
        p.fillRect(x, (x * (seed + 3)) % size.height(), 5, 5, QColor((x * 31) % 255, 90, 160));
    // Painting has to end before the image is handed to the writer, because p itself lives until
    // the function returns.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return UIImage::imageWithData(bytes);
}

// What the handlers saw, all on the main thread.
struct Seen {
    std::map<std::size_t, UIImagePtr> previews;
    std::map<std::size_t, qint64> sizes;
    // Holds the done counts in the order they arrived, so a repeated or skipped count shows up
    // when the whole list is compared.
    std::vector<std::size_t> progress;
    int finishedCalls = 0;
    std::vector<PhotoCompressionJob::Compressed> results;
    // Sticky: one handler call off the main thread sets it, and later calls cannot clear it.
    bool offMain = false;
};

// The handlers keep a reference to seen, so it must outlive the job. The tests declare it before
// the job for that reason, as locals are destroyed in reverse order.
PhotoCompressionJob::Handlers recorder(Seen& seen)
{
    PhotoCompressionJob::Handlers h;
    h.previewReady = [&seen](std::size_t i, UIImagePtr shown) {
        seen.offMain |= !dispatch_is_main_thread();
        // Checked before the entry is stored, since the assignment would silently replace an
        // earlier one and hide a second delivery.
        EXPECT_FALSE(seen.previews.count(i)) << "preview " << i << " twice";
        seen.previews[i] = std::move(shown);
    };
    h.sizeKnown = [&seen](std::size_t i, qint64 bytes) {
        seen.offMain |= !dispatch_is_main_thread();
        EXPECT_FALSE(seen.sizes.count(i)) << "size " << i << " twice";
        seen.sizes[i] = bytes;
    };
    h.progress = [&seen](std::size_t done, std::size_t) {
        seen.offMain |= !dispatch_is_main_thread();
        seen.progress.push_back(done);
    };
    h.finished = [&seen](std::vector<PhotoCompressionJob::Compressed> results) {
        seen.offMain |= !dispatch_is_main_thread();
        ++seen.finishedCalls;
        seen.results = std::move(results);
    };
    return h;
}

// Handlers arrive through the event loop of the calling thread, so a plain sleep would block them.
// The condition is tested once more at the end, so one that becomes true in the last round still
// counts as success.
bool spinUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets queued main-queue work run for a moment.
void settle(int ms = 300)
{
    // The condition is never true, so this runs events for the full time and its result means
    // nothing.
    spinUntil([] { return false; }, ms);
}

// Widths grow by 16 from 640, so seven photos end at 736. A preview or result delivered under the
// wrong index then differs in size from the photo it is compared with.
std::vector<UIImagePtr> photos(int count)
{
    std::vector<UIImagePtr> list;
    for (int i = 0; i < count; ++i)
        list.push_back(jpegPhoto(QSize(640 + 16 * i, 480), i));
    return list;
}

TEST(PhotoCompressionJob, PreviewsSizesAndTheRunMatchTheEncoderInOrder)
{
    const std::vector<UIImagePtr> list = photos(7);
    Seen seen;
    PhotoCompressionJob job(list, QSize(128, 128), recorder(seen), 3);
    // Nothing has been asked of the job yet: previews and sizes start with its construction,
    // before any call to compress.
    ASSERT_TRUE(spinUntil([&] { return seen.previews.size() == list.size() && seen.sizes.size() == list.size(); }));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // The same picture, drawable in a cell without decoding.
        EXPECT_EQ(seen.previews[i]->size(), list[i]->size());
        EXPECT_TRUE(seen.previews[i]->hasPixelsFor(QSize(120, 80)));
        // The caller's photo must still be undecoded after its preview was made, or a long list
        // would hold all its full pixels in memory.
        EXPECT_FALSE(list[i]->hasPixelsFor(QSize(120, 80)));
        // The size shown belongs to quality 1.0, whatever quality a later run uses.
        EXPECT_EQ(seen.sizes[i], UIImageJPEGRepresentation(list[i], 1.0).size());
    }

    job.compress(0.25);
    ASSERT_TRUE(spinUntil([&] { return seen.finishedCalls == 1; }));
    ASSERT_EQ(seen.results.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // Encoded again here at the run's quality, so the comparison is byte for byte and also
        // proves that result i belongs to photo i.
        const QByteArray expected = UIImageJPEGRepresentation(list[i], 0.25);
        EXPECT_EQ(seen.results[i].bytes, expected.size());
        ASSERT_TRUE(seen.results[i].image);
        EXPECT_EQ(seen.results[i].image->sourceData(), expected);
        EXPECT_TRUE(seen.results[i].image->hasPixelsFor(QSize(100, 75)));
    }
    // Counts rise by one per photo without gaps, even when workers finish out of order.
    EXPECT_EQ(seen.progress, (std::vector<std::size_t> {1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(job.runInProgress());
    EXPECT_FALSE(seen.offMain);
}

TEST(PhotoCompressionJob, CancelDropsTheRunAndDoneStartsOver)
{
    const std::vector<UIImagePtr> list = photos(12);
    Seen seen;
    PhotoCompressionJob job(list, QSize(64, 64), recorder(seen), 2);
    // Started without waiting for the labels, so the run and the label work overlap.
    job.compress(0.25);
    // The run counts as in progress as soon as compress returns, before any event has been
    // handled.
    EXPECT_TRUE(job.runInProgress());
    EXPECT_TRUE(PhotoCompressionJob::anyRunInProgress());
    // Waits for a first report so that the cancel hits a run already under way and not one still
    // waiting to start.
    ASSERT_TRUE(spinUntil([&] { return !seen.progress.empty(); }));
    job.cancelRun();
    EXPECT_FALSE(job.runInProgress());
    EXPECT_FALSE(PhotoCompressionJob::anyRunInProgress());
    // No events run between the cancel and this line, so a larger count later could only come from
    // the cancelled run.
    const std::size_t progressAtCancel = seen.progress.size();
    // Labels go on after the cancel; the cancelled run reports nothing more.
    ASSERT_TRUE(spinUntil([&] { return seen.sizes.size() == list.size(); }));
    settle();
    EXPECT_EQ(seen.finishedCalls, 0);
    EXPECT_EQ(seen.progress.size(), progressAtCancel);

    // Emptied so that the checks below see the second run alone, which must count from 1 again and
    // not go on from where the first one stopped.
    seen.progress.clear();
    job.compress(0.25);
    ASSERT_TRUE(spinUntil([&] { return seen.finishedCalls == 1; }));
    ASSERT_EQ(seen.results.size(), list.size());
    for (const auto& result : seen.results)
        EXPECT_TRUE(result.image);
    ASSERT_EQ(seen.progress.size(), list.size());
    EXPECT_EQ(seen.progress.front(), 1u);
    EXPECT_EQ(seen.progress.back(), list.size());
}

TEST(PhotoCompressionJob, APhotoThatCannotBeDecodedIsLeftOutAndTheRunEnds)
{
    // A photo whose data turns out damaged only when it is decoded.
    const UIImagePtr broken = UIImage::imageWithDecoder(QSizeF(320, 240), [] { return QImage(); });
    ASSERT_TRUE(broken);
    std::vector<UIImagePtr> list = photos(2);
    // Placed in the middle, so the good photos on both sides show that a failure neither shifts
    // nor stops the others.
    list.insert(list.begin() + 1, broken);
    Seen seen;
    PhotoCompressionJob job(list, QSize(64, 64), recorder(seen));
    ASSERT_TRUE(spinUntil([&] { return seen.sizes.size() == 3 && seen.previews.size() == 3; }));
    // A size of -1 marks a photo that could not be encoded, and it is still reported, so a label
    // waiting for it is not left open.
    EXPECT_EQ(seen.sizes[1], -1);
    EXPECT_EQ(seen.previews[1], broken);   // no preview to keep: shown as it is
    job.compress(0.25);
    ASSERT_TRUE(spinUntil([&] { return seen.finishedCalls == 1; }));
    // The broken photo keeps its slot with a null image. Results therefore still match the photos
    // by index, and whoever reads them must check image first.
    ASSERT_EQ(seen.results.size(), 3u);
    EXPECT_TRUE(seen.results[0].image);
    EXPECT_FALSE(seen.results[1].image);
    EXPECT_TRUE(seen.results[2].image);
}

TEST(PhotoCompressionJob, StopJoinsTheWorkersAndNoHandlerRunsAfterIt)
{
    const std::vector<UIImagePtr> list = photos(10);
    Seen seen;
    {
        // The inner scope destroys the job before the waiting below, so the checks cover both stop
        // and the destructor.
        PhotoCompressionJob job(list, QSize(64, 64), recorder(seen), 2);
        job.compress(0.25);
        // Called with no events handled since the start, so work is still queued or running when
        // the workers are joined.
        job.stop();
        EXPECT_FALSE(job.runInProgress());
    }
    // A copy of all that was recorded, taken before the event loop gets another chance to deliver
    // something.
    const Seen atStop = seen;
    settle();
    EXPECT_EQ(seen.previews.size(), atStop.previews.size());
    EXPECT_EQ(seen.sizes.size(), atStop.sizes.size());
    EXPECT_EQ(seen.progress.size(), atStop.progress.size());
    EXPECT_EQ(seen.finishedCalls, 0);
    EXPECT_TRUE(dispatch_is_idle(0.0));
}

TEST(PhotoRecompression, SameBytesAsTheEncoderAndAReasonForNothing)
{
    const UIImagePtr photo = jpegPhoto(QSize(300, 200), 4);
    for (double quality : {0.25, 1.0})
        EXPECT_EQ(PhotoRecompression::jpegData(photo, quality), UIImageJPEGRepresentation(photo, quality)) << quality;
    QString error;
    EXPECT_TRUE(PhotoRecompression::jpegData(nullptr, 0.25, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Cleared so that the text from the null photo cannot satisfy the check for the empty image.
    error.clear();
    EXPECT_TRUE(PhotoRecompression::jpegData(UIImage::emptyImage(), 0.25, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the tests run, because spinUntil processes events
    // through it.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
