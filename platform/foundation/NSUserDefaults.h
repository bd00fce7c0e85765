// NSUserDefaults: a string-keyed store of string values, persisted as JSON in
// AppPaths::preferences()/user-defaults.json.
// Thread: any; every call is serialised by an internal lock.
#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

class NSUserDefaults {
public:
    // The process-wide store, loaded from disk on first use.
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();

    void setObjectForKey(const QString& value, const QString& key);
    std::optional<QString> stringForKey(const QString& key) const;
    // Writes the store to disk now; returns false (and logs) when it cannot.
    bool synchronize();
    QMap<QString, QString> dictionaryRepresentation() const;

    explicit NSUserDefaults(QString file);

private:
    QString m_file;
    mutable QMutex m_mutex;
    QMap<QString, QString> m_values;
};
