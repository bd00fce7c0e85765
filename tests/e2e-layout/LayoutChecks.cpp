#include "LayoutChecks.h"

#include <gtest/gtest.h>

#include <QJsonArray>

void expectTextsFit(TessarinDriver& app, const QString& where)
{
    const QJsonObject reply = app.send({{"cmd", "texts"}});
    ASSERT_TRUE(reply.value("ok").toBool()) << where.toStdString();
    const QJsonArray texts = reply.value("texts").toArray();
    EXPECT_FALSE(texts.isEmpty()) << where.toStdString() << ": no text on screen";
    for (const QJsonValue& value : texts) {
        const QJsonObject entry = value.toObject();
        const QJsonArray needed = entry.value("needed").toArray();
        const QJsonArray frame = entry.value("frame").toArray();
        const std::string what = (where + ": " + entry.value("path").toString() + " \"" + entry.value("shown").toString() + "\"").toStdString();
        // One pixel of slack for glyphs that reach past their advance.
        EXPECT_LE(needed[0].toInt(), frame[0].toInt() + 1) << what << " is wider than its frame";
        EXPECT_LE(needed[1].toInt(), frame[1].toInt() + 1) << what << " is taller than its frame";
        if (entry.value("shown").toString() != entry.value("text").toString()) {
            EXPECT_GT(entry.value("fullWidth").toInt(), entry.value("room").toInt()) << what << " is cut although it had room";
        }
    }
}

