// FingerprintStore: a table of the library index that keeps one opaque fingerprint per file,
// so that a repeat duplicate scan need not decode an unchanged file again.
//
// A row is keyed by the file's path as the file system's raw bytes and holds the file's size
// and modification time when it was fingerprinted, a format number chosen by the caller, and
// the payload bytes. A look-up answers only when all of size, time and format still match, so a
// changed file (or a payload written by an older format) is never served; storing again
// replaces the row. The table lives in the library's SQLite file beside the assets (its own
// connection; the file runs in WAL mode, so readers and the library's writer do not block
// each other for long).
//
// Two more tables keep what a scan learnt beyond single files, each row under a 64-bit key that
// the caller derives from everything the row depends on (so a changed file or another rule
// simply asks under another key): verdicts on pairs of files (yes or no), and per file what its
// queries found among the others (opaque bytes). Both are read all at once and written in one
// transaction. A last table keeps the result of the latest scan (opaque bytes), under the same
// kind of key.
//
// Thread: any. Calls are serialised by an internal lock; a Batch holds one transaction open for
// many stores (much faster than one transaction each).
#pragma once

#include "SqliteHandles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

class FingerprintStore {
public:
    struct Key {
        QByteArray path;            // raw path bytes (FilePath::toBytes)
        std::int64_t fileSize = 0;
        std::int64_t mtimeNs = 0;
    };

    // Opens (creating the table when missing) the index file `file`. nullptr with a reason in
    // `error` on failure.
    static std::unique_ptr<FingerprintStore> open(const QString& file, QString* error);
    // The table in the application's photo library index (opens the library when needed).
    static std::unique_ptr<FingerprintStore> openForLibrary(QString* error);

    // The payload stored for `key` with format `format`; nothing when there is none or the file
    // has changed since.
    std::optional<QByteArray> find(const Key& key, int format);
    // Every stored row of format `format`, in one pass over the table (much faster than a
    // find() per file for a whole library): `row` gets its key and its payload, which is valid
    // during the call only. The lock is held throughout; `row` must not call the store.
    void forEachStored(int format, const std::function<void(const Key& key, QByteArrayView payload)>& row);
    // Stores (or replaces) the payload of the file at key.path.
    bool store(const Key& key, int format, const QByteArray& payload);
    // Drops the rows of files that no longer exist (deleted, moved away or renamed), so the
    // table does not grow with every file a library once held. Stats each path but those
    // `present` (optional) says were just found; the count dropped. A path that cannot be
    // checked for another reason (permissions) is kept.
    std::size_t forgetVanishedFiles(const std::function<bool(QByteArrayView path)>& present = {});

    // Every stored pair verdict: all at once, or one at a time to `verdict` (which must not call
    // the store).
    std::unordered_map<std::uint64_t, bool> storedVerdicts();
    void forEachVerdict(const std::function<void(std::uint64_t key, bool same)>& verdict);
    // Adds (or replaces) verdicts; with `replaceAll`, the stored ones are dropped first (the
    // caller passes all it still needs).
    bool storeVerdicts(std::span<const std::pair<std::uint64_t, bool>> verdicts, bool replaceAll = false);
    // The search results kept per file, one at a time to `hits` (its bytes valid during the call
    // only; it must not call the store).
    void forEachSearchHits(const std::function<void(std::uint64_t key, QByteArrayView hits)>& hits);
    bool storeSearchHits(std::span<const std::pair<std::uint64_t, QByteArray>> hits, bool replaceAll = false);
    // The result kept under `key`, if it is the latest one kept; storing one drops the one before.
    std::optional<QByteArray> storedResult(std::uint64_t key);
    bool storeResult(std::uint64_t key, const QByteArray& result);

    // Groups the stores of its lifetime into one transaction.
    class Batch {
    public:
        explicit Batch(FingerprintStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        FingerprintStore& m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
    };

    explicit FingerprintStore(SqliteDb db);

private:
    bool exec(const char* sql);
    void logError(const char* what);
    // Every row `select` gives, to `row`.
    void readRows(const char* select, const char* what, const std::function<void(sqlite3_stmt*)>& row);
    // One transaction: `table` emptied first when replaceAll, then `insert` run `count` times,
    // bound by `bind` each time.
    bool writeRows(const char* insert, const char* table, bool replaceAll, std::size_t count,
                   const std::function<void(sqlite3_stmt*, std::size_t)>& bind, const char* what);

    std::recursive_mutex m_mutex;
    SqliteDb m_db;
    SqliteStatement m_find;
    SqliteStatement m_store;
};
