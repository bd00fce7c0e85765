// End to end: compressing photos C, A, B (marked in that order), the preview's records and
// sizes, saving them one after another into the library, sharing them, going home; and the
// count of failed saves when the library refuses them.
#include "PhotoLibraryFixture.h"

#include "photo/PhotoSizeTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Oldest first: the picker shows C, B, A.
std::vector<TestPhoto> threePhotos()
{
    return {{"A", QSize(800, 600), {}}, {"B", QSize(600, 800), {}}, {"C", QSize(700, 700), {}}};
}

// From the home screen to CompressImageScreen with `names` marked in that order.
void openCompressionWith(TessarinDriver& app, const PhotoLibrary& library, const QStringList& names)
{
    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SelectImagesToCompress"));
    ASSERT_TRUE(app.waitForIdle());
    // Find each photo's grid position by its thumbnail's shape (300 x 300 fit).
    const QJsonArray cells = topGrid(app, "collectionViewSelectImages").value("cells").toArray();
    ASSERT_EQ(cells.size(), qsizetype(library.photos().size()));
    for (const QString& name : names) {
        const QSize size = library.photo(name).size.scaled(300, 300, Qt::KeepAspectRatio);
        int item = -1;
        for (const QJsonValue& cell : cells)
            if (cellImageSize(cell.toObject()) == size)
                item = cell.toObject().value("index").toInt();
        ASSERT_GE(item, 0) << name.toStdString();
        ASSERT_TRUE(app.select("collectionViewSelectImages", item).value("ok").toBool());
    }
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImageScreen"));
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}));
    // The size labels fill in as their encodings finish.
    ASSERT_TRUE(app.waitForIdle());
}

void compressAndOpenPreview(TessarinDriver& app)
{
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImagesPreview"));
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}));
}

