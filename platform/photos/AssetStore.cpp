#include "AssetStore.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kSchemaVersion = 3;

// Runs on each open. IF NOT EXISTS leaves existing tables as they are, so a new column also needs
// an ALTER TABLE in an upgrade step. The two date indexes start with the columns fetchIds()
// filters on and go on with its sort order, so SQLite can walk them without sorting.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS assets(
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  media_type INTEGER NOT NULL,
  creation_ms INTEGER NOT NULL,
  pixel_width INTEGER NOT NULL,
  pixel_height INTEGER NOT NULL,
  orientation INTEGER NOT NULL,
  duration REAL NOT NULL,
  original_filename TEXT NOT NULL,
  path BLOB NOT NULL,
  file_size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  trashed INTEGER NOT NULL DEFAULT 0,
  original_path BLOB NOT NULL DEFAULT x'',
  device INTEGER NOT NULL DEFAULT 0,
  inode INTEGER NOT NULL DEFAULT 0,
  ctime_ns INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS assets_by_date ON assets(trashed, media_type, creation_ms, id);
CREATE INDEX IF NOT EXISTS assets_all_by_date ON assets(trashed, creation_ms, id);
CREATE INDEX IF NOT EXISTS assets_by_path ON assets(path);
CREATE TABLE IF NOT EXISTS unreadable(
  path BLOB PRIMARY KEY,
  file_size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS aliases(
  path BLOB PRIMARY KEY,
  asset_id INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS aliases_by_asset ON aliases(asset_id);
)sql";

// Version 1 kept paths as UTF-8 text (names that were not UTF-8 lost their bytes) and had no
// file identity. Its rows keep their identifiers; the next scan fills in the identity, and a
// row whose path named no real file is dropped by it like any other vanished file.
const char* const kUpgradeFrom1 = R"sql(
ALTER TABLE assets ADD COLUMN device INTEGER NOT NULL DEFAULT 0;
ALTER TABLE assets ADD COLUMN inode INTEGER NOT NULL DEFAULT 0;
UPDATE assets SET path=CAST(path AS BLOB), original_path=CAST(original_path AS BLOB);
UPDATE unreadable SET path=CAST(path AS BLOB);
)sql";

// Version 2 had no change time; the next scan fills it in.
const char* const kUpgradeFrom2 = R"sql(
ALTER TABLE assets ADD COLUMN ctime_ns INTEGER NOT NULL DEFAULT 0;
)sql";

// readRow() reads these columns by number, from 0 for id to 16 for ctime_ns, so the order here and
// there must change together.
const char* const kColumns =
    "id, uuid, media_type, creation_ms, pixel_width, pixel_height, orientation, duration, "
    "original_filename, path, file_size, mtime_ns, trashed, original_path, device, inode, ctime_ns";

