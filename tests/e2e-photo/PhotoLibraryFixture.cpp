/*
 * Builds photo folders for the end-to-end tests, starts the app on them and picks values out of
 * the JSON it reports. A PhotoLibrary writes its files while it is constructed, so it comes before
 * startApp, and it must outlive the driver because its temporary folder is deleted with it. The
 * readers walk nested JSON where a missing key yields an empty value, so a wrong outlet name shows
 * up only in the caller's comparison.
 */
#include "PhotoLibraryFixture.h"

#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// Nothing here is random: the same size and seed give the same picture, and the seed shifts hues
// and ellipse positions so that photos differ.
QImage drawn(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv((seed * 97) % 360, 160, 220));
    gradient.setColorAt(1, QColor(30, 40, 60));
    p.fillRect(image.rect(), gradient);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv((seed * 31 + i * 53) % 360, 200, 200));
        const int x = (i * 137 + seed * 11) % size.width(), y = (i * 71 + seed * 29) % size.height();
        p.drawEllipse(QPoint(x, y), 10 + i % 30, 8 + (i * 7) % 25);
    }
    return image;
}

} // namespace

PhotoLibrary::PhotoLibrary(std::vector<TestPhoto> photos)
    : m_photos(std::move(photos))
{
    const QDateTime first = QDateTime::fromString("2023-05-01T10:00:00", Qt::ISODate);
    for (size_t i = 0; i < m_photos.size(); ++i) {
        TestPhoto& photo = m_photos[i];
        photo.path = m_dir.filePath(photo.name + ".jpg");
        EXPECT_TRUE(drawn(photo.size, int(i) + 1).save(photo.path, "JPEG", 92)) << photo.path.toStdString();
        // ReadWrite keeps the JPEG just written, where WriteOnly alone would truncate it. The time
        // is set after saving because writing updates it; the third photo (i = 2) gets 12:00.
        QFile file(photo.path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(first.addSecs(3600 * qint64(i)), QFileDevice::FileModificationTime));
    }
}

const TestPhoto& PhotoLibrary::photo(const QString& name) const
{
    const auto it = std::find_if(m_photos.begin(), m_photos.end(), [&](const TestPhoto& p) { return p.name == name; });
    EXPECT_NE(it, m_photos.end()) << name.toStdString();
    return *it;
}

void PhotoLibrary::blockSaving() const
{
    // While a plain file holds this name, no folder of the same name can be created.
    QFile blocker(m_dir.filePath("Tessarin"));
    EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
}

std::unique_ptr<TessarinDriver> startApp(const PhotoLibrary& library)
{
    auto app = std::make_unique<TessarinDriver>(QStringList {"--photos-access", "authorized", "--library", library.path()});
    // EXPECT rather than ASSERT, since ASSERT needs a void function; the driver is returned even
    // when the wait fails.
    EXPECT_TRUE(app->waitForTop("HomeScreen"));
    EXPECT_TRUE(app->waitForIdle());
    return app;
}

qint64 jpegLength(const QString& path, double quality)
{
    // Decodes the file and encodes it again, so this is not the file's length on disk.
    return UIImageJPEGRepresentation(UIImage::imageWithContentsOfFile(path), quality).size();
}

int firstLuminanceQuantizer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    // Walk the markers up to the first DQT segment.
    qsizetype at = 2;
    // Starts past the two-byte SOI marker. Each segment is FF, a marker byte, then a big-endian
    // length.
    while (at + 4 < data.size() && uchar(data[at]) == 0xFF) {
        const uchar marker = uchar(data[at + 1]);
        const int length = (uchar(data[at + 2]) << 8) | uchar(data[at + 3]);
        if (marker == 0xDB) {
            const uchar precisionAndId = uchar(data[at + 4]);
            // Accepts only table 0 with 8-bit entries; if the first DQT segment opens with
            // another, the search ends here.
            if ((precisionAndId & 0x0F) != 0 || (precisionAndId >> 4) != 0)
                return -1;
            return uchar(data[at + 5]);
        }
        // The length counts its own two bytes but not the marker's: 00 10 is 16, so the walk
        // advances 18.
        at += 2 + length;
    }
    return -1;
}

QJsonObject topGrid(TessarinDriver& app, const QString& grid)
{
    return app.top().value("outlets").toObject().value(grid).toObject();
}

QSize cellImageSize(const QJsonObject& cell, const QString& outlet)
{
    const QJsonObject image = cell.value(outlet).toObject().value("image").toObject();
    return QSize(image.value("width").toInt(), image.value("height").toInt());
}

QString cellText(const QJsonObject& cell, const QString& outlet)
{
    return cell.value(outlet).toObject().value("text").toString();
}

QString outletText(TessarinDriver& app, const QString& outlet)
{
    return app.top().value("outlets").toObject().value(outlet).toObject().value("text").toString();
}

QJsonArray savedPhotos(TessarinDriver& app)
{
    std::vector<QJsonObject> saved;
    for (const QJsonValue& asset : app.library()) {
        const QJsonObject object = asset.toObject();
        if (object.value("path").toString().contains("/Tessarin/") && !object.value("trashed").toBool())
            saved.push_back(object);
    }
    // Dates compare as text; equal ones keep the library's order.
    std::stable_sort(saved.begin(), saved.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("creationDate").toVariant().toString() < b.value("creationDate").toVariant().toString();
    });
    QJsonArray result;
    for (const QJsonObject& object : saved)
        result.append(object);
    return result;
}

QJsonArray events(const QJsonObject& state, const QString& name)
{
    QJsonArray result;
    for (const QJsonValue& event : state.value("events").toArray())
        if (event.toObject().value("event").toString() == name)
            result.append(event);
    return result;
}
