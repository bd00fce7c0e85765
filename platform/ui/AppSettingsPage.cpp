/*
 * Builds a page with a fixed header and a list drawn from the choices registered with
 * UIApplication. loadView makes the frame once, and rebuild fills the list, first from loadView
 * and again after each click on an option. The page keeps no copy of the selection: it asks each
 * choice for its current value whenever it rebuilds, so the checked button shows what the choice
 * reports.
 */
#include "AppSettingsPage.h"

#include "OverlayView.h"
#include "UIApplication.h"
#include "UIFont.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

void AppSettingsPage::btnCloseSettings()
{
    dismissViewControllerAnimated(true);
}

void AppSettingsPage::loadView()
{
    auto* root = new OverlayView(0.0);
    root->setAutoFillBackground(true);
    root->setStyleSheet(QStringLiteral("background: #f2f2f7;"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(root);
    header->setFixedHeight(44);
    header->setStyleSheet(QStringLiteral("background: #f8f8f8; border-bottom: 1px solid #d0d0d0;"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    auto* heading = new QLabel(tr("Settings"), header);
    heading->setFont(UIFont::boldSystemFontOfSize(17));
    heading->setStyleSheet(QStringLiteral("border: none;"));
    auto* done = new QPushButton(tr("Done"), header);
    done->setObjectName(QStringLiteral("btnCloseSettings"));
    done->setFlat(true);
    done->setFont(UIFont::boldSystemFontOfSize(17));
    done->setStyleSheet(QStringLiteral("color: #007aff; border: none;"));
    headerRow->addWidget(heading);
    headerRow->addStretch(1);
    headerRow->addWidget(done);
    column->addWidget(header);

    m_list = new QWidget(root);
    auto* listColumn = new QVBoxLayout(m_list);
    listColumn->setContentsMargins(16, 16, 16, 16);
    listColumn->setSpacing(6);
    column->addWidget(m_list, 1);
    setView(root);
    // Must come after m_list has its layout, which rebuild uses without checking.
    rebuild();
}

// Empties the list and fills it again from the registered choices. The cast relies on loadView
// having given m_list a QVBoxLayout.
void AppSettingsPage::rebuild()
{
    auto* listColumn = static_cast<QVBoxLayout*>(m_list->layout());
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The stretch at the end has no widget and only its item is deleted.
    while (QLayoutItem* old = listColumn->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            // The rebuild may be running inside the clicked signal of one of these buttons, so
            // deletion waits for the event loop. Until then the widget is still a child of m_list,
            // and hiding it keeps it from showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete old;
    }
    const auto& choices = UIApplication::settingsChoices();
    if (choices.empty()) {
        auto* none = new QLabel(tr("Tessarin has no settings yet."), m_list);
        listColumn->addWidget(none);
    }
    for (const AppSettingsChoice& choice : choices) {
        auto* title = new QLabel(choice.title.toUpper(), m_list);
        title->setFont(UIFont::systemFontOfSize(13));
        title->setStyleSheet(QStringLiteral("color: #6d6d72; margin-top: 12px;"));
        listColumn->addWidget(title);
        // A choice without a current callback gives an empty string, which checks no option unless
        // one has an empty value.
        const QString current = choice.current ? choice.current() : QString();
        for (const auto& [value, label] : choice.options) {
            auto* option = new QPushButton(label, m_list);
            option->setObjectName(choice.key + "." + value);
            option->setCheckable(true);
            option->setChecked(value == current);
            option->setFont(UIFont::systemFontOfSize(17));
            option->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px; background: white; border: none; color: black; }"
                                                 "QPushButton:checked { font-weight: bold; color: #007aff; }"));
            // The handler keeps its own copies and finds the entry by key when clicked, so it
            // holds no reference into the list of choices.
            const QString key = choice.key;
            const QString chosen = value;
            connect(option, &QPushButton::clicked, this, [this, key, chosen] {
                // The loop does not stop at the first match: entries sharing a key are all told
                // the value, and one without a choose callback is skipped.
                for (const AppSettingsChoice& entry : UIApplication::settingsChoices())
                    if (entry.key == key && entry.choose)
                        entry.choose(chosen);
                // Qt has already toggled the clicked button, so a click on the checked option
                // would leave it unchecked; rebuilding sets the marks from the choices again.
                rebuild();
            });
            listColumn->addWidget(option);
        }
        if (!choice.footer.isEmpty()) {
            auto* footer = new QLabel(choice.footer, m_list);
            footer->setWordWrap(true);
            footer->setFont(UIFont::systemFontOfSize(13));
            footer->setStyleSheet(QStringLiteral("color: #6d6d72;"));
            listColumn->addWidget(footer);
        }
    }
    // Takes up the spare height so that the groups stay together at the top.
    listColumn->addStretch(1);
}
