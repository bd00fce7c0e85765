// LabelTruncation: labels cut a one-line text that is wider than they are at its end with "…",
// as the phone's labels do (never mid-glyph, never both ends). Word-wrapped and rich-text labels
// and labels showing a picture are left to Qt.
//
// install() (main thread, once; further calls do nothing) makes every QLabel of the application
// draw that way; the label's text() stays the whole text. shownText() gives what a label draws.
#pragma once

#include <QString>

class QFontMetrics;
class QLabel;

namespace LabelTruncation {

void install();
// The text `label` draws: its text, or that text cut to fit its width when it does not fit.
QString shownText(const QLabel& label);
// The width, in pixels, the label's text needs on one line (the widest line of a
// multi-line text).
int neededWidth(const QLabel& label, const QString& text);

// `text` for a word-wrapped box `width` pixels wide: every word (a run without white space) too
// wide for a line of its own, such as a long file name, cut in its middle with "…", so that its
// start and its end (number, extension) both show. Word wrapping alone would let it run past
// both edges of a centred box.
QString elideLongWords(const QString& text, const QFontMetrics& metrics, int width);

} // namespace LabelTruncation
