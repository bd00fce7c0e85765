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
// items as buttons named by their actions. The title is centred on the bar when it fits there
// between the buttons; otherwise it moves into the free space between them, and a title longer
// than that space is cut at its end with "…" (never mid-glyph). Main thread only.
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
    // The item's whole title; shownTitle() is the text drawn (elided when it has no room).
    QString title() const;
    QString shownTitle() const;

    // Where a title goes on a bar `barWidth` wide whose buttons leave [freeLeft, freeRight)
    // free: the text to draw (the title, or it elided with "…") and the label's x and width.
    struct TitlePlacement {
        QString text;
        int x = 0;
        int width = 0;
    };
    static TitlePlacement placeTitle(const QString& title, const QFont& font, int barWidth, int freeLeft, int freeRight);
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
    QString m_fullTitle;
    QPointer<QToolButton> m_left;
    QPointer<QToolButton> m_right;
    QMetaObject::Connection m_itemConnection;
};
