// NSError: a failure with a domain, a code and a text for people.
// A plain value: copy it freely, any thread. It can also be thrown (it is a std::exception).
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

class NSError : public std::exception {
public:
    NSError() = default;
    NSError(QString domain, std::int64_t code, QString localizedDescription)
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(localizedDescription))
        , m_what(m_description.toStdString())
    {
    }

    const QString& domain() const { return m_domain; }
    std::int64_t code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    // "Error Domain=<domain> Code=<code> \"<text>\"", as the console lines print it.
    QString description() const
    {
        return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(m_description);
    }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    std::int64_t m_code = 0;
    QString m_description;
    std::string m_what;
};
