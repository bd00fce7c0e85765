// UIToolbar: a row of bar button items (flexible spaces stretch). Used as the keyboard toolbar
// (a text field's inputAccessoryView). Each button's object name is its item's action, so the
// automation interface taps it by action ("doneButtonAction"). Main thread only.
#pragma once

#include "UIBarButtonItem.h"
#include "UIKitTypes.h"

#include <QWidget>
#include <vector>

enum UIBarStyle { UIBarStyleDefault = 0 };

class UIToolbar : public QWidget {
    Q_OBJECT
public:
    // `initWithFrame:`; the frame's size is kept, its origin is where the bar is placed later.
    explicit UIToolbar(const QRectF& frame = QRectF(0, 0, 390, 50), QWidget* parent = nullptr);

    void setBarStyle(UIBarStyle style) { m_style = style; }
    UIBarStyle barStyle() const { return m_style; }
    void setItems(std::vector<UIBarButtonItemPtr> items);
    const std::vector<UIBarButtonItemPtr>& items() const { return m_items; }
    // Keeps the width, sets the standard toolbar height.
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    UIBarStyle m_style = UIBarStyleDefault;
    std::vector<UIBarButtonItemPtr> m_items;
};
