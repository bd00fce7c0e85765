/*
 * Turns a JSON storyboard into scene and segue tables and creates screens from them by class name.
 * Text goes from storyboardWithName() to storyboardWithJSON(), and
 * instantiateInitialViewController() then wraps the root screen in a navigation controller.
 * Parsing is lenient: apart from the initial root, a missing field is no error, and problems() is
 * what compares the tables with the registered classes and layouts. The layout table is shared by
 * all storyboards and has to be filled before layouts are applied or checked.
 */
#include "UIStoryboard.h"

#include "UICollectionView.h"
#include "UINavigationController.h"

#include "platform/foundation/Console.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <set>

namespace {

std::map<QString, UIStoryboard::LayoutSetup>& layouts()
{
    // A function-local static is built on first use, so the table exists whichever registration
    // runs first.
    static std::map<QString, UIStoryboard::LayoutSetup> table;
    return table;
}

std::optional<UIStoryboardBarButton> barButton(const QJsonValue& value)
{
    // An absent key gives an undefined value, which is not an object, so the scene gets no button
    // on that side. Any style other than exactly "done" leaves the done flag false.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    return UIStoryboardBarButton {object.value("action").toString(), object.value("title").toString(), object.value("style").toString() == "done"};
}

} // namespace

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const QString& name)
{
    QFile file(QStringLiteral(":/%1.storyboard").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        Console::log(QStringLiteral("Error: no storyboard named %1").arg(name));
        return nullptr;
    }
    QString error;
    auto storyboard = storyboardWithJSON(file.readAll(), &error);
    if (!storyboard)
        Console::log(QStringLiteral("Error: storyboard %1: %2").arg(name, error));
    return storyboard;
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithJSON(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Catches text that does not parse, which gives a null document, as well as valid JSON whose
    // top level is an array.
    if (!document.isObject()) {
        if (error)
            *error = parseError.errorString();
        return nullptr;
    }
    const QJsonObject root = document.object();
    // Has to be owned by a shared_ptr, because instantiateViewControllerWithIdentifier() calls
    // shared_from_this().
    auto storyboard = std::make_shared<UIStoryboard>();
    // Only "root" is read; the "class" beside it has no effect, as the initial controller is made
    // as a UINavigationController in any case.
    storyboard->m_initialRoot = root.value("initialViewController").toObject().value("root").toString();
    for (const QJsonValue& value : root.value("scenes").toArray()) {
        const QJsonObject object = value.toObject();
        UIStoryboardScene scene;
        scene.className = object.value("class").toString();
        // The id falls back to the class name: {"class": "HomeScreen"} gets the id "HomeScreen".
        scene.id = object.value("id").toString(scene.className);
        scene.layout = object.value("layout").toString();
        scene.title = object.value("title").toString();
        scene.leftBarButton = barButton(object.value("leftBarButton"));
        scene.rightBarButton = barButton(object.value("rightBarButton"));
        for (const QJsonValue& cell : object.value("cells").toArray()) {
            const QJsonObject c = cell.toObject();
            // Filled by position in the order the struct declares its fields. All four are
            // strings, so a swapped pair would still compile.
            scene.cells.push_back({c.value("grid").toString(), c.value("reuseIdentifier").toString(), c.value("class").toString(), c.value("layout").toString()});
        }
        storyboard->m_scenes.push_back(std::move(scene));
    }
    for (const QJsonValue& value : root.value("segues").toArray()) {
        const QJsonObject object = value.toObject();
        storyboard->m_segues.push_back({object.value("identifier").toString(), object.value("source").toString(), object.value("destination").toString()});
    }
    // Checks just that a root is named; whether such a scene exists shows up in problems() or on
    // instantiation.
    if (storyboard->m_initialRoot.isEmpty()) {
        if (error)
            *error = QStringLiteral("no initial view controller");
        return nullptr;
    }
    return storyboard;
}

const UIStoryboardScene* UIStoryboard::scene(const QString& identifier) const
{
    // The first match wins when an id is repeated. The pointer leads into m_scenes, so it lasts no
    // longer than the storyboard.
    for (const auto& entry : m_scenes)
        if (entry.id == identifier)
            return &entry;
    return nullptr;
}

const UIStoryboardSegueInfo* UIStoryboard::segue(const QString& source, const QString& identifier) const
{
    for (const auto& entry : m_segues)
        if (entry.source == source && entry.identifier == identifier)
            return &entry;
    return nullptr;
}

UIViewControllerPtr UIStoryboard::instantiateViewControllerWithIdentifier(const QString& identifier)
{
    const UIStoryboardScene* found = scene(identifier);
    if (!found) {
        Console::log(QStringLiteral("Error: the storyboard has no scene %1").arg(identifier));
        return nullptr;
    }
    std::unique_ptr<UIViewController> created = ClassRegistry<UIViewController>::create(found->className);
    if (!created) {
        Console::log(QStringLiteral("Error: unknown class %1 in the storyboard").arg(found->className));
        return nullptr;
    }
    UIViewControllerPtr controller(std::move(created));
    controller->setStoryboard(shared_from_this(), found->id);
    return controller;
}

UIViewControllerPtr UIStoryboard::instantiateInitialViewController()
{
    UIViewControllerPtr root = instantiateViewControllerWithIdentifier(m_initialRoot);
    if (!root)
        return nullptr;
    return UINavigationController::initWithRootViewController(root);
}

QStringList UIStoryboard::problems() const
{
    QStringList result;
    std::set<QString> ids;
    for (const auto& entry : m_scenes) {
        // insert() reports false for an id already seen, so one that occurs three times gives two
        // lines.
        if (!ids.insert(entry.id).second)
            result << QStringLiteral("scene %1 appears twice").arg(entry.id);
        if (!ClassRegistry<UIViewController>::contains(entry.className))
            result << QStringLiteral("scene %1: class %2 is not registered").arg(entry.id, entry.className);
        // A scene may leave its layout empty; the check on cells below makes no such exception.
        if (!entry.layout.isEmpty() && !hasLayout(entry.layout))
            result << QStringLiteral("scene %1: layout %2 is not registered").arg(entry.id, entry.layout);
        for (const auto& cell : entry.cells) {
            if (!ClassRegistry<UICollectionViewCell>::contains(cell.className))
                result << QStringLiteral("scene %1: cell class %2 is not registered").arg(entry.id, cell.className);
            if (!hasLayout(cell.layout))
                result << QStringLiteral("scene %1: cell layout %2 is not registered").arg(entry.id, cell.layout);
        }
    }
    if (!scene(m_initialRoot))
        result << QStringLiteral("initial scene %1 is missing").arg(m_initialRoot);
    // The same pair that segue() searches by: segue_start from ViewController and segue_start from
    // HomeScreen are two keys, while a second segue_start from ViewController is reported.
    std::set<std::pair<QString, QString>> segueKeys;
    for (const auto& entry : m_segues) {
        if (!scene(entry.source))
            result << QStringLiteral("segue %1: no source scene %2").arg(entry.identifier, entry.source);
        if (!scene(entry.destination))
            result << QStringLiteral("segue %1: no destination scene %2").arg(entry.identifier, entry.destination);
        if (!segueKeys.insert({entry.source, entry.identifier}).second)
            result << QStringLiteral("segue %1 from %2 appears twice").arg(entry.identifier, entry.source);
    }
    return result;
}

void UIStoryboard::registerLayout(const QString& file, LayoutSetup setup)
{
    // Registering a file name again replaces the earlier setup.
    layouts()[file] = std::move(setup);
}

bool UIStoryboard::hasLayout(const QString& file)
{
    return layouts().count(file) > 0;
}

bool UIStoryboard::applyLayout(const QString& file, QWidget* root)
{
    auto it = layouts().find(file);
    // An unknown name leaves root untouched and is not logged, so the caller learns of it from the
    // result alone.
    if (it == layouts().end())
        return false;
    it->second(root);
    return true;
}