// Saves and reports alternate strictly: save i, report i, save i + 1, …
void expectSavesOneAfterAnother(const QJsonObject& state, int count)
{
    std::vector<std::pair<QString, int>> sequence;
    for (const QJsonValue& value : state.value("events").toArray()) {
        const QJsonObject event = value.toObject();
        const QString name = event.value("event").toString();
        if (name == "imageSave" || name == "imageSaved")
            sequence.emplace_back(name, event.value("index").toInt());
    }
    ASSERT_EQ(sequence.size(), size_t(2 * count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(sequence[size_t(2 * i)], std::make_pair(QString("imageSave"), i));
        EXPECT_EQ(sequence[size_t(2 * i + 1)], std::make_pair(QString("imageSaved"), i));
    }
}

TEST(CompressPhotos, ThreePhotosInMarkingOrderSavedSharedAndHome)
{
    const PhotoLibrary library(threePhotos());
    const auto app = startApp(library);
    const QStringList order {"C", "A", "B"};
    openCompressionWith(*app, library, order);

    // The tool: the photos in marking order, each with the size of a full-quality encoding.
    const QJsonObject top = app->top();
    EXPECT_EQ(top.value("rightButton").toObject().value("tint").toString(), "#0000ff");
    QJsonObject grid = topGrid(*app, "collectionViewCompressImage");
    ASSERT_EQ(grid.value("count").toInt(), 3);
    QJsonArray cells = grid.value("cells").toArray();
    ASSERT_EQ(cells.size(), 3);
    const double side = (grid.value("width").toDouble() - 48) / 3;
    EXPECT_EQ(grid.value("itemSize").toArray(), QJsonArray({side, side}));
    for (int i = 0; i < 3; ++i) {
        const TestPhoto& photo = library.photo(order[i]);
        EXPECT_EQ(cellImageSize(cells[i].toObject()), photo.size) << i;
        EXPECT_EQ(cellText(cells[i].toObject(), "lblSize"), wholeSizeText(jpegLength(photo.path, 1.0))) << i;
    }

    // The preview: three records in the same order, sized as quality-0.25 JPEGs.
    compressAndOpenPreview(*app);
    std::vector<qint64> quarterLengths;
    for (const QString& name : order)
        quarterLengths.push_back(jpegLength(library.photo(name).path, 0.25));
    grid = topGrid(*app, "collectionviewCompressImagePreview");
    ASSERT_EQ(grid.value("count").toInt(), 3);
    cells = grid.value("cells").toArray();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cellImageSize(cells[i].toObject()), library.photo(order[i]).size) << i;
        EXPECT_EQ(cellText(cells[i].toObject(), "lblSize"), fractionalSizeText(quarterLengths[size_t(i)])) << i;
    }
    // Tapping a photo does nothing.
    ASSERT_TRUE(app->select("collectionviewCompressImagePreview", 1).value("ok").toBool());
    EXPECT_EQ(app->top().value("class").toString(), "CompressImagesPreview");
    EXPECT_TRUE(app->state().value("alert").isNull());

    // Save: three new photos, in order, each the very quality-0.25 JPEG; the overlay goes.
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}));
    ASSERT_TRUE(app->waitForIdle());
    QJsonObject state = app->state();
    EXPECT_FALSE(state.value("hud").toObject().value("visible").toBool());
    expectSavesOneAfterAnother(state, 3);
    const QJsonArray saved = savedPhotos(*app);
    ASSERT_EQ(saved.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject asset = saved[i].toObject();
        const QString path = asset.value("path").toString();
        EXPECT_EQ(QSize(asset.value("pixelWidth").toInt(), asset.value("pixelHeight").toInt()), library.photo(order[i]).size) << i;
        EXPECT_EQ(QFileInfo(path).size(), quarterLengths[size_t(i)]) << i;
        EXPECT_EQ(firstLuminanceQuantizer(path), 32) << "not a libjpeg quality-25 table: " << path.toStdString();
    }

    // Share: exactly three images, in grid order; saving them writes the compressed photos.
    ASSERT_TRUE(app->tap("btnShare").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"share", true}}));
    EXPECT_FALSE(app->state().value("hud").toObject().value("visible").toBool());
    const QJsonArray items = app->state().value("share").toObject().value("items").toArray();
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject item = items[i].toObject();
        EXPECT_EQ(item.value("kind").toString(), "image");
        EXPECT_EQ(QSize(item.value("width").toInt(), item.value("height").toInt()), library.photo(order[i]).size) << i;
    }
    const QString folder = QDir(app->sandbox()).filePath("shared");
    ASSERT_TRUE(app->share("save", folder).value("ok").toBool());
    ASSERT_TRUE(app->waitForIdle());
    QList<qint64> sharedLengths;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        sharedLengths << file.size();
    std::sort(sharedLengths.begin(), sharedLengths.end());
    QList<qint64> expectedLengths(quarterLengths.begin(), quarterLengths.end());
    std::sort(expectedLengths.begin(), expectedLengths.end());
    EXPECT_EQ(sharedLengths, expectedLengths);

    // Home: straight back to the home screen.
    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    QStringList stack;
    for (const QJsonValue& name : app->state().value("stack").toArray())
        stack << name.toString();
    EXPECT_EQ(stack, QStringList({"ViewController", "HomeScreen"}));
}

TEST(CompressPhotos, FailedSavesAreCountedOnTheOverlay)
{
    const PhotoLibrary library(threePhotos());
    library.blockSaving();
    const auto app = startApp(library);
    openCompressionWith(*app, library, {"A", "C"});
    compressAndOpenPreview(*app);
    ASSERT_EQ(topGrid(*app, "collectionviewCompressImagePreview").value("count").toInt(), 2);

    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "2 of 2 photos could not be saved"}}));
    const QJsonObject state = app->state();
    EXPECT_EQ(state.value("hud").toObject().value("kind").toString(), "error");
    expectSavesOneAfterAnother(state, 2);
    EXPECT_TRUE(savedPhotos(*app).isEmpty());
    // The error text goes by itself and the screen is usable again.
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 15));
    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    EXPECT_TRUE(app->waitForTop("HomeScreen"));
}

} // namespace
