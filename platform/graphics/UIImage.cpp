#include "UIImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

UIImagePtr UIImage::imageNamed(const QString& name)
{
    for (const char* ext : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(ext);
        if (!QFile::exists(path))
            continue;
        QImageReader reader(path);
        QImage image = reader.read();
        if (image.isNull())
            continue;
        auto result = std::make_shared<UIImage>();
        result->m_size = image.size();
        result->m_pixels = image;
        result->m_name = name;
        return result;
    }
    return nullptr;
}

UIImagePtr UIImage::imageWithQImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    auto result = std::make_shared<UIImage>();
    result->m_size = image.size();
    result->m_pixels = image;
    return result;
}

UIImagePtr UIImage::imageWithData(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid())
        return nullptr;
    QSize upright = raw;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        upright.transpose();
    return imageWithDecoder(upright, [data] {
        QBuffer in;
        in.setData(data);
        QImageReader r(&in);
        r.setAutoTransform(true);
        return r.read();
    }, data);
}

UIImagePtr UIImage::emptyImage()
{
    return std::make_shared<UIImage>();
}

UIImagePtr UIImage::imageWithDecoder(QSizeF size, Decoder decoder, QByteArray sourceData)
{
    auto result = std::make_shared<UIImage>();
    result->m_size = size;
    result->m_decoder = std::move(decoder);
    result->m_data = std::move(sourceData);
    return result;
}

QImage UIImage::qImage() const
{
    if (!m_pixels.isNull() || !m_decoder)
        return m_pixels;
    return m_decoder();
}
