// End to end: the compression screen's work on large photos — placeholders and then pictures in
// the grid without ever waiting for a full-size decode, a preview that slides in with every
// picture ready, and Cancel on the overlay: the run's photos are dropped, the screen stays as it
// was, and Done starts over.
#include "PhotoLibraryFixture.h"

#include "photo/PhotoSizeTexts.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

namespace {

constexpr int kPhotos = 12;

std::vector<TestPhoto> largePhotos()
{
    std::vector<TestPhoto> photos;
    for (int i = 0; i < kPhotos; ++i)
        photos.push_back({QStringLiteral("L%1").arg(i, 2, 10, QChar('0')), QSize(4000 + 8 * i, 3000), {}});
    return photos;
}

void openScreenWithAll(TessarinDriver& app)
{
    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SelectImagesToCompress"));
    ASSERT_TRUE(app.waitForIdle());
    for (int item = 0; item < kPhotos; ++item)
        ASSERT_TRUE(app.select("collectionViewSelectImages", item).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImageScreen", 60));
}

// Every cell of the grid shows a picture that draws at once: the placeholder or a photo with
// its preview, never a photo that must be decoded first.
void expectEveryCellDrawsAtOnce(const QJsonObject& grid, bool photosOnly)
{
    const QJsonArray cells = grid.value("cells").toArray();
    ASSERT_EQ(cells.size(), kPhotos);
    for (const QJsonValue& value : cells) {
        const QJsonObject image = value.toObject().value("ivImage").toObject();
        const int index = value.toObject().value("index").toInt();
        ASSERT_FALSE(image.isEmpty()) << "cell " << index << " is blank";
        EXPECT_FALSE(image.value("decoding").toBool()) << "cell " << index << " waits for a decode";
        if (photosOnly) {
            EXPECT_TRUE(image.value("image").toObject().value("name").isNull()) << "cell " << index;
        }
    }
}

QStringList sizeLabels(const QJsonObject& grid)
{
    QStringList labels;
    for (const QJsonValue& cell : grid.value("cells").toArray())
        labels << cellText(cell.toObject(), "lblSize");
    return labels;
}

// Taps Done and waits for the preview, checking its grid the moment it is on top.
QJsonObject compressUntilPreview(TessarinDriver& app)
{
    EXPECT_TRUE(app.tap("btnDone").value("ok").toBool());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const QJsonObject state = app.state();
        if (state.value("top").toObject().value("class").toString() == "CompressImagesPreview")
            return state.value("top").toObject().value("outlets").toObject().value("collectionviewCompressImagePreview").toObject();
        QThread::msleep(20);
    }
    ADD_FAILURE() << "no preview";
    return {};
}

} // namespace

TEST(CompressPhotosWork, PlaceholdersAtOnceThenPicturesAndThePreviewSlidesInWhole)
{
    const PhotoLibrary library(largePhotos());
    const auto app = startApp(library);
    openScreenWithAll(*app);

    // At once: a picture in every cell, none waiting for a full-size decode.
    expectEveryCellDrawsAtOnce(topGrid(*app, "collectionViewCompressImage"), false);

    // Then every photo and every size.
    ASSERT_TRUE(app->waitForIdle(120));
    const QJsonObject grid = topGrid(*app, "collectionViewCompressImage");
    expectEveryCellDrawsAtOnce(grid, true);
    for (const QJsonValue& cell : grid.value("cells").toArray())
        EXPECT_FALSE(cellText(cell.toObject(), "lblSize").isEmpty()) << cell.toObject().value("index").toInt();

    // The preview's pictures are ready the moment it slides in.
    const QJsonObject preview = compressUntilPreview(*app);
    ASSERT_EQ(preview.value("count").toInt(), kPhotos);
    expectEveryCellDrawsAtOnce(preview, true);
}

TEST(CompressPhotosWork, CancelDropsTheRunKeepsTheScreenAndDoneStartsOver)
{
    const PhotoLibrary library(largePhotos());
    const auto app = startApp(library);
    openScreenWithAll(*app);
    ASSERT_TRUE(app->waitForIdle(120));
    const QStringList labels = sizeLabels(topGrid(*app, "collectionViewCompressImage"));

    // Done offers Cancel beside the ring; cancel once the first photos are done.
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    QJsonObject hud = app->state().value("hud").toObject();
    EXPECT_EQ(hud.value("text").toString(), "Compressing Images...");
    EXPECT_TRUE(hud.value("cancellable").toBool());
    QElapsedTimer clock;
    clock.start();
    while (hud.value("progress").toDouble() <= 0 && clock.elapsed() < 60000) {
        QThread::msleep(10);
        hud = app->state().value("hud").toObject();
    }
    ASSERT_GT(hud.value("progress").toDouble(), 0) << QJsonDocument(hud).toJson().toStdString();
    ASSERT_LT(hud.value("progress").toDouble(), 1) << "the run ended before it could be cancelled";
    ASSERT_TRUE(app->send({{"cmd", "hud"}, {"action", "cancel"}}).value("ok").toBool());

    // The overlay goes, the screen stays as it was, and the cancelled run never moves on.
    EXPECT_FALSE(app->state().value("hud").toObject().value("visible").toBool());
    ASSERT_TRUE(app->waitForIdle(60));
    const QJsonObject state = app->state();
    EXPECT_EQ(state.value("top").toObject().value("class").toString(), "CompressImageScreen");
    EXPECT_FALSE(state.value("hud").toObject().value("visible").toBool());
    EXPECT_EQ(sizeLabels(topGrid(*app, "collectionViewCompressImage")), labels);

    // Done again runs every photo afresh.
    const QJsonObject preview = compressUntilPreview(*app);
    ASSERT_EQ(preview.value("count").toInt(), kPhotos);
    ASSERT_TRUE(app->waitForIdle(60));
    std::map<QString, int> expected;   // each size as often as it is expected
    for (const TestPhoto& photo : library.photos())
        ++expected[fractionalSizeText(jpegLength(photo.path, 0.25))];
    std::map<QString, int> shown;
    for (const QJsonValue& cell : topGrid(*app, "collectionviewCompressImagePreview").value("cells").toArray())
        ++shown[cellText(cell.toObject(), "lblSize")];
    EXPECT_EQ(shown, expected);
}
