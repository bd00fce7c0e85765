// AssetStore: the SQLite index of the photo library (internal to platform/photos).
//
// One row per library item (live or moved to the Trash by this application), plus the files
// that could not be read (so they are not read again until they change), plus the aliases of
// items: other paths in the library that reach an item's file (links, hard links). Paths are
// stored as the file system's bytes (FilePath). The database runs in WAL mode; every write is
// its own transaction unless a Transaction is open.
//
// Thread: any. Writes hold the store's write lock; a Transaction holds it until it ends. Reads
// from other threads never wait for it: a file index has a second connection for reading that
// sees what has been committed (a long rescan commits in batches, so readers see the index
// grow batch by batch). The thread holding a Transaction reads through it and sees its own
// writes. An in-memory index has one connection and one lock for both.
#pragma once

#include "AssetRecord.h"
#include "SqliteHandles.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

    // Aliases: rewritten by every rescan.
    bool clearAliases();
    void addAlias(const QString& path, std::int64_t assetId);
    QStringList aliasesOf(std::int64_t assetId);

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

    // One SQLite connection, its lock and its prepared statements.
    struct Connection {
        explicit Connection(SqliteDb handle)
            : db(std::move(handle))
        {
        }
        std::recursive_mutex mutex;
        SqliteDb db;
        std::vector<std::pair<const char*, SqliteStatement>> statements;
    };

private:
    // The connection a read uses, locked for as long as the guard lives.
    struct Reading {
        Connection& connection;
        std::unique_lock<std::recursive_mutex> lock;
    };
    Reading reading();
    bool exec(const char* sql);
    static sqlite3_stmt* prepared(Connection& connection, const char* sql);
    sqlite3_stmt* prepared(const char* sql) { return prepared(m_writer, sql); }
    static AssetRecord readRow(sqlite3_stmt* statement);
    static std::vector<AssetRecord> readRows(Connection& connection, sqlite3_stmt* statement);
    static void logError(Connection& connection, const char* what);
    void logError(const char* what) { logError(m_writer, what); }
    bool openReader(const QString& file);

    Connection m_writer;
    std::unique_ptr<Connection> m_reader;
    // The thread inside a Transaction (none: a default id), and how deep.
    std::atomic<std::thread::id> m_transactionOwner {};
    int m_transactionDepth = 0;
};
