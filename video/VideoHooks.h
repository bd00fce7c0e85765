// The video layer's connections to the rest of the application, installed once at start-up
// (registerVideoClasses calls installVideoHooks on the main thread):
// - the transcoder's message to the user ("Video has no sound.Please select another video")
//   is shown as the progress overlay's info text, on the main queue;
// - the automation interface sees the player overlay on screen ({"url": "file:///…",
//   "playing": true|false, "position": seconds}) and can close it.
#pragma once

void installVideoHooks();