QString textColumn(sqlite3_stmt* statement, int column)
{
    // The text is asked for before its length, so that sqlite3_column_bytes counts the UTF-8 form.
    // SQLite owns the memory only until the next step or reset; fromUtf8 makes the copy that
    // outlives it.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// Paths are stored as the file system's bytes.
QString pathColumn(sqlite3_stmt* statement, int column)
{
    // SQLite gives a null pointer for a blob of length zero, so an empty original_path comes back
    // as a null QString.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? FilePath::fromBytes(QByteArrayView(bytes, sqlite3_column_bytes(statement, column))) : QString();
}

void bindPath(sqlite3_stmt* statement, int index, const QString& path)
{
    const QByteArray bytes = FilePath::toBytes(path);
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; `bytes` is gone when this function
    // returns, before the statement is stepped. An empty path is bound as an empty blob and not as
    // NULL, which the NOT NULL columns would refuse.
    sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Resets a prepared statement when the caller is done with it.
struct StatementUse {
    sqlite3_stmt* statement;
    // The reset also ends the read a SELECT has open, so the connection does not hold on to an old
    // snapshot. Declare the guard after the lock: locals are destroyed in reverse order, and the
    // statement must be reset while the connection is still locked.
    ~StatementUse()
    {
        if (statement) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    }
};

} // namespace

std::unique_ptr<AssetStore> AssetStore::open(const QString& file, QString* error)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite3* raw = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection. Connection::mutex takes its place,
    // so whoever uses the handle once the store is shared must hold that mutex.
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Takes ownership before rc is checked, because SQLite usually hands out a handle even when
    // opening fails, and that handle has to be closed too.
    SqliteDb db(raw);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("Cannot open the library index %1: %2").arg(file, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        return nullptr;
    }
    // Waits up to five seconds for a lock held by another connection before giving up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), 5000);
    auto store = std::make_unique<AssetStore>(std::move(db));
    // WAL is what lets the reading connection work while a write transaction is open. With
    // synchronous=NORMAL a power cut may lose the latest commits but does not damage the database.
    const bool ready = store->exec("PRAGMA journal_mode=WAL;") && store->exec("PRAGMA synchronous=NORMAL;")
        && store->exec("PRAGMA temp_store=MEMORY;")
        // Reads go through a memory map and a larger page cache: fetch results read rows in
        // creation order, which is scattered over the table.
        && store->exec("PRAGMA mmap_size=268435456;") && store->exec("PRAGMA cache_size=-16384;");
    if (!ready) {
        if (error)
            *error = QStringLiteral("Cannot set up the library index %1").arg(file);
        return nullptr;
    }
    int version = 0;
    if (sqlite3_stmt* statement = store->prepared("PRAGMA user_version;")) {
        StatementUse use{statement};
        if (sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
    }
    // The upgrades chain: version 1 becomes 2 here and passes through the next block to 3 in the
    // same open. Tables and user_version change in one transaction, so a process killed halfway
    // leaves the old version whole. When a step fails, `version` keeps its old value and the check
    // further down rebuilds the index.
    if (version == 1) {
        if (store->exec("BEGIN IMMEDIATE;") && store->exec(kUpgradeFrom1) && store->exec("PRAGMA user_version=2;") && store->exec("COMMIT;"))
            version = 2;
        else
            store->exec("ROLLBACK;");
    }
    if (version == 2) {
        if (store->exec("BEGIN IMMEDIATE;") && store->exec(kUpgradeFrom2) && store->exec("PRAGMA user_version=3;") && store->exec("COMMIT;"))
            version = kSchemaVersion;
        else
            store->exec("ROLLBACK;");
    }
    // Version 0 is a new file without tables, so there is nothing to drop.
    if (version != 0 && version != kSchemaVersion) {
        // An index written by another version: it is only a cache of the folder, so start over.
        Console::log(QStringLiteral("Photo library: rebuilding the index %1 (version %2)").arg(file).arg(version));
        store->exec("DROP TABLE IF EXISTS assets; DROP TABLE IF EXISTS unreadable; DROP TABLE IF EXISTS aliases;");
    }
    // The version is written after the tables, so it is not claimed for a file whose tables could
    // not be made.
    if (!store->exec(kSchema) || !store->exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";").c_str())) {
        if (error)
            *error = QStringLiteral("Cannot create the tables of the library index %1").arg(file);
        return nullptr;
    }
    // A second connection to ":memory:" would get an empty database of its own, so such an index
    // stays with one connection. The reader is opened last because it is read-only and needs the
    // tables in place. If that fails the store still works, with reads sharing the writer's lock.
    if (file != QLatin1String(":memory:") && !store->openReader(file))
        Console::log(QStringLiteral("Photo library index: no separate reading connection for %1; reads wait for writes").arg(file));
    return store;
}

AssetStore::AssetStore(SqliteDb db)
    : m_writer(std::move(db))
{
}

