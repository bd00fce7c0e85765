#include "DuplicateGroups.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <numeric>

namespace DuplicateGroups {

namespace {

int root(std::vector<int>& parent, int item)
{
    while (parent[std::size_t(item)] != item) {
        parent[std::size_t(item)] = parent[std::size_t(parent[std::size_t(item)])];
        item = parent[std::size_t(item)];
    }
    return item;
}

std::optional<int> positionOf(const std::string& identifier, int count)
{
    int value = -1;
    const char* end = identifier.data() + identifier.size();
    const auto [rest, error] = std::from_chars(identifier.data(), end, value);
    if (error != std::errc() || rest != end || value < 0 || value >= count)
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::vector<int>> groupsOfPairs(int count, const std::vector<std::pair<int, int>>& pairs)
{
    if (count <= 0)
        return {};
    std::vector<int> parent(static_cast<std::size_t>(count));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<bool> paired(std::size_t(count), false);
    for (const auto& [a, b] : pairs) {
        if (a < 0 || b < 0 || a >= count || b >= count || a == b)
            continue;
        paired[std::size_t(a)] = paired[std::size_t(b)] = true;
        const int ra = root(parent, a);
        const int rb = root(parent, b);
        // The smaller position leads, so a group's root is its first item.
        if (ra < rb)
            parent[std::size_t(rb)] = ra;
        else if (rb < ra)
            parent[std::size_t(ra)] = rb;
    }
    std::vector<std::vector<int>> groups;
    std::vector<int> groupOfRoot(std::size_t(count), -1);
    for (int item = 0; item < count; ++item) {
        if (!paired[std::size_t(item)])
            continue;
        const int r = root(parent, item);
        if (groupOfRoot[std::size_t(r)] < 0) {
            groupOfRoot[std::size_t(r)] = int(groups.size());
            groups.emplace_back();
        }
        groups[std::size_t(groupOfRoot[std::size_t(r)])].push_back(item);
    }
    return groups;
}

std::vector<std::pair<int, int>> positionPairs(const std::vector<ImageSimilarityPair>& pairs, int count)
{
    std::vector<std::pair<int, int>> positions;
    positions.reserve(pairs.size());
    for (const auto& [first, second] : pairs) {
        const std::optional<int> a = positionOf(first, count);
        const std::optional<int> b = positionOf(second, count);
        if (a && b)
            positions.emplace_back(*a, *b);
    }
    return positions;
}

QByteArray textOutput(const std::vector<std::vector<QString>>& groups)
{
    QByteArray text;
    for (const std::vector<QString>& group : groups) {
        QStringList paths(group.begin(), group.end());
        text += paths.join(QLatin1Char('\t')).toUtf8();
        text += '\n';
    }
    return text;
}

QByteArray jsonOutput(const std::vector<std::vector<QString>>& groups, const std::vector<FileError>& errors,
                      const std::vector<FileEntry>& files)
{
    QJsonArray groupArray;
    for (const std::vector<QString>& group : groups) {
        QJsonArray paths;
        for (const QString& path : group)
            paths.append(path);
        groupArray.append(paths);
    }
    QJsonArray errorArray;
    for (const FileError& error : errors)
        errorArray.append(QJsonObject {{QStringLiteral("path"), error.path}, {QStringLiteral("error"), error.error}});
    QJsonArray fileArray;
    for (const FileEntry& file : files) {
        fileArray.append(QJsonObject {
            {QStringLiteral("input"), file.path},
            {QStringLiteral("output"), QJsonValue::Null},
            {QStringLiteral("bytesBefore"), file.bytes >= 0 ? QJsonValue(double(file.bytes)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("bytesAfter"), QJsonValue::Null},
            {QStringLiteral("status"), file.reason.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed")},
            {QStringLiteral("reason"), file.reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(file.reason)},
        });
    }
    const QJsonObject root {{QStringLiteral("command"), QStringLiteral("find-duplicates")},
                            {QStringLiteral("groups"), groupArray},
                            {QStringLiteral("errors"), errorArray},
                            {QStringLiteral("files"), fileArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace DuplicateGroups
