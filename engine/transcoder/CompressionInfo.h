// How the transcoder shows its one message to the user ("Video has no sound.Please select
// another video") without knowing the interface: the application installs a presenter at
// start-up, typically one that shows the progress overlay's info text.
//
//   setCompressionInfoPresenter([](const QString& text) { ProgressOverlay::showInfo(text); });
//
// The presenter is always called on the main queue. Without one, the message only goes to the
// console. Thread: install from any thread, before the first run.
#pragma once

#include <QString>
#include <functional>

using CompressionInfoPresenter = std::function<void(const QString& text)>;

void setCompressionInfoPresenter(CompressionInfoPresenter presenter);
// Shows `text` through the presenter on the main queue (asynchronously).
void presentCompressionInfo(const QString& text);
