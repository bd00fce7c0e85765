/*
 * Gives a screen a white, styleable root widget that can take keyboard focus away from its
 * descendants and run pending layouts at once.
 */
#include "UIView.h"

#include <QApplication>
#include <QLayout>

UIView::UIView(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground, true); // layouts may style their root's background
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

bool UIView::endEditing(bool /*force*/)
{
    QWidget* focused = QApplication::focusWidget();
    // Focus held outside this view is left alone.
    if (!focused || (focused != this && !isAncestorOf(focused)))
        return false;
    focused->clearFocus();
    return true;
}

void UIView::layoutIfNeeded()
{
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    // The outer layout runs first, so nested layouts work with the sizes it has just set.
    if (layout())
        layout()->activate();
    for (QWidget* child : widgets)
        if (child->layout())
            child->layout()->activate();
}
