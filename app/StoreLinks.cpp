/*
 * Parses the bundled JSON on the first lookup and answers later ones from that same object.
 */
#include "StoreLinks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QJsonObject& links()
{
    static const QJsonObject object = [] {
        QFile file(QStringLiteral(":/StoreLinks.json"));
        // A failed open or malformed JSON yields an empty object, kept for the process without a
        // retry.
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return object;
}

} // namespace

namespace StoreLinks {

QString appStoreURL()
{
    return links().value("appStoreURL").toString();
}

QString appReviewURL()
{
    return links().value("appReviewURL").toString();
}

QString developerPageURL()
{
    return links().value("developerPageURL").toString();
}

} // namespace StoreLinks
