// OpenChoices: which tools are offered for files opened from the desktop (the command line,
// "Open With", a drop on the window), by what they hold. Any thread; no Qt application needed.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

enum class OpenTool { CompressPhotos, ResizePhoto, CompressVideo, ResizeVideo };

struct OpenOffer {
    QString title;               // the alert's title
    QString message;             // what will be worked on and what is left out, or why nothing can be
    std::vector<OpenTool> tools; // the buttons, in order (Cancel follows them); empty: nothing to open
};

// Photos go to Compress Photos, and one photo also to Resize Photo; without photos, the first
// video goes to Compress Video or Resize Video (one video at a time). `firstName` is the file
// name of the first photo (or video) offered; `unreadable` counts the files left out.
OpenOffer offerFor(std::size_t photos, std::size_t videos, const QString& firstName, std::size_t unreadable);

// The button title of a tool: "Compress Photos", "Resize Photo", "Compress Video", "Resize Video".
QString openToolTitle(OpenTool tool);
