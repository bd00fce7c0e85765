// UIView: the root widget of a screen (a view controller's `view`), with the two UIKit
// operations the screens call on it. Main thread only.
#pragma once

#include "UIKitTypes.h"

#include <QWidget>

class UIView : public QWidget {
    Q_OBJECT
public:
    explicit UIView(QWidget* parent = nullptr);

    // Ends editing of any text field inside this view: the focused field loses focus, which
    // closes its keyboard toolbar. `force` is accepted for fidelity; no field refuses here.
    // Returns true when a field stopped editing.
    bool endEditing(bool force);
    // Lays out the view and its children now instead of at the next event-loop turn.
    void layoutIfNeeded();

    QRectF frame() const { return QRectF(geometry()); }
    QRectF bounds() const { return QRectF(rect()); }
};
