// End to end: the photo tools keep the window answering while they work. The compression
// screen's size labels fill in as their encodings finish and stay put when a cell scrolls away
// and back; "Compressing Images..." shows the share of photos done; a large resize runs behind
// the overlay while `state` keeps answering.
#include "PhotoLibraryFixture.h"

#include "photo/PhotoSizeTexts.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

#include <cmath>

namespace {

constexpr int kPhotos = 12;

std::vector<TestPhoto> twelvePhotos()
{
    std::vector<TestPhoto> photos;
    for (int i = 0; i < kPhotos; ++i)
        photos.push_back({QStringLiteral("P%1").arg(i, 2, 10, QChar('0')), QSize(3000 + 8 * i, 2000), {}});
    return photos;
}

// `state` once, with how long the answer took.
QJsonObject timedState(TessarinDriver& app, qint64* slowestMs)
{
    QElapsedTimer answer;
    answer.start();
    const QJsonObject state = app.state();
    *slowestMs = std::max(*slowestMs, answer.elapsed());
    return state;
}

QStringList sizeLabels(const QJsonObject& state)
{
    QStringList labels;
    const QJsonObject grid = state.value("top").toObject().value("outlets").toObject().value("collectionViewCompressImage").toObject();
    for (const QJsonValue& cell : grid.value("cells").toArray())
        labels << cellText(cell.toObject(), "lblSize");
    return labels;
}

} // namespace

TEST(PhotoProgress, SizeLabelsFillInAsEncodingsFinishAndCompressionCountsPhotosDone)
{
    const PhotoLibrary library(twelvePhotos());
    const auto app = startApp(library);
    ASSERT_TRUE(app->tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("SelectImagesToCompress"));
    ASSERT_TRUE(app->waitForIdle());
    for (int item = 0; item < kPhotos; ++item)
        ASSERT_TRUE(app->select("collectionViewSelectImages", item).value("ok").toBool());
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("CompressImageScreen", 60));
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 60));

    // The picker hands the photos over newest first among those marked in grid order; what
    // matters here is each label against its own photo's encoding, found by the cell's picture.
    std::map<QSize, QString, bool (*)(const QSize&, const QSize&)> expected([](const QSize& a, const QSize& b) {
        return std::make_pair(a.width(), a.height()) < std::make_pair(b.width(), b.height());
    });
    for (const TestPhoto& photo : library.photos())
        expected[photo.size] = wholeSizeText(jpegLength(photo.path, 1.0));

    // While the encodings run, the window answers and a label, once filled, never changes.
    qint64 slowest = 0;
    QStringList seen(kPhotos);
    QElapsedTimer clock;
    clock.start();
    bool allFilled = false;
    while (!allFilled && clock.elapsed() < 120000) {
        const QStringList labels = sizeLabels(timedState(*app, &slowest));
        ASSERT_EQ(labels.size(), kPhotos);
        allFilled = true;
        for (int i = 0; i < kPhotos; ++i) {
            if (!seen[i].isEmpty()) {
                EXPECT_EQ(labels[i], seen[i]) << "label " << i << " changed";
            }
            if (labels[i].isEmpty())
                allFilled = false;
            else
                seen[i] = labels[i];
        }
        QThread::msleep(50);
    }
    ASSERT_TRUE(allFilled) << seen.join(", ").toStdString();
    EXPECT_LT(slowest, 3000) << "the window stopped answering";
    const QJsonArray cells = topGrid(*app, "collectionViewCompressImage").value("cells").toArray();
    for (const QJsonValue& cell : cells)
        EXPECT_EQ(cellText(cell.toObject(), "lblSize"), expected[cellImageSize(cell.toObject())]) << cell.toObject().value("index").toInt();

    // Scrolled to the end and back (tapping a photo does nothing on this screen), the same numbers.
    ASSERT_TRUE(app->select("collectionViewCompressImage", kPhotos - 1).value("ok").toBool());
    ASSERT_TRUE(app->select("collectionViewCompressImage", 0).value("ok").toBool());
    EXPECT_EQ(sizeLabels(app->state()), seen);

    // Done: the ring counts photos done, in twelfths, never going back.
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    std::vector<double> progress;
    slowest = 0;
    clock.restart();
    QJsonObject state;
    while (clock.elapsed() < 120000) {
        state = timedState(*app, &slowest);
        const QJsonObject hud = state.value("hud").toObject();
        if (hud.value("visible").toBool()) {
            EXPECT_EQ(hud.value("text").toString(), "Compressing Images...");
            if (hud.contains("progress"))
                progress.push_back(hud.value("progress").toDouble());
        }
        if (state.value("top").toObject().value("class").toString() == "CompressImagesPreview")
            break;
        QThread::msleep(50);
    }
    ASSERT_EQ(state.value("top").toObject().value("class").toString(), "CompressImagesPreview") << QJsonDocument(state).toJson().toStdString();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (double p : progress)
        EXPECT_NEAR(p * kPhotos, std::round(p * kPhotos), 1e-9) << p;
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 1; }))
        << "no count between none and all over " << progress.size() << " samples";
    EXPECT_LT(slowest, 3000);
}

TEST(PhotoProgress, LargeResizeRunsBehindTheOverlayWhileTheWindowAnswers)
{
    const PhotoLibrary library({{"big", QSize(4000, 3000), {}}});
    const auto app = startApp(library);
    ASSERT_TRUE(app->tap("btnPhotoResize").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("SelectImageToResize"));
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->select("collectionViewSelectImageToResize", 0).value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("ResizeImageScreen"));
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->type("tfImageWIdth", "8000").value("ok").toBool());
    ASSERT_EQ(outletText(*app, "tfImageheight"), "6000");

    ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
    qint64 slowest = 0;
    int coveredSamples = 0;
    QElapsedTimer clock;
    clock.start();
    QJsonObject state;
    while (clock.elapsed() < 180000) {
        state = timedState(*app, &slowest);
        const QString top = state.value("top").toObject().value("class").toString();
        if (top == "ResizeImagePreviewScreen")
            break;
        EXPECT_EQ(top, "ResizeImageScreen");
        if (state.value("hud").toObject().value("visible").toBool()) {
            ++coveredSamples;
            // Touches stay blocked while the photo is drawn.
            EXPECT_EQ(app->tap("btnBack").value("error").toString(), "blocked");
        }
        QThread::msleep(50);
    }
    ASSERT_EQ(state.value("top").toObject().value("class").toString(), "ResizeImagePreviewScreen") << QJsonDocument(state).toJson().toStdString();
    EXPECT_GT(coveredSamples, 0) << "the overlay never covered the drawing";
    EXPECT_FALSE(state.value("hud").toObject().value("visible").toBool());
    EXPECT_EQ(outletText(*app, "lblImageSize"), "8000 X 6000");
    EXPECT_LT(slowest, 3000) << "the window stopped answering";
}
