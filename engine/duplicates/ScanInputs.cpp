/*
 * Turns the named paths into scan items plus a list of problems. Each path is looked up with stat:
 * a folder is walked and filtered by media kind, while a regular file is taken whatever its name.
 * Both routes end in add(), which drops files already met and reports empty ones. The order of the
 * paths matters, because the first name to reach a file is the one kept.
 */
#include "ScanInputs.h"

#include "platform/foundation/FilePath.h"
#include "platform/photos/LibraryWalk.h"

#include <algorithm>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace DuplicateScan {

namespace {

class Collector {
public:
    explicit Collector(Media media)
        : m_kind(media == Media::Photo ? MediaKind::Photo : MediaKind::Movie)
    {
    }

    void named(const QString& path)
    {
        const QByteArray bytes = FilePath::toBytes(path);
        struct stat st {};
        // stat follows links, so a link is judged by its target and shares the target's device and
        // inode.
        if (::stat(bytes.constData(), &st) != 0) {
            problem(path, QStringLiteral("no such file or folder"));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            walk(path);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            problem(path, QStringLiteral("is not a regular file"));
            return;
        }
        if (::access(bytes.constData(), R_OK) != 0) {
            problem(path, QStringLiteral("cannot be read (permission denied)"));
            return;
        }
        add(path, {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
    }

    // Moves the results out, so it is meant to be called once, at the end.
    Inputs take() { return std::move(m_inputs); }

private:
    void walk(QString folder)
    {
        // "/a//" becomes "/a", while the root "/" stays as it is.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        std::vector<FoundFile> found = walkLibrary(folder, {});
        // In the order of the names' bytes, each name converted once.
        std::vector<std::pair<QByteArray, std::size_t>> order;
        order.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            if (found[i].kind == m_kind)
                order.emplace_back(FilePath::toBytes(found[i].path), i);
        std::sort(order.begin(), order.end());
        for (const auto& [bytes, i] : order)
            add(found[i].path, found[i].stamp);
    }

    void add(const QString& path, const FileStampInfo& stamp)
    {
        // Device and inode identify the file itself, so hard links count as one too. Recording it
        // before the size test means an empty file reached twice is reported once.
        if (!m_seen.insert({stamp.device, stamp.inode}).second)
            return;
        if (stamp.size == 0) {
            problem(path, QStringLiteral("is empty (0 bytes)"));
            return;
        }
        Item item;
        item.path = path;
        item.fileSize = stamp.size;
        item.mtimeNs = stamp.mtimeNs;
        m_inputs.items.push_back(std::move(item));
    }

    void problem(const QString& path, const QString& reason) { m_inputs.problems.push_back({path, reason}); }

    MediaKind m_kind;
    Inputs m_inputs;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;
};

} // namespace

Inputs collectInputs(const QStringList& paths, Media media)
{
    Collector collector(media);
    for (const QString& path : paths)
        collector.named(path);
    return collector.take();
}

} // namespace DuplicateScan