bool AssetStore::openReader(const QString& file)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db.get(), 5000);
    // These settings belong to a connection and not to the file, so the reader needs them again.
    // journal_mode is not among them because WAL mode is recorded in the file itself.
    for (const char* pragma : {"PRAGMA temp_store=MEMORY;", "PRAGMA mmap_size=268435456;", "PRAGMA cache_size=-16384;"})
        if (sqlite3_exec(db.get(), pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    // m_reader is set only once everything has worked. On an earlier return `db` closes the handle
    // and reading() goes on using the writer.
    m_reader = std::make_unique<Connection>(std::move(db));
    return true;
}

// Returns the connection together with its held lock, so the caller must keep the result alive
// until it is done with the statement. m_transactionOwner is atomic because it is compared here
// before any lock is taken. The owning thread already holds the writer's mutex and can lock it
// again because it is recursive.
AssetStore::Reading AssetStore::reading()
{
    // The thread of an open Transaction must see its own writes; nobody else waits for it.
    if (!m_reader || m_transactionOwner.load() == std::this_thread::get_id())
        return {m_writer, std::unique_lock(m_writer.mutex)};
    return {*m_reader, std::unique_lock(m_reader->mutex)};
}

void AssetStore::logError(Connection& connection, const char* what)
{
    Console::log(QStringLiteral("Photo library index: %1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(connection.db.get()))));
}

// Runs on the writer. `sql` may hold several statements separated by semicolons; the first one
// that fails stops the rest. Transaction calls this while it already holds the mutex.
bool AssetStore::exec(const char* sql)
{
    std::lock_guard lock(m_writer.mutex);
    char* message = nullptr;
    if (sqlite3_exec(m_writer.db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Console::log(QStringLiteral("Photo library index: %1").arg(QString::fromUtf8(message ? message : "error")));
        // SQLite allocated the message, so SQLite has to free it; a null pointer is allowed.
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Finds a statement by comparing the address of `sql`, not its text. Pass a literal or the c_str()
// of a static string: a temporary could add an entry on each call, or match an old entry when its
// address is used again. The connection's mutex must be held. A statement still in use must not be
// asked for again, as both users would share its bindings and its position.
sqlite3_stmt* AssetStore::prepared(Connection& connection, const char* sql)
{
    for (auto& [key, statement] : connection.statements)
        if (key == sql)
            return statement.get();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(connection.db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        logError(connection, sql);
        return nullptr;
    }
    connection.statements.emplace_back(sql, SqliteStatement(raw));
    return raw;
}

AssetRecord AssetStore::readRow(sqlite3_stmt* s)
{
    AssetRecord r;
    r.id = sqlite3_column_int64(s, 0);
    r.uuid = textColumn(s, 1);
    r.mediaType = PHAssetMediaType(sqlite3_column_int(s, 2));
    r.creationMs = sqlite3_column_int64(s, 3);
    r.pixelWidth = sqlite3_column_int(s, 4);
    r.pixelHeight = sqlite3_column_int(s, 5);
    r.orientation = sqlite3_column_int(s, 6);
    r.duration = sqlite3_column_double(s, 7);
    r.originalFilename = textColumn(s, 8);
    r.path = pathColumn(s, 9);
    r.fileSize = sqlite3_column_int64(s, 10);
    r.mtimeNs = sqlite3_column_int64(s, 11);
    r.trashed = sqlite3_column_int(s, 12) != 0;
    r.originalPath = pathColumn(s, 13);
    // SQLite integers are signed, so bindRecord() stores these two with the same 64 bits and the
    // cast turns them back: 2^64 − 1 is kept as −1 and read as 2^64 − 1 again.
    r.device = std::uint64_t(sqlite3_column_int64(s, 14));
    r.inode = std::uint64_t(sqlite3_column_int64(s, 15));
    r.ctimeNs = sqlite3_column_int64(s, 16);
    return r;
}

// Steps until the statement is done. After an error the rows read so far are still returned and
// the failure goes to the log only.
std::vector<AssetRecord> AssetStore::readRows(Connection& connection, sqlite3_stmt* statement)
{
    std::vector<AssetRecord> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        rows.push_back(readRow(statement));
    if (rc != SQLITE_DONE)
        logError(connection, "reading rows");
    return rows;
}

std::vector<AssetRecord> AssetStore::records(bool includeTrashed)
{
    Reading read = reading();
    // Static strings keep one address for the life of the program, which prepared() needs for its
    // lookup. The other queries built from kColumns do the same.
    static const std::string all = std::string("SELECT ") + kColumns + " FROM assets ORDER BY id";
    static const std::string live = std::string("SELECT ") + kColumns + " FROM assets WHERE trashed=0 ORDER BY id";
    sqlite3_stmt* statement = prepared(read.connection, includeTrashed ? all.c_str() : live.c_str());
    if (!statement)
        return {};
    StatementUse use{statement};
    return readRows(read.connection, statement);
}

std::optional<AssetRecord> AssetStore::recordById(std::int64_t id)
{
    Reading read = reading();
    static const std::string sql = std::string("SELECT ") + kColumns + " FROM assets WHERE id=?1";
    sqlite3_stmt* statement = prepared(read.connection, sql.c_str());
    if (!statement)
        return std::nullopt;
    StatementUse use{statement};
    sqlite3_bind_int64(statement, 1, id);
    // A missing row and a failed step both give nullopt.
    if (sqlite3_step(statement) != SQLITE_ROW)
        return std::nullopt;
    return readRow(statement);
}

std::vector<AssetRecord> AssetStore::recordsByIds(const std::vector<std::int64_t>& ids)
{
    Reading read = reading();
    // The text has a fixed 256 parameters, "?1,?2" up to "?256", so one prepared statement serves
    // a request of any length up to a page.
    static const std::string sql = [] {
        std::string text = std::string("SELECT ") + kColumns + " FROM assets WHERE id IN (";
        for (int i = 1; i <= kPageSize; ++i)
            text += (i > 1 ? ",?" : "?") + std::to_string(i);
        return text + ")";
    }();
    sqlite3_stmt* statement = prepared(read.connection, sql.c_str());
    if (!statement)
        return {};
    StatementUse use{statement};
    // Ids after the 256th are ignored, so callers split longer lists. With 3 ids, parameters 4 to
    // 256 are bound to 0 and match no row.
    const std::size_t count = std::min<std::size_t>(ids.size(), kPageSize);
    for (std::size_t i = 0; i < kPageSize; ++i)
        sqlite3_bind_int64(statement, int(i) + 1, i < count ? ids[i] : 0);   // row ids start at 1
    // Back into the order asked for.
    QHash<std::int64_t, std::size_t> position;
    // SQLite promises no order for IN, so each id is mapped to its place in the request. An id
    // given twice comes back once, at its last place: {7, 9, 7} maps 7 to 2 and gives the records
    // of 9 and 7.
    position.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        position.insert(ids[i], i);
    // One slot for each id asked for. Slots whose id has no row stay empty and are skipped when
    // the result is collected, which closes the gaps and keeps the order.
    std::vector<std::optional<AssetRecord>> placed(count);
    for (AssetRecord& row : readRows(read.connection, statement))
        if (auto it = position.constFind(row.id); it != position.constEnd())
            placed[it.value()] = std::move(row);
    std::vector<AssetRecord> rows;
    rows.reserve(count);
    for (auto& row : placed)
        if (row)
            rows.push_back(std::move(*row));
    return rows;
}

std::optional<AssetRecord> AssetStore::recordByUuid(const QString& uuid)
{
    Reading read = reading();
    static const std::string sql = std::string("SELECT ") + kColumns + " FROM assets WHERE uuid=?1";
    sqlite3_stmt* statement = prepared(read.connection, sql.c_str());
    if (!statement)
        return std::nullopt;
    StatementUse use{statement};
    bindText(statement, 1, uuid);
    if (sqlite3_step(statement) != SQLITE_ROW)
        return std::nullopt;
    return readRow(statement);
}

std::vector<std::int64_t> AssetStore::fetchIds(PHAssetMediaType mediaType, bool ascending)
{
    Reading read = reading();
    const bool anyType = mediaType == PHAssetMediaTypeUnknown;
    // The sort direction cannot be a bound parameter, so each case has its own literal, which also
    // gives prepared() a lasting address. The row id breaks ties between equal creation times, so
    // descending order is the exact reverse of ascending.
    const char* sql = anyType
        ? (ascending ? "SELECT id FROM assets WHERE trashed=0 ORDER BY creation_ms ASC, id ASC"
                     : "SELECT id FROM assets WHERE trashed=0 ORDER BY creation_ms DESC, id DESC")
        : (ascending ? "SELECT id FROM assets WHERE trashed=0 AND media_type=?1 ORDER BY creation_ms ASC, id ASC"
                     : "SELECT id FROM assets WHERE trashed=0 AND media_type=?1 ORDER BY creation_ms DESC, id DESC");
    sqlite3_stmt* statement = prepared(read.connection, sql);
    if (!statement)
        return {};
    StatementUse use{statement};
    // The queries for every type have no ?1 to bind.
    if (!anyType)
        sqlite3_bind_int(statement, 1, int(mediaType));
    std::vector<std::int64_t> ids;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(statement, 0));
    if (rc != SQLITE_DONE)
        logError(read.connection, "fetch");
    return ids;
}

namespace {
// Binds parameters 1 to 16 for insert() and update(), whose statements number the columns alike.
// The id is left out: SQLite assigns it on insert, and update() binds it as parameter 17.
void bindRecord(sqlite3_stmt* s, const AssetRecord& r)
{
    bindText(s, 1, r.uuid);
    sqlite3_bind_int(s, 2, int(r.mediaType));
    sqlite3_bind_int64(s, 3, r.creationMs);
    sqlite3_bind_int(s, 4, r.pixelWidth);
    sqlite3_bind_int(s, 5, r.pixelHeight);
    sqlite3_bind_int(s, 6, r.orientation);
    sqlite3_bind_double(s, 7, r.duration);
    bindText(s, 8, r.originalFilename);
    bindPath(s, 9, r.path);
    sqlite3_bind_int64(s, 10, r.fileSize);
    sqlite3_bind_int64(s, 11, r.mtimeNs);
    sqlite3_bind_int(s, 12, r.trashed ? 1 : 0);
    bindPath(s, 13, r.originalPath);
    sqlite3_bind_int64(s, 14, std::int64_t(r.device));
    sqlite3_bind_int64(s, 15, std::int64_t(r.inode));
    sqlite3_bind_int64(s, 16, r.ctimeNs);
}
} // namespace

std::int64_t AssetStore::insert(const AssetRecord& record)
{
    std::lock_guard lock(m_writer.mutex);
    sqlite3_stmt* statement = prepared(
        "INSERT INTO assets(uuid, media_type, creation_ms, pixel_width, pixel_height, orientation, duration, "
        "original_filename, path, file_size, mtime_ns, trashed, original_path, device, inode, ctime_ns) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
    if (!statement)
        return 0;
    StatementUse use{statement};
    bindRecord(statement, record);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        logError("insert");
        return 0;
    }
    // Must be read while the lock is held: the value belongs to the connection, and an insert by
    // another thread would replace it.
    return sqlite3_last_insert_rowid(m_writer.db.get());
}

// Also returns true when no row has this id, because an UPDATE that matches nothing still ends
// with SQLITE_DONE.
bool AssetStore::update(const AssetRecord& record)
{
    std::lock_guard lock(m_writer.mutex);
    sqlite3_stmt* statement = prepared(
        "UPDATE assets SET uuid=?1, media_type=?2, creation_ms=?3, pixel_width=?4, pixel_height=?5, "
        "orientation=?6, duration=?7, original_filename=?8, path=?9, file_size=?10, mtime_ns=?11, "
        "trashed=?12, original_path=?13, device=?14, inode=?15, ctime_ns=?16 WHERE id=?17");
    if (!statement)
        return false;
    StatementUse use{statement};
    bindRecord(statement, record);
    sqlite3_bind_int64(statement, 17, record.id);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        logError("update");
        return false;
    }
    return true;
}

// Deletes only the row in assets; aliases that name the id stay until clearAliases(). As in
// update(), an unknown id counts as success.
bool AssetStore::remove(std::int64_t id)
{
    std::lock_guard lock(m_writer.mutex);
    sqlite3_stmt* statement = prepared("DELETE FROM assets WHERE id=?1");
    if (!statement)
        return false;
    StatementUse use{statement};
    sqlite3_bind_int64(statement, 1, id);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        logError("delete");
        return false;
    }
    return true;
}

QHash<QString, AssetStore::FileStamp> AssetStore::unreadableFiles()
{
    Reading read = reading();
    QHash<QString, FileStamp> files;
    sqlite3_stmt* statement = prepared(read.connection, "SELECT path, file_size, mtime_ns FROM unreadable");
    if (!statement)
        return files;
    StatementUse use{statement};
    while (sqlite3_step(statement) == SQLITE_ROW)
        files.insert(pathColumn(statement, 0), {sqlite3_column_int64(statement, 1), sqlite3_column_int64(statement, 2)});
    return files;
}

void AssetStore::setUnreadable(const QString& path, FileStamp stamp)
{
    std::lock_guard lock(m_writer.mutex);
    // The path is the primary key, so a file that fails again after a change gets its new stamp in
    // place of the old one.
    sqlite3_stmt* statement = prepared("INSERT OR REPLACE INTO unreadable(path, file_size, mtime_ns) VALUES(?1,?2,?3)");
    if (!statement)
        return;
    StatementUse use{statement};
    bindPath(statement, 1, path);
    sqlite3_bind_int64(statement, 2, stamp.size);
    sqlite3_bind_int64(statement, 3, stamp.mtimeNs);
    if (sqlite3_step(statement) != SQLITE_DONE)
        logError("unreadable");
}

void AssetStore::forgetUnreadable(const QString& path)
{
    std::lock_guard lock(m_writer.mutex);
    sqlite3_stmt* statement = prepared("DELETE FROM unreadable WHERE path=?1");
    if (!statement)
        return;
    StatementUse use{statement};
    bindPath(statement, 1, path);
    // Deleting a path that is not listed changes nothing, so callers need not check first.
    sqlite3_step(statement);
}

bool AssetStore::clearAliases()
{
    return exec("DELETE FROM aliases;");
}

void AssetStore::addAlias(const QString& path, std::int64_t assetId)
{
    std::lock_guard lock(m_writer.mutex);
    // A path leads to one item: adding it again for another asset moves the alias there.
    sqlite3_stmt* statement = prepared("INSERT OR REPLACE INTO aliases(path, asset_id) VALUES(?1,?2)");
    if (!statement)
        return;
    StatementUse use{statement};
    bindPath(statement, 1, path);
    sqlite3_bind_int64(statement, 2, assetId);
    if (sqlite3_step(statement) != SQLITE_DONE)
        logError("alias");
}

QStringList AssetStore::aliasesOf(std::int64_t assetId)
{
    Reading read = reading();
    QStringList paths;
    // Blobs are compared byte by byte, so the order is that of the raw path bytes and not of any
    // language.
    sqlite3_stmt* statement = prepared(read.connection, "SELECT path FROM aliases WHERE asset_id=?1 ORDER BY path");
    if (!statement)
        return paths;
    StatementUse use{statement};
    sqlite3_bind_int64(statement, 1, assetId);
    while (sqlite3_step(statement) == SQLITE_ROW)
        paths << pathColumn(statement, 0);
    return paths;
}

AssetStore::Transaction::Transaction(AssetStore& store)
    : m_store(store)
    , m_lock(store.m_writer.mutex)
{
    // m_lock was taken in the initializer list, so the plain depth counter is guarded by the
    // writer's mutex. From here on reads by this thread go to the writer and see its uncommitted
    // rows.
    if (m_store.m_transactionDepth++ == 0)
        m_store.m_transactionOwner = std::this_thread::get_id();
    // IMMEDIATE takes SQLite's write lock now, so waiting for another writer happens here and not
    // at the first write.
    m_store.exec("BEGIN IMMEDIATE;");
}

void AssetStore::Transaction::checkpoint()
{
    // After rollback() nothing more is committed here, and the destructor undoes the work back to
    // the last checkpoint. BEGIN follows only a COMMIT that worked, since after a failed one the
    // old transaction may still be open.
    if (m_commit && m_store.exec("COMMIT;"))
        m_store.exec("BEGIN IMMEDIATE;");
}

AssetStore::Transaction::~Transaction()
{
    // A failed COMMIT is followed by ROLLBACK, so the writer is not left inside a transaction that
    // later writes would silently join.
    if (!m_commit || !m_store.exec("COMMIT;"))
        m_store.exec("ROLLBACK;");
    // The owner is cleared while the mutex is still held, because m_lock is released only after
    // this body. Another thread therefore cannot begin in between and have its own mark wiped.
    if (--m_store.m_transactionDepth == 0)
        m_store.m_transactionOwner = std::thread::id();
}
