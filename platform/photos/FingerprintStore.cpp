/*
 * Keeps computed photo data in an SQLite file: fingerprints per path, verdicts per pair, search
 * hits per item and one scan result. open prepares the connection and tables, and the constructor
 * keeps the two most used statements ready. The connection is opened without SQLite's own mutex,
 * so the methods that touch it take m_mutex first. Bulk reads and writes go through readRows and
 * writeRows, the latter in one transaction; Batch offers a transaction around a caller's own
 * series of calls. Database failures are logged and reported as a missing value or false.
 */
#include "FingerprintStore.h"

#include "platform/foundation/FilePath.h"

#include "PhotoLibraryCore.h"
#include "platform/foundation/Console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace {

// The path alone is the key of fingerprints, so a file has one row at most, and storing a changed
// size, time or format replaces the earlier one. IF NOT EXISTS lets this run at every opening.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS fingerprints ("
    " path BLOB PRIMARY KEY NOT NULL,"
    " file_size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL,"
    " format INTEGER NOT NULL,"
    " payload BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS pair_verdicts ("
    " pair_key INTEGER PRIMARY KEY NOT NULL,"
    " same INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS search_hits ("
    " item_key INTEGER PRIMARY KEY NOT NULL,"
    " hits BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scan_results ("
    " scan_key INTEGER PRIMARY KEY NOT NULL,"
    " result BLOB NOT NULL);";

// Resets a prepared statement when a use of it ends, whatever the path out.
struct StatementUse {
    sqlite3_stmt* statement;
    ~StatementUse()
    {
        // A statement that isn't reset keeps its read or write open. Clearing the bindings drops
        // the pointers bound with SQLITE_STATIC, which SQLite doesn't copy and which belong to the
        // caller.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

// Returns a null statement when the SQL can't be compiled; callers test for that. The persistent
// flag tells SQLite that the statement will be kept for a long time.
SqliteStatement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    return SqliteStatement(raw);
}

} // namespace

std::unique_ptr<FingerprintStore> FingerprintStore::open(const QString& file, QString* error)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(FilePath::toBytes(file).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Takes ownership before the result is checked, because SQLite usually hands out a handle even
    // when opening fails and it must still be closed.
    SqliteDb db(raw);
    auto fail = [&](const QString& what) {
        // `raw` is null if SQLite couldn't even allocate the handle; then the text comes from the
        // result code. It remains usable after `db` is moved into the store, which is still alive
        // when the last check fails.
        if (error)
            *error = QStringLiteral("Cannot %1 the fingerprint table of %2: %3")
                         .arg(what, file, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        return nullptr;
    };
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("open"));
    // Set before the first statement, so that those below also wait up to five seconds for another
    // connection's lock instead of failing at once.
    sqlite3_busy_timeout(db.get(), 5000);
    // WAL lets readers continue while another connection writes. With NORMAL, a power cut may lose
    // the latest commits but doesn't damage the file.
    if (sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("create"));
    auto store = std::make_unique<FingerprintStore>(std::move(db));
    if (!store->m_find || !store->m_store)
        return fail(QStringLiteral("prepare"));
    return store;
}

std::unique_ptr<FingerprintStore> FingerprintStore::openForLibrary(QString* error)
{
    return open(PhotoLibraryCore::shared()->config().indexFile, error);
}

FingerprintStore::FingerprintStore(SqliteDb db)
    : m_db(std::move(db))
    , m_find(prepare(m_db.get(), "SELECT payload FROM fingerprints WHERE path = ?1 AND file_size = ?2 AND mtime_ns = ?3 AND format = ?4;"))
    , m_store(prepare(m_db.get(), "INSERT OR REPLACE INTO fingerprints (path, file_size, mtime_ns, format, payload) VALUES (?1, ?2, ?3, ?4, ?5);"))
{
}

void FingerprintStore::logError(const char* what)
{
    Console::log(QStringLiteral("Fingerprint table: %1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(m_db.get()))));
}

bool FingerprintStore::exec(const char* sql)
{
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    logError(sql);
    return false;
}

// Hits only if size, modification time and format all match the stored row, so an edited file
// counts as unknown until it is stored again. No value means not found or failed; an empty array
// means a row with an empty payload.
std::optional<QByteArray> FingerprintStore::find(const Key& key, int format)
{
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* statement = m_find.get();
    StatementUse use{statement};
    sqlite3_bind_blob64(statement, 1, key.path.constData(), sqlite3_uint64(key.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, key.fileSize);
    sqlite3_bind_int64(statement, 3, key.mtimeNs);
    sqlite3_bind_int(statement, 4, format);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(statement, 0);
        const int size = sqlite3_column_bytes(statement, 0);
        // SQLite returns a null pointer for a blob of length zero. The bytes are copied because
        // the reset at the end of this call invalidates them.
        return bytes ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
    }
    if (rc != SQLITE_DONE)
        logError("look-up");
    return std::nullopt;
}

// Key and payload point straight into SQLite's row memory and are valid only during the callback;
// one that wants to keep them must make a deep copy. The mutex is held throughout, so a slow
// callback holds up other threads.
void FingerprintStore::forEachStored(int format, const std::function<void(const Key& key, QByteArrayView payload)>& row)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement all = prepare(m_db.get(), "SELECT path, file_size, mtime_ns, payload FROM fingerprints WHERE format = ?1;");
    if (!all) {
        logError("read all");
        return;
    }
    sqlite3_bind_int(all.get(), 1, format);
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
        const auto* path = static_cast<const char*>(sqlite3_column_blob(all.get(), 0));
        Key key {QByteArray::fromRawData(path, sqlite3_column_bytes(all.get(), 0)), sqlite3_column_int64(all.get(), 1),
                 sqlite3_column_int64(all.get(), 2)};
        const auto* payload = static_cast<const char*>(sqlite3_column_blob(all.get(), 3));
        row(key, QByteArrayView(payload, sqlite3_column_bytes(all.get(), 3)));
    }
    if (rc != SQLITE_DONE)
        logError("read all");
}

