// Reads what a movie file holds (one ffprobe run per file) and its top-level boxes, for checks.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

struct MovieProbe {
    struct Packet {
        double pts = 0;
        bool key = false;
        long long size = 0;
    };

    explicit MovieProbe(const QString& path);

    // The first stream of a kind ("video", "audio"); empty when there is none.
    QJsonObject stream(const QString& kind) const;
    // Packets of the first stream of a kind, sorted by presentation time.
    std::vector<Packet> packets(const QString& kind) const;
    // The rotation ffprobe reports for the video track's matrix (0 when none).
    double rotation() const;
    // Top-level box types in file order ("ftyp", "moov", "mdat", ...).
    QStringList topLevelBoxes() const;

private:
    QString m_path;
    QJsonObject m_json;
};
