/*
 * Holds string pairs in a map that is filled from a JSON file once, at construction, and written
 * back whole by synchronize(). Setting a value changes memory only, so it is lost at exit unless
 * synchronize() runs afterwards.
 */
#include "NSUserDefaults.h"

#include "AppPaths.h"
#include "AtomicFile.h"
#include "Console.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults()
{
    static const auto store = std::make_shared<NSUserDefaults>(QDir(AppPaths::preferences()).absoluteFilePath("user-defaults.json"));
    return store;
}

NSUserDefaults::NSUserDefaults(QString file)
    : m_file(std::move(file))
{
    QFile in(m_file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    // Damaged JSON yields an empty object, so the store starts empty. Values that are not strings
    // are dropped, and the next synchronize() writes the file without them.
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            m_values.insert(it.key(), it.value().toString());
}

void NSUserDefaults::setObjectForKey(const QString& value, const QString& key)
{
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, value);
}

std::optional<QString> NSUserDefaults::stringForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

bool NSUserDefaults::synchronize()
{
    QJsonObject object;
    {
        // The lock covers only the copy, so readers and setters need not wait for the disk.
        QMutexLocker lock(&m_mutex);
        for (auto it = m_values.begin(); it != m_values.end(); ++it)
            object.insert(it.key(), it.value());
    }
    QString error;
    if (!AtomicFile::writeFile(m_file, QJsonDocument(object).toJson(), &error)) {
        Console::log(QStringLiteral("user defaults: %1").arg(error));
        return false;
    }
    return true;
}

QMap<QString, QString> NSUserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}
