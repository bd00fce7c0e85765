// ReservedLabelHeight: keeps a word-wrapped label as tall as `text` needs at the label's width,
// whatever it shows now — a message that comes and goes then never moves what is around it.
// Main thread only; the keeper belongs to the label.
#pragma once

class QLabel;
class QString;

namespace ReservedLabelHeight {

void reserve(QLabel* label, const QString& text);

} // namespace ReservedLabelHeight
