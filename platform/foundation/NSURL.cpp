#include "NSURL.h"

#include "FilePath.h"

#include <QDir>
#include <QFileInfo>

NSURL NSURL::fileURLWithPath(const QString& path)
{
    // From names only: QFileInfo would pass the path through the locale's encoding and lose
    // the bytes of a name that is not UTF-8.
    return NSURL(QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(path))));
}

std::optional<NSURL> NSURL::URLWithString(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return NSURL(url);
}

QString NSURL::path() const
{
    return m_url.isLocalFile() ? m_url.toLocalFile() : QString();
}

QString NSURL::lastPathComponent() const
{
    return FilePath::displayText(QFileInfo(m_url.isLocalFile() ? m_url.toLocalFile() : m_url.path()).fileName());
}
