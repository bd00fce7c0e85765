// UIStoryboard: the scenes of the application, its initial screen and its segues, read from a
// JSON storyboard file in the resources (":/<name>.storyboard"):
//
// {
//   "initialViewController": {"class": "UINavigationController", "root": "ViewController"},
//   "scenes": [
//     {"id": "SelectImagesToCompress", "class": "SelectImagesToCompress",
//      "layout": "SelectImagesToCompress.ui", "title": "Select Photos",
//      "leftBarButton": {"action": "btnBack", "title": "Back"},
//      "rightBarButton": {"action": "btnDone", "title": "Done", "style": "done"},
//      "cells": [{"grid": "collectionViewSelectImages", "reuseIdentifier": "CollectionViewCellSelectImages",
//                 "class": "CollectionViewCell", "layout": "CollectionViewCellSelectImages.ui"}]}
//   ],
//   "segues": [{"identifier": "segue_start", "source": "ViewController", "destination": "HomeScreen"}]
// }
//
// Every segue is a push onto the source's navigation stack. Classes are created by registered
// name (ClassRegistry<UIViewController>, ClassRegistry<UICollectionViewCell>); layouts are Qt
// Designer .ui files compiled in and registered under their file name. Register with the
// macros below, in the class's own .cpp, then list the class in its folder's registration
// function (see app/Registration.h):
//
//     #include "ui_HomeScreen.h"
//     TESS_REGISTER_SCREEN(HomeScreen)      // class "HomeScreen" + layout "HomeScreen.ui"
//     TESS_REGISTER_CELL(CollectionViewCell) // a grid cell class
//     TESS_REGISTER_LAYOUT(CollectionViewCellSelectImages) // one more layout (a cell's)
//
// Main thread only.
#pragma once

#include "ClassRegistry.h"
#include "UIViewController.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UICollectionViewCell;

struct UIStoryboardBarButton {
    QString action;
    QString title;
    bool done = false; // "style": "done"
};

struct UIStoryboardCellPrototype {
    QString grid;            // outlet name of the collection view
    QString reuseIdentifier;
    QString className;
    QString layout;
};

struct UIStoryboardScene {
    QString id;
    QString className;
    QString layout;
    QString title;
    std::optional<UIStoryboardBarButton> leftBarButton;
    std::optional<UIStoryboardBarButton> rightBarButton;
    std::vector<UIStoryboardCellPrototype> cells;
};

struct UIStoryboardSegueInfo {
    QString identifier;
    QString source;
    QString destination;
};

class UIStoryboardSegue {
public:
    UIStoryboardSegue(QString identifier, UIViewController* source, UIViewControllerPtr destination)
        : m_identifier(std::move(identifier))
        , m_source(source)
        , m_destination(std::move(destination))
    {
    }
    QString identifier() const { return m_identifier; }
    UIViewController* sourceViewController() const { return m_source; }
    UIViewController* destinationViewController() const { return m_destination.get(); }
    // The destination as T, or null when it is of another class.
    template <class T>
    T* destination() const { return dynamic_cast<T*>(m_destination.get()); }

private:
    QString m_identifier;
    UIViewController* m_source;
    UIViewControllerPtr m_destination;
};

class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
public:
    // The storyboard ":/<name>.storyboard"; null (and a console line) when missing or invalid.
    static std::shared_ptr<UIStoryboard> storyboardWithName(const QString& name);
    // From JSON text (tests); null with `error` set when it does not parse.
    static std::shared_ptr<UIStoryboard> storyboardWithJSON(const QByteArray& json, QString* error = nullptr);

    // The initial navigation controller with its root screen.
    UIViewControllerPtr instantiateInitialViewController();
    // A new screen of the scene `identifier`; null when the scene or its class is unknown.
    UIViewControllerPtr instantiateViewControllerWithIdentifier(const QString& identifier);

    const std::vector<UIStoryboardScene>& scenes() const { return m_scenes; }
    const std::vector<UIStoryboardSegueInfo>& segues() const { return m_segues; }
    const UIStoryboardScene* scene(const QString& identifier) const;
    const UIStoryboardSegueInfo* segue(const QString& source, const QString& identifier) const;
    QString initialRootScene() const { return m_initialRoot; }

    // What does not fit together: unregistered classes or layouts, segues whose ends are not
    // scenes, repeated identifiers. Empty when all is well.
    QStringList problems() const;

    // --- registration (main thread, before use) ---------------------------------------------
    template <class T>
    static void registerViewControllerClass(const QString& name) { ClassRegistry<UIViewController>::add<T>(name); }
    using LayoutSetup = std::function<void(QWidget* root)>;
    static void registerLayout(const QString& file, LayoutSetup setup);
    static bool hasLayout(const QString& file);
    // Builds the layout's widgets into `root`. False when no such layout is registered.
    static bool applyLayout(const QString& file, QWidget* root);

private:
    std::vector<UIStoryboardScene> m_scenes;
    std::vector<UIStoryboardSegueInfo> m_segues;
    QString m_initialRoot;
};

#define TESS_REGISTER_SCREEN(Class)                                                                        \
    void tessRegister_##Class()                                                                            \
    {                                                                                                      \
        UIStoryboard::registerViewControllerClass<Class>(QStringLiteral(#Class));                          \
        UIStoryboard::registerLayout(QStringLiteral(#Class ".ui"), [](QWidget* root) { Ui::Class().setupUi(root); }); \
    }

#define TESS_REGISTER_LAYOUT(Name)                                                                         \
    void tessRegister_##Name()                                                                             \
    {                                                                                                      \
        UIStoryboard::registerLayout(QStringLiteral(#Name ".ui"), [](QWidget* root) { Ui::Name().setupUi(root); }); \
    }

#define TESS_REGISTER_CELL(Class)                                                                          \
    void tessRegister_##Class() { ClassRegistry<UICollectionViewCell>::add<Class>(QStringLiteral(#Class)); }

// Calls the registration function made by one of the macros above.
#define TESS_USE(Name)                \
    do {                              \
        void tessRegister_##Name();   \
        tessRegister_##Name();        \
    } while (false)