bool FingerprintStore::store(const Key& key, int format, const QByteArray& payload)
{
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* statement = m_store.get();
    StatementUse use{statement};
    sqlite3_bind_blob64(statement, 1, key.path.constData(), sqlite3_uint64(key.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, key.fileSize);
    sqlite3_bind_int64(statement, 3, key.mtimeNs);
    sqlite3_bind_int(statement, 4, format);
    sqlite3_bind_blob64(statement, 5, payload.constData(), sqlite3_uint64(payload.size()), SQLITE_STATIC);
    // An error is logged before `use` resets the statement, while the connection still holds its
    // message.
    if (sqlite3_step(statement) == SQLITE_DONE)
        return true;
    logError("store");
    return false;
}

// Gathers the vanished paths first and deletes them afterwards in one transaction, so the table
// isn't changed while it is being read. `present` is a shortcut: when it answers true, the file
// system isn't asked. Returns the number of successful deletes.
std::size_t FingerprintStore::forgetVanishedFiles(const std::function<bool(QByteArrayView path)>& present)
{
    std::lock_guard lock(m_mutex);
    std::vector<QByteArray> vanished;
    {
        SqliteStatement all = prepare(m_db.get(), "SELECT path FROM fingerprints;");
        if (!all) {
            logError("list");
            return 0;
        }
        while (sqlite3_step(all.get()) == SQLITE_ROW) {
            const QByteArrayView stored(static_cast<const char*>(sqlite3_column_blob(all.get(), 0)), sqlite3_column_bytes(all.get(), 0));
            if (present && present(stored))
                continue;
            // The copy gives lstat the terminating zero it needs, and it outlives the next step.
            const QByteArray path = stored.toByteArray();
            struct stat info {};
            // Only "no such file" and "not a directory" count as gone. Other errors, such as a
            // denied permission, keep the row. lstat looks at a link itself, so a link with a
            // missing target still counts as present.
            if (::lstat(path.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
                vanished.push_back(path);
        }
    }
    if (vanished.empty())
        return 0;
    SqliteStatement drop = prepare(m_db.get(), "DELETE FROM fingerprints WHERE path = ?1;");
    if (!drop || !exec("BEGIN IMMEDIATE;"))
        return 0;
    std::size_t dropped = 0;
    for (const QByteArray& path : vanished) {
        StatementUse use{drop.get()};
        sqlite3_bind_blob64(drop.get(), 1, path.constData(), sqlite3_uint64(path.size()), SQLITE_STATIC);
        if (sqlite3_step(drop.get()) == SQLITE_DONE)
            ++dropped;
        else
            logError("forget");
    }
    exec("COMMIT;");
    return dropped;
}

// The statement is local and is finalized on return, so it needs no StatementUse. `row` may read
// the columns only until it returns, as the next step invalidates them.
void FingerprintStore::readRows(const char* select, const char* what, const std::function<void(sqlite3_stmt*)>& row)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement all = prepare(m_db.get(), select);
    if (!all) {
        logError(what);
        return;
    }
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW)
        row(all.get());
    if (rc != SQLITE_DONE)
        logError(what);
}

// All or nothing: the first failing row ends the loop and the rollback also brings back what
// replaceAll deleted. With replaceAll and a count of 0 the table is simply emptied.
bool FingerprintStore::writeRows(const char* insert, const char* table, bool replaceAll, std::size_t count,
                                 const std::function<void(sqlite3_stmt*, std::size_t)>& bind, const char* what)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement statement = prepare(m_db.get(), insert);
    if (!statement || !exec("BEGIN IMMEDIATE;"))
        return false;
    // A table name can't be bound as a parameter, so it is joined into the SQL; the callers here
    // pass literals.
    bool ok = !replaceAll || exec(QByteArray("DELETE FROM ").append(table).append(';').constData());
    for (std::size_t k = 0; ok && k < count; ++k) {
        StatementUse use{statement.get()};
        // What `bind` binds must stay in place until the step is done, as the blobs are passed
        // without copying.
        bind(statement.get(), k);
        ok = sqlite3_step(statement.get()) == SQLITE_DONE;
        if (!ok)
            logError(what);
    }
    exec(ok ? "COMMIT;" : "ROLLBACK;");
    return ok;
}

