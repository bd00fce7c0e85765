// Fuzz target: lines of the automation interface (JSON commands on standard input) run against a
// window with a screen holding a text field and a button, as `tessarin --ui-test` runs them.
// "screenshot" and "share" lines are left out: they write files wherever the line says.
#include "platform/automation/Automation.h"
#include "platform/ui/UIKit.h"

#include <QApplication>
#include <QJsonDocument>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzScreen : public UIViewController {
public:
    void viewDidLoad() override
    {
        auto* layout = new QVBoxLayout(view());
        auto* field = new UITextField(view());
        field->setObjectName("tfWidth");
        layout->addWidget(field);
        auto* button = new QPushButton(QStringLiteral("Done"), view());
        button->setObjectName("btnDone");
        layout->addWidget(button);
    }
};

struct Harness {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
    Harness()
    {
        window->setRootViewController(UINavigationController::initWithRootViewController(std::make_shared<FuzzScreen>()));
        window->makeKeyAndVisible();
    }
};

bool writesFiles(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return false;
    const QString name = document.object().value("cmd").toString();
    return name == QLatin1String("screenshot") || name == QLatin1String("share");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Both live as long as the process: the window (held by UIApplication's own static) must go
    // before the application object, never after it.
    static QApplication* application = new QApplication(*argc, *argv);
    static Harness* harness = new Harness;
    (void)application;
    (void)harness;
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& raw : input.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || writesFiles(line))
            continue;
        Automation::runLine(line);
        QCoreApplication::processEvents();
    }
    return 0;
}
