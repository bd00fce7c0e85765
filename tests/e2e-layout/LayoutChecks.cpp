/*
 * Asks the app for the texts it shows and judges the numbers it reports, without measuring
 * anything itself. One check takes each text alone, the other compares the texts of a layer two by
 * two. Each fetches its own list, so let the app settle before calling.
 */
#include "LayoutChecks.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRect>

void expectTextsFit(TessarinDriver& app, const QString& where)
{
    const QJsonObject reply = app.send({{"cmd", "texts"}});
    ASSERT_TRUE(reply.value("ok").toBool()) << where.toStdString();
    const QJsonArray texts = reply.value("texts").toArray();
    // An empty list would pass the loop below unnoticed.
    EXPECT_FALSE(texts.isEmpty()) << where.toStdString() << ": no text on screen";
    for (const QJsonValue& value : texts) {
        const QJsonObject entry = value.toObject();
        const QJsonArray needed = entry.value("needed").toArray();
        const QJsonArray frame = entry.value("frame").toArray();
        const std::string what = (where + ": " + entry.value("path").toString() + " \"" + entry.value("shown").toString() + "\"").toStdString();
        // One pixel of slack for glyphs that reach past their advance.
        EXPECT_LE(needed[0].toInt(), frame[0].toInt() + 1) << what << " is wider than its frame";
        EXPECT_LE(needed[1].toInt(), frame[1].toInt() + 1) << what << " is taller than its frame";
        // A shown text that differs from the full one has been cut, which is right only if the
        // full width exceeds the room: 300 in 200 passes, 150 in 200 fails.
        if (entry.value("shown").toString() != entry.value("text").toString()) {
            EXPECT_GT(entry.value("fullWidth").toInt(), entry.value("room").toInt()) << what << " is cut although it had room";
        }
    }
}

// The layer is the first part of a text's path. An overlap of 40 by 1 pixels passes, 40 by 2
// fails, and separate texts give an empty rectangle, which passes.
void expectTextsApart(TessarinDriver& app, const QString& where)
{
    const QJsonArray texts = app.send({{"cmd", "texts"}}).value("texts").toArray();
    const auto rectOf = [](const QJsonObject& entry) {
        const QJsonArray r = entry.value("rect").toArray();
        return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
    };
    // Texts of one layer (the screens, an alert, a sheet) never cover each other; a layer
    // above another covers it on purpose.
    const auto layerOf = [](const QJsonObject& entry) { return entry.value("path").toString().section('/', 0, 0); };
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QJsonObject a = texts.at(i).toObject();
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QJsonObject b = texts.at(j).toObject();
            if (layerOf(a) != layerOf(b))
                continue;
            const QRect overlap = rectOf(a).intersected(rectOf(b));
            // A pixel of touching edges is not covering.
            EXPECT_TRUE(overlap.width() <= 1 || overlap.height() <= 1)
                << where.toStdString() << ": \"" << a.value("shown").toString().toStdString() << "\" (" << a.value("path").toString().toStdString()
                << ") and \"" << b.value("shown").toString().toStdString() << "\" (" << b.value("path").toString().toStdString() << ") overlap";
        }
    }
}

