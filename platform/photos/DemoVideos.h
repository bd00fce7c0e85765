// The videos of the demo library (see DemoLibrary.h), encoded with AVAssetWriter. Internal to
// platform/photos. Thread: any; blocks until every video is written.
#pragma once

#include <QString>
#include <QStringList>

namespace DemoVideos {

struct Result {
    QStringList written;
    QStringList problems;
};

// Writes the demo videos that are not in `folder` yet.
Result write(const QString& folder);

} // namespace DemoVideos
