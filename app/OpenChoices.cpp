/*
 * Decides from counts alone, without touching a file, what can be opened and how to word it.
 * Photos take precedence over videos; what the chosen branch does not cover is collected in
 * leftOut and ends the message. An empty tool list marks the refusal.
 */
#include "OpenChoices.h"

namespace {

QString count(std::size_t n, const char* one, const char* many)
{
    return n == 1 ? QStringLiteral("1 %1").arg(QLatin1String(one)) : QStringLiteral("%1 %2").arg(n).arg(QLatin1String(many));
}

} // namespace

QString openToolTitle(OpenTool tool)
{
    switch (tool) {
    case OpenTool::CompressPhotos:
        return QStringLiteral("Compress Photos");
    case OpenTool::ResizePhoto:
        return QStringLiteral("Resize Photo");
    case OpenTool::CompressVideo:
        return QStringLiteral("Compress Video");
    case OpenTool::ResizeVideo:
        return QStringLiteral("Resize Video");
    }
    // Reached only by a value outside the enum, as the switch covers each enumerator.
    return {};
}

OpenOffer offerFor(std::size_t photos, std::size_t videos, const QString& firstName, std::size_t unreadable)
{
    OpenOffer offer;
    QStringList leftOut;
    // Two photos, one video and one unreadable file give "Open 2 photos", Compress Photos alone,
    // and "Left out: 1 video, 1 file Tessarin cannot read."
    if (photos > 0) {
        offer.title = photos == 1 ? QStringLiteral("Open %1").arg(firstName) : QStringLiteral("Open %1").arg(count(photos, "photo", "photos"));
        offer.tools = {OpenTool::CompressPhotos};
        if (photos == 1)
            offer.tools.push_back(OpenTool::ResizePhoto);
        if (videos > 0)
            leftOut << count(videos, "video", "videos");
    } else if (videos > 0) {
        offer.title = QStringLiteral("Open %1").arg(firstName);
        offer.tools = {OpenTool::CompressVideo, OpenTool::ResizeVideo};
        // The first video is the one offered, so three videos leave out "2 other videos".
        if (videos > 1)
            leftOut << count(videos - 1, "other video", "other videos");
    }
    if (unreadable > 0)
        leftOut << count(unreadable, "file Tessarin cannot read", "files Tessarin cannot read");
    if (offer.tools.empty()) {
        offer.title = QStringLiteral("Cannot Open");
        offer.message = unreadable == 1 ? QStringLiteral("The file is not a photo or video Tessarin can read.")
                                        : QStringLiteral("None of the files is a photo or video Tessarin can read.");
        return offer;
    }
    offer.message = QStringLiteral("Choose a tool. The files stay where they are; results are saved as usual.");
    if (!leftOut.isEmpty())
        offer.message += QStringLiteral("\nLeft out: %1.").arg(leftOut.join(QStringLiteral(", ")));
    return offer;
}
