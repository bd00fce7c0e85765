/*
 * Turns the item list of a run into output text: a JSON document, the planned input and output
 * pairs, or a sentence of counts. Each function only reads the items it is given and returns the
 * whole text, leaving the writing to its caller. Unknown values follow one convention in the JSON:
 * a negative size and an empty output or reason become null.
 */
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Report {

namespace {

QJsonValue bytesValue(qint64 bytes)
{
    // The size is stored as a double, exact for whole numbers up to 2^53; zero is a real size and
    // stays 0.
    return bytes >= 0 ? QJsonValue(double(bytes)) : QJsonValue(QJsonValue::Null);
}

QJsonValue textValue(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QByteArray json(Cli::Command command, bool dryRun, const std::vector<Batch::Item>& items)
{
    QJsonArray files;
    for (const Batch::Item& item : items) {
        // QJsonObject sorts its keys, so the document lists them alphabetically, not in the order
        // written here.
        files.append(QJsonObject {
            {QStringLiteral("input"), item.input},
            {QStringLiteral("output"), textValue(item.output)},
            {QStringLiteral("bytesBefore"), bytesValue(item.bytesBefore)},
            {QStringLiteral("bytesAfter"), bytesValue(item.bytesAfter)},
            {QStringLiteral("status"), Batch::statusName(item.status)},
            {QStringLiteral("reason"), textValue(item.reason)},
        });
    }
    const QJsonObject root {
        {QStringLiteral("command"), Cli::commandName(command)},
        {QStringLiteral("dryRun"), dryRun},
        {QStringLiteral("files"), files},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray dryRunLines(const std::vector<Batch::Item>& items)
{
    QByteArray lines;
    for (const Batch::Item& item : items)
        if (item.pending())
            lines += (item.input + QStringLiteral(" -> ") + item.output + QLatin1Char('\n')).toUtf8();
    return lines;
}

QString summary(Cli::Command command, const std::vector<Batch::Item>& items)
{
    int done = 0, kept = 0, skipped = 0, failed = 0;
    for (const Batch::Item& item : items) {
        // A true comparison adds 1. An item in any other state raises none of these counts yet is
        // part of the total.
        done += item.status == Batch::Status::Done;
        kept += item.status == Batch::Status::Kept;
        skipped += item.status == Batch::Status::Skipped;
        failed += item.status == Batch::Status::Failed;
    }
    const bool photos = command == Cli::Command::CompressPhotos || command == Cli::Command::ResizePhoto;
    const bool compress = command == Cli::Command::CompressPhotos || command == Cli::Command::CompressVideo;
    QString text = QStringLiteral("%1 of %2 %3 %4").arg(done).arg(items.size())
                       .arg(photos ? QStringLiteral("photos") : QStringLiteral("videos"),
                            compress ? QStringLiteral("compressed") : QStringLiteral("resized"));
    // Groups with a count of zero are left out: 3 done and 1 failed of 4 compressed photos give "3
    // of 4 photos compressed; 1 failed".
    QStringList rest;
    if (kept > 0)
        rest << QStringLiteral("%1 kept as they were (the result was not smaller)").arg(kept);
    if (skipped > 0)
        rest << QStringLiteral("%1 skipped").arg(skipped);
    if (failed > 0)
        rest << QStringLiteral("%1 failed").arg(failed);
    if (!rest.isEmpty())
        text += QStringLiteral("; ") + rest.join(QStringLiteral(", "));
    return text;
}

} // namespace Report
