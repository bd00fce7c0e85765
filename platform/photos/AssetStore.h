// AssetStore: the SQLite index of the photo library (internal to platform/photos).
//
// One row per library item (live or moved to the Trash by this application), plus the files
// that could not be read (so they are not read again until they change). The database runs in
// WAL mode; every write is its own transaction unless a Transaction is open.
//
// Thread: any. Every call holds the store's lock; a Transaction holds it until it ends, so
// other threads wait rather than see half a rescan.
#pragma once

#include "AssetRecord.h"
#include "SqliteHandles.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AssetStore {
public:
    // Opens (creating when missing) the index file. nullptr with a reason in `error` on failure.
    static std::unique_ptr<AssetStore> open(const QString& file, QString* error);

    std::vector<AssetRecord> records(bool includeTrashed);
    std::optional<AssetRecord> recordById(std::int64_t id);
    // The records of up to kPageSize row ids, in the order given (ids without a row left out).
    static constexpr int kPageSize = 256;
    std::vector<AssetRecord> recordsByIds(const std::vector<std::int64_t>& ids);
    // A record by the first piece of its local identifier (live or trashed).
    std::optional<AssetRecord> recordByUuid(const QString& uuid);
    // Row ids of live items, by creation date (then row id) in the given direction;
    // `mediaType` Unknown means every type.
    std::vector<std::int64_t> fetchIds(PHAssetMediaType mediaType, bool ascending);

    // Inserts the record (its uuid must be set); returns the new row id (0 on failure).
    std::int64_t insert(const AssetRecord& record);
    bool update(const AssetRecord& record);
    bool remove(std::int64_t id);

    struct FileStamp {
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    QHash<QString, FileStamp> unreadableFiles();
    void setUnreadable(const QString& path, FileStamp stamp);
    void forgetUnreadable(const QString& path);

    // Groups writes into one transaction; commits when destroyed unless rollback() was called.
    class Transaction {
    public:
        explicit Transaction(AssetStore& store);
        ~Transaction();
        void rollback() { m_commit = false; }
        // Commits what is done so far and begins a new transaction; the lock stays held. A long
        // job (the first index of a large library) calls it now and then, so that a killed
        // process keeps that much work.
        void checkpoint();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        AssetStore& m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_commit = true;
    };

    explicit AssetStore(SqliteDb db);

private:
    bool exec(const char* sql);
    sqlite3_stmt* prepared(const char* sql);
    AssetRecord readRow(sqlite3_stmt* statement);
    std::vector<AssetRecord> readRows(sqlite3_stmt* statement);
    void logError(const char* what);

    std::recursive_mutex m_mutex;
    SqliteDb m_db;
    std::vector<std::pair<const char*, SqliteStatement>> m_statements;
};
