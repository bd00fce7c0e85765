// NSURL: a URL value (file or web). Copied by value, immutable, any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class NSURL {
public:
    NSURL() = default;
    // A file URL for an absolute or relative path (made absolute against the working folder).
    static NSURL fileURLWithPath(const QString& path);
    // A URL from its text; empty when the text is not a valid absolute URL.
    static std::optional<NSURL> URLWithString(const QString& text);

    bool isFileURL() const { return m_url.isLocalFile(); }
    bool isEmpty() const { return m_url.isEmpty(); }
    // The file path of a file URL (empty for other URLs), as FilePath holds it: a name that is
    // not UTF-8 keeps its bytes; absoluteString() shows them percent-encoded as U+FFFD.
    QString path() const;
    QString absoluteString() const { return m_url.toString(QUrl::FullyEncoded); }
    // The last component as shown to a person (FilePath::displayText).
    QString lastPathComponent() const;
    QUrl qUrl() const { return m_url; }

    friend bool operator==(const NSURL& a, const NSURL& b) { return a.m_url == b.m_url; }

private:
    explicit NSURL(QUrl url)
        : m_url(std::move(url))
    {
    }
    QUrl m_url;
};
