// UINavigationBar and its appearance.
//
// The look of every navigation bar comes from the appearance proxy,
// UINavigationBar::appearance(), set once at start-up:
//     UINavigationBarAppearance look;
//     look.configureWithOpaqueBackground();
//     look.setShadowColor(UIColor::clearColor());
//     look.setTitleTextAttributes({themeColor, font});
//     look.setBackgroundColor(barBackgroundColor);
//     UINavigationBar::appearance().setStandardAppearance(look);
//     UINavigationBar::appearance().setScrollEdgeAppearance(look);
//     UINavigationBar::appearance().setTintColor(themeColor);
// Bars read the proxy whenever they draw. The scroll-edge appearance is drawn while the screen
// shows no scrolled content; this desktop bar never has content beneath it, so it always draws
// the scroll-edge appearance when one is set, else the standard one.
//
// The bar shows the top screen's navigationItem: its title and its left and right bar button
// items as buttons named by their actions. Main thread only.
#pragma once

#include "UIBarButtonItem.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

struct NSTitleTextAttributes {
    std::optional<QColor> foregroundColor; // NSForegroundColorAttributeName
    std::optional<QFont> font;             // NSFontAttributeName
};

class UINavigationBarAppearance {
public:
    UINavigationBarAppearance() { configureWithDefaultBackground(); }
    void configureWithDefaultBackground();
    void configureWithOpaqueBackground();
    void setShadowColor(const QColor& color) { m_shadowColor = color; }
    void setTitleTextAttributes(const NSTitleTextAttributes& attributes) { m_titleAttributes = attributes; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }

    QColor shadowColor() const { return m_shadowColor; }
    NSTitleTextAttributes titleTextAttributes() const { return m_titleAttributes; }
    QColor backgroundColor() const { return m_backgroundColor; }
    // The title font in force: the attribute's font, else the default 17-point bold sans.
    QFont titleFont() const;
    QColor titleColor() const;

private:
    QColor m_shadowColor;
    QColor m_backgroundColor;
    NSTitleTextAttributes m_titleAttributes;
};

class UINavigationBarAppearanceProxy {
public:
    void setStandardAppearance(const UINavigationBarAppearance& appearance) { m_standard = appearance; }
    void setScrollEdgeAppearance(const UINavigationBarAppearance& appearance) { m_scrollEdge = appearance; }
    void setTintColor(const QColor& color) { m_tint = color; }
    std::optional<UINavigationBarAppearance> standardAppearance() const { return m_standard; }
    std::optional<UINavigationBarAppearance> scrollEdgeAppearance() const { return m_scrollEdge; }
    std::optional<QColor> tintColor() const { return m_tint; }

private:
    std::optional<UINavigationBarAppearance> m_standard;
    std::optional<UINavigationBarAppearance> m_scrollEdge;
    std::optional<QColor> m_tint;
};

class UINavigationBar : public QWidget {
    Q_OBJECT
public:
    static UINavigationBarAppearanceProxy& appearance();
    static constexpr int kHeight = 44;

    explicit UINavigationBar(QWidget* parent = nullptr);

    // Shows this item (null: an empty bar). The bar follows the item's later changes.
    void setItem(UINavigationItem* item);
    UINavigationItem* item() const { return m_item; }

    // The appearance the bar draws with now.
    UINavigationBarAppearance currentAppearance() const;
    QColor tintColor() const;
    QString title() const;
    // The effective tint of an item's button.
    QColor tintFor(const UIBarButtonItemPtr& item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeButtons();
    QToolButton* makeButton(const UIBarButtonItemPtr& item);

    QPointer<UINavigationItem> m_item;
    QLabel* m_title = nullptr;
    QPointer<QToolButton> m_left;
    QPointer<QToolButton> m_right;
    QMetaObject::Connection m_itemConnection;
};