std::unordered_map<std::uint64_t, bool> FingerprintStore::storedVerdicts()
{
    std::unordered_map<std::uint64_t, bool> verdicts;
    // pair_key is the primary key, so emplace meets no duplicates.
    forEachVerdict([&](std::uint64_t key, bool same) { verdicts.emplace(key, same); });
    return verdicts;
}

void FingerprintStore::forEachVerdict(const std::function<void(std::uint64_t key, bool same)>& verdict)
{
    readRows("SELECT pair_key, same FROM pair_verdicts;", "read verdicts", [&](sqlite3_stmt* row) {
        verdict(std::uint64_t(sqlite3_column_int64(row, 0)), sqlite3_column_int(row, 1) != 0);
    });
}

bool FingerprintStore::storeVerdicts(std::span<const std::pair<std::uint64_t, bool>> verdicts, bool replaceAll)
{
    return writeRows("INSERT OR REPLACE INTO pair_verdicts (pair_key, same) VALUES (?1, ?2);", "pair_verdicts", replaceAll,
                     verdicts.size(), [&](sqlite3_stmt* insert, std::size_t k) {
                         // SQLite integers are signed. The cast keeps the 64 bits, so a key with
                         // the top bit set is stored as a negative number (all ones as -1) and the
                         // cast on reading restores it.
                         sqlite3_bind_int64(insert, 1, sqlite3_int64(verdicts[k].first));
                         sqlite3_bind_int(insert, 2, verdicts[k].second ? 1 : 0);
                     }, "store verdict");
}

void FingerprintStore::forEachSearchHits(const std::function<void(std::uint64_t key, QByteArrayView hits)>& hits)
{
    readRows("SELECT item_key, hits FROM search_hits;", "read search hits", [&](sqlite3_stmt* row) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, 1));
        hits(std::uint64_t(sqlite3_column_int64(row, 0)), QByteArrayView(bytes, sqlite3_column_bytes(row, 1)));
    });
}

bool FingerprintStore::storeSearchHits(std::span<const std::pair<std::uint64_t, QByteArray>> hits, bool replaceAll)
{
    return writeRows("INSERT OR REPLACE INTO search_hits (item_key, hits) VALUES (?1, ?2);", "search_hits", replaceAll, hits.size(),
                     [&](sqlite3_stmt* insert, std::size_t k) {
                         sqlite3_bind_int64(insert, 1, sqlite3_int64(hits[k].first));
                         sqlite3_bind_blob64(insert, 2, hits[k].second.constData(), sqlite3_uint64(hits[k].second.size()), SQLITE_STATIC);
                     }, "store search hits");
}

// An absent key and a failed read both give no value; only the failure is logged.
std::optional<QByteArray> FingerprintStore::storedResult(std::uint64_t key)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement select = prepare(m_db.get(), "SELECT result FROM scan_results WHERE scan_key = ?1;");
    if (!select) {
        logError("read a scan result");
        return std::nullopt;
    }
    sqlite3_bind_int64(select.get(), 1, sqlite3_int64(key));
    const int rc = sqlite3_step(select.get());
    if (rc == SQLITE_ROW)
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(select.get(), 0)), sqlite3_column_bytes(select.get(), 0));
    if (rc != SQLITE_DONE)
        logError("read a scan result");
    return std::nullopt;
}

// Passes replaceAll, so the table holds just the latest result and storing under a new key drops
// the previous one. A plain INSERT is enough, as the table has just been emptied in the same
// transaction.
bool FingerprintStore::storeResult(std::uint64_t key, const QByteArray& result)
{
    return writeRows("INSERT INTO scan_results (scan_key, result) VALUES (?1, ?2);", "scan_results", true, 1,
                     [&](sqlite3_stmt* insert, std::size_t) {
                         sqlite3_bind_int64(insert, 1, sqlite3_int64(key));
                         sqlite3_bind_blob64(insert, 2, result.constData(), sqlite3_uint64(result.size()), SQLITE_STATIC);
                     }, "store a scan result");
}

// The lock is taken before the transaction begins, so other threads can't slip their writes into
// it. Grouping many small writes this way saves a commit for each.
FingerprintStore::Batch::Batch(FingerprintStore& store)
    : m_store(store)
    , m_lock(store.m_mutex)
{
    m_store.exec("BEGIN IMMEDIATE;");
}

FingerprintStore::Batch::~Batch()
{
    // Runs before the members are destroyed, so m_lock still protects the commit. Leaving the
    // scope early, even by an exception, commits what was written up to then.
    m_store.exec("COMMIT;");
}
