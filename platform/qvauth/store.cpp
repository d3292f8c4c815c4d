// The SQLite user store behind libqvauth.so and the qvauth command.
#include "store.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

#include "qvauth.h"

namespace qvauth {

namespace {

// Version of the schema below, kept in the meta table.
constexpr char kSchemaVersion[] = "1";

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS meta("
    "  key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS users("
    "  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
    "  ha1 TEXT NOT NULL DEFAULT '', srp_verifier TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS groups("
    "  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS permissions("
    "  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS memberships("
    "  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    "  group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,"
    "  PRIMARY KEY(user_id, group_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS user_permissions("
    "  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    "  permission_id INTEGER NOT NULL REFERENCES permissions(id) ON DELETE CASCADE,"
    "  PRIMARY KEY(user_id, permission_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS group_permissions("
    "  group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,"
    "  permission_id INTEGER NOT NULL REFERENCES permissions(id) ON DELETE CASCADE,"
    "  PRIMARY KEY(group_id, permission_id)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO meta(key, value) VALUES('schema', '1');"
    "INSERT OR IGNORE INTO groups(name) VALUES('everyone');";

constexpr char kUserId[] = "SELECT id FROM users WHERE name = ?1";
constexpr char kGroupId[] = "SELECT id FROM groups WHERE name = ?1";
constexpr char kPermissionId[] = "SELECT id FROM permissions WHERE name = ?1";

int32_t CodeOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrorBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return kErrorSchema;
    case SQLITE_CANTOPEN:
      return kErrorOpen;
    case SQLITE_NOMEM:
      return kErrorInternal;
    default:
      return kErrorDatabase;
  }
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// One sqlite3 connection with its kept queries, used by one operation at a time.
class StoreConnection {
 public:
  explicit StoreConnection(const std::string& path) : path_(path) {}
  ~StoreConnection() {
    for (auto& entry : statements_) {
      sqlite3_finalize(entry.second.statement);
    }
    if (db_ != nullptr) {
      sqlite3_close_v2(db_);
    }
  }
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  sqlite3* db() const noexcept { return db_; }
  sqlite3** handle() noexcept { return &db_; }
  // Set when the file turned out not to be a database: the connection is closed when its
  // operation ends, and the next one opens the file afresh.
  bool broken() const noexcept { return broken_; }

  // Notes which file the path names now, the one just opened.
  void RememberFile() noexcept {
    struct stat info;
    known_ = ::stat(path_.c_str(), &info) == 0;
    if (known_) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
    }
  }
  // False when the path names another file than the one opened, or none: the database was
  // removed or replaced since.
  bool StillAtPath() const noexcept {
    struct stat info;
    return !known_ ||
           (::stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_);
  }

  [[noreturn]] void Fail(int rc, const std::string& what) {
    std::string message = "database '" + path_ + "': " + what + ": " +
                          (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    int32_t code = CodeOf(rc);
    if (code == kErrorSchema) {
      broken_ = true;
    }
    throw StoreError(code, message);
  }
  void Execute(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      Fail(rc, "statement failed");
    }
  }

  // A kept prepared query; `busy` while a Statement steps it.
  struct CachedStatement {
    sqlite3_stmt* statement = nullptr;
    bool busy = false;
  };
  CachedStatement& Cached(const char* sql) { return statements_[sql]; }

 private:
  const std::string& path_;
  sqlite3* db_ = nullptr;
  // The kept queries by their text; finalized when the connection closes.
  std::map<std::string, CachedStatement> statements_;
  bool broken_ = false;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// A connection taken from the pool for one operation, and given back at its end. A change
// also holds the change mutex, taken before the connection so that waiting changes hold
// none.
class Store::Lease {
 public:
  enum Kind { kRead, kChange };
  Lease(Store& store, Kind kind) : store_(store) {
    if (kind == kChange) {
      change_ = std::unique_lock<std::mutex>(store_.changeMutex_);
    }
    connection_ = store_.Acquire();
  }
  ~Lease() { store_.Return(std::move(connection_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  StoreConnection& operator*() const noexcept { return *connection_; }

 private:
  Store& store_;
  std::unique_lock<std::mutex> change_;
  std::unique_ptr<StoreConnection> connection_;
};

namespace {

// One use of a prepared query: the connection's kept statement for the text (prepared on first
// use), or a statement of its own when that one is already stepping. On destruction a kept
// statement is reset and its bindings cleared, which ends its read transaction; its own is
// finalized.
class Statement {
 public:
  Statement(StoreConnection& connection, const char* sql) : connection_(connection) {
    StoreConnection::CachedStatement& cached = connection_.Cached(sql);
    if (cached.statement != nullptr && !cached.busy) {
      statement_ = cached.statement;
      cached_ = &cached;
      cached.busy = true;
      return;
    }
    int rc = sqlite3_prepare_v3(connection_.db(), sql, -1,
                                cached.statement == nullptr ? SQLITE_PREPARE_PERSISTENT : 0,
                                &statement_, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      connection_.Fail(rc, "cannot prepare a query");
    }
    if (cached.statement == nullptr) {
      cached.statement = statement_;
      cached.busy = true;
      cached_ = &cached;
    }
  }
  ~Statement() {
    if (cached_ == nullptr) {
      sqlite3_finalize(statement_);
    } else {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
      cached_->busy = false;
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    int rc = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
      connection_.Fail(rc, "cannot bind a value");
    }
    return *this;
  }
  Statement& Bind(int index, int64_t value) {
    int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK) {
      connection_.Fail(rc, "cannot bind a value");
    }
    return *this;
  }
  // True while a row is there; false when done.
  bool Step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
      return true;
    }
    if (rc == SQLITE_DONE) {
      return false;
    }
    connection_.Fail(rc, "query failed");
  }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    int bytes = sqlite3_column_bytes(statement_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
  }
  int64_t Integer(int column) { return sqlite3_column_int64(statement_, column); }
  int Changes() { return sqlite3_changes(connection_.db()); }
  int ParameterCount() { return sqlite3_bind_parameter_count(statement_); }

 private:
  StoreConnection& connection_;
  sqlite3_stmt* statement_ = nullptr;
  StoreConnection::CachedStatement* cached_ = nullptr;
};

// A transaction that rolls back unless committed. Immediate ones take the write lock at
// once, so that a change never fails half-way for a lock.
class Transaction {
 public:
  Transaction(StoreConnection& connection, bool immediate) : connection_(connection) {
    connection_.Execute(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  ~Transaction() {
    if (!done_) {
      sqlite3_exec(connection_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    connection_.Execute("COMMIT");
    done_ = true;
  }

 private:
  StoreConnection& connection_;
  bool done_ = false;
};

std::vector<std::string> Names(StoreConnection& connection, const char* sql,
                               const std::string& argument) {
  Statement statement(connection, sql);
  if (statement.ParameterCount() > 0) {
    statement.Bind(1, argument);
  }
  std::vector<std::string> names;
  while (statement.Step()) {
    names.push_back(statement.Text(0));
  }
  return names;
}

int64_t IdOf(StoreConnection& connection, const char* sql, const std::string& name,
             const char* kind) {
  Statement statement(connection, sql);
  statement.Bind(1, name);
  if (!statement.Step()) {
    throw StoreError(kErrorArgument, std::string(kind) + " '" + name + "' does not exist");
  }
  return statement.Integer(0);
}

int64_t PermissionIdCreating(StoreConnection& connection, const std::string& name) {
  Statement insert(connection, "INSERT OR IGNORE INTO permissions(name) VALUES(?1)");
  insert.Bind(1, name).Step();
  return IdOf(connection, kPermissionId, name, "permission");
}

}  // namespace

Store::Store(std::string path)
    : path_(std::move(path)), limit_(std::max(1u, std::thread::hardware_concurrency())) {
  // Giving a connection back never allocates.
  idle_.reserve(limit_);
}

// Every operation has given its connection back by now; the idle ones close here.
Store::~Store() = default;

std::unique_ptr<StoreConnection> Store::Acquire() {
  std::unique_ptr<StoreConnection> connection;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || open_ < limit_; });
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
    } else {
      ++open_;
    }
  }
  // A kept connection reads the file it opened even after that file was removed or replaced;
  // then it is closed and the path opened afresh in its place.
  if (connection != nullptr && connection->StillAtPath()) {
    return connection;
  }
  connection.reset();
  try {
    return Open();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    returned_.notify_one();
    throw;
  }
}

void Store::Return(std::unique_ptr<StoreConnection> connection) noexcept {
  bool broken = connection->broken();
  if (broken) {
    connection.reset();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken) {
      --open_;
    } else {
      idle_.push_back(std::move(connection));
    }
  }
  returned_.notify_one();
}

std::unique_ptr<StoreConnection> Store::Open() {
  // SQLite counts its memory under one process-wide mutex by default, taken on every
  // allocation: with readers on several connections that mutex, not the database, becomes
  // the limit. The count is not used, so it is switched off before SQLite starts (a call
  // after that, when something else in the process started it first, changes nothing).
  static std::once_flag memoryStatistics;
  std::call_once(memoryStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  std::lock_guard<std::mutex> lock(openMutex_);
  auto connection = std::make_unique<StoreConnection>(path_);
  bool create = !FileExists(path_);
  // Each connection serves one thread at a time, so SQLite's own per-connection mutex is
  // not needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path_.c_str(), connection->handle(), flags, nullptr);
  sqlite3* db = connection->db();
  if (rc != SQLITE_OK) {
    throw StoreError(kErrorOpen, "database '" + path_ + "': cannot open: " +
                                     (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
  connection->RememberFile();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  connection->Execute("PRAGMA foreign_keys = ON");
  if (create) {
    connection->Execute("PRAGMA journal_mode = WAL");
    Transaction transaction(*connection, true);
    connection->Execute(kSchema);
    transaction.Commit();
  }
  // An existing file is checked before anything is written to it.
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'schema'", -1, &raw, nullptr);
  bool valid = false;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(raw, 0);
      valid =
          value != nullptr && std::string(reinterpret_cast<const char*>(value)) == kSchemaVersion;
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(raw);
  if (rc != SQLITE_OK && CodeOf(rc) != kErrorDatabase) {
    connection->Fail(rc, "cannot read the schema");
  }
  if (!valid) {
    throw StoreError(kErrorSchema,
                     "database '" + path_ + "': not a user database (schema missing)");
  }
  if (!create) {
    connection->Execute("PRAGMA journal_mode = WAL");
  }
  return connection;
}

void Store::Check() {
  Lease lease(*this, Lease::kRead);
}

// ---- Reads -------------------------------------------------------------------------

std::optional<UserRecord> Store::FindUser(const std::string& name) {
  Lease lease(*this, Lease::kRead);
  Statement statement(*lease, "SELECT name, ha1, srp_verifier FROM users WHERE name = ?1");
  statement.Bind(1, name);
  if (!statement.Step()) {
    return std::nullopt;
  }
  return UserRecord{statement.Text(0), statement.Text(1), statement.Text(2)};
}

std::vector<std::string> Store::UserNames() {
  Lease lease(*this, Lease::kRead);
  return Names(*lease, "SELECT name FROM users ORDER BY name", "");
}

std::optional<std::string> Store::FindGroup(const std::string& name) {
  Lease lease(*this, Lease::kRead);
  std::vector<std::string> names = Names(*lease, "SELECT name FROM groups WHERE name = ?1", name);
  if (names.empty()) {
    return std::nullopt;
  }
  return names.front();
}

std::vector<std::string> Store::GroupNames() {
  Lease lease(*this, Lease::kRead);
  return Names(*lease, "SELECT name FROM groups ORDER BY name", "");
}

std::vector<std::string> Store::GroupMembers(const std::string& group) {
  Lease lease(*this, Lease::kRead);
  return Names(*lease,
               "SELECT u.name FROM users u JOIN memberships m ON m.user_id = u.id"
               " JOIN groups g ON g.id = m.group_id WHERE g.name = ?1 ORDER BY u.name",
               group);
}

std::vector<std::string> Store::GroupPermissions(const std::string& group) {
  Lease lease(*this, Lease::kRead);
  return Names(
      *lease,
      "SELECT p.name FROM permissions p JOIN group_permissions gp ON gp.permission_id = p.id"
      " JOIN groups g ON g.id = gp.group_id WHERE g.name = ?1 ORDER BY p.name",
      group);
}

std::vector<std::string> Store::UserGroups(const std::string& user) {
  Lease lease(*this, Lease::kRead);
  return Names(*lease,
               "SELECT g.name FROM groups g JOIN memberships m ON m.group_id = g.id"
               " JOIN users u ON u.id = m.user_id WHERE u.name = ?1 ORDER BY g.name",
               user);
}

std::vector<std::string> Store::UserPermissions(const std::string& user) {
  Lease lease(*this, Lease::kRead);
  return Names(
      *lease,
      "SELECT p.name FROM permissions p JOIN user_permissions up ON up.permission_id = p.id"
      " JOIN users u ON u.id = up.user_id WHERE u.name = ?1 ORDER BY p.name",
      user);
}

std::vector<std::string> Store::AggregatePermissions(const std::string& user) {
  Lease lease(*this, Lease::kRead);
  return Names(*lease,
               "SELECT p.name FROM permissions p WHERE p.id IN ("
               " SELECT up.permission_id FROM user_permissions up JOIN users u ON u.id = up.user_id"
               "  WHERE u.name = ?1"
               " UNION SELECT gp.permission_id FROM group_permissions gp"
               "  JOIN memberships m ON m.group_id = gp.group_id JOIN users u ON u.id = m.user_id"
               "  WHERE u.name = ?1)"
               " ORDER BY p.name",
               user);
}

std::optional<std::string> Store::FindPermission(const std::string& name) {
  Lease lease(*this, Lease::kRead);
  std::vector<std::string> names =
      Names(*lease, "SELECT name FROM permissions WHERE name = ?1", name);
  if (names.empty()) {
    return std::nullopt;
  }
  return names.front();
}

std::vector<std::string> Store::RegisteredPermissions() {
  Lease lease(*this, Lease::kRead);
  return Names(*lease, "SELECT name FROM permissions ORDER BY name", "");
}

std::vector<std::string> Store::RegisterPermissions(const std::vector<std::string>& names,
                                                    bool create) {
  Lease lease(*this, create ? Lease::kChange : Lease::kRead);
  Transaction transaction(*lease, create);
  std::vector<std::string> result;
  for (const std::string& name : names) {
    if (create) {
      Statement insert(*lease, "INSERT OR IGNORE INTO permissions(name) VALUES(?1)");
      insert.Bind(1, name).Step();
    }
    Statement find(*lease, "SELECT name FROM permissions WHERE name = ?1");
    find.Bind(1, name);
    if (find.Step()) {
      std::string stored = find.Text(0);
      if (std::find(result.begin(), result.end(), stored) == result.end()) {
        result.push_back(std::move(stored));
      }
    }
  }
  transaction.Commit();
  return result;
}

// ---- Changes -----------------------------------------------------------------------

void Store::AddUser(const UserRecord& user) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  Statement insert(*lease,
                   "INSERT OR IGNORE INTO users(name, ha1, srp_verifier) VALUES(?1, ?2, ?3)");
  insert.Bind(1, user.name).Bind(2, user.digestHash).Bind(3, user.verifierText).Step();
  if (insert.Changes() == 0) {
    throw StoreError(kErrorArgument, "user '" + user.name + "' already exists");
  }
  transaction.Commit();
}

void Store::SetCredentials(const UserRecord& user) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  Statement update(*lease, "UPDATE users SET ha1 = ?2, srp_verifier = ?3 WHERE name = ?1");
  update.Bind(1, user.name).Bind(2, user.digestHash).Bind(3, user.verifierText).Step();
  if (update.Changes() == 0) {
    throw StoreError(kErrorArgument, "user '" + user.name + "' does not exist");
  }
  transaction.Commit();
}

void Store::DeleteUser(const std::string& name) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  Statement remove(*lease, "DELETE FROM users WHERE name = ?1");
  remove.Bind(1, name).Step();
  if (remove.Changes() == 0) {
    throw StoreError(kErrorArgument, "user '" + name + "' does not exist");
  }
  transaction.Commit();
}

void Store::GrantUser(const std::string& user, const std::string& permission) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  int64_t userId = IdOf(*lease, kUserId, user, "user");
  int64_t permissionId = PermissionIdCreating(*lease, permission);
  Statement insert(*lease,
                   "INSERT OR IGNORE INTO user_permissions(user_id, permission_id) VALUES(?1, ?2)");
  insert.Bind(1, userId).Bind(2, permissionId).Step();
  if (insert.Changes() == 0) {
    throw StoreError(kErrorArgument,
                     "user '" + user + "' already holds permission '" + permission + "'");
  }
  transaction.Commit();
}

void Store::RevokeUser(const std::string& user, const std::string& permission) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  int64_t userId = IdOf(*lease, kUserId, user, "user");
  Statement remove(*lease,
                   "DELETE FROM user_permissions WHERE user_id = ?1 AND permission_id ="
                   " (SELECT id FROM permissions WHERE name = ?2)");
  remove.Bind(1, userId).Bind(2, permission).Step();
  if (remove.Changes() == 0) {
    throw StoreError(kErrorArgument,
                     "user '" + user + "' does not hold permission '" + permission + "'");
  }
  transaction.Commit();
}

void Store::AddGroup(const std::string& name) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  Statement insert(*lease, "INSERT OR IGNORE INTO groups(name) VALUES(?1)");
  insert.Bind(1, name).Step();
  if (insert.Changes() == 0) {
    throw StoreError(kErrorArgument, "group '" + name + "' already exists");
  }
  transaction.Commit();
}

void Store::DeleteGroup(const std::string& name) {
  Lease lease(*this, Lease::kChange);
  if (sqlite3_stricmp(name.c_str(), kEveryoneGroup) == 0) {
    throw StoreError(kErrorArgument, "group 'everyone' always exists and cannot be deleted");
  }
  Transaction transaction(*lease, true);
  Statement remove(*lease, "DELETE FROM groups WHERE name = ?1");
  remove.Bind(1, name).Step();
  if (remove.Changes() == 0) {
    throw StoreError(kErrorArgument, "group '" + name + "' does not exist");
  }
  transaction.Commit();
}

void Store::GrantGroup(const std::string& group, const std::string& permission) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  int64_t groupId = IdOf(*lease, kGroupId, group, "group");
  int64_t permissionId = PermissionIdCreating(*lease, permission);
  Statement insert(
      *lease, "INSERT OR IGNORE INTO group_permissions(group_id, permission_id) VALUES(?1, ?2)");
  insert.Bind(1, groupId).Bind(2, permissionId).Step();
  if (insert.Changes() == 0) {
    throw StoreError(kErrorArgument,
                     "group '" + group + "' already grants permission '" + permission + "'");
  }
  transaction.Commit();
}

void Store::RevokeGroup(const std::string& group, const std::string& permission) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  int64_t groupId = IdOf(*lease, kGroupId, group, "group");
  Statement remove(*lease,
                   "DELETE FROM group_permissions WHERE group_id = ?1 AND permission_id ="
                   " (SELECT id FROM permissions WHERE name = ?2)");
  remove.Bind(1, groupId).Bind(2, permission).Step();
  if (remove.Changes() == 0) {
    throw StoreError(kErrorArgument,
                     "group '" + group + "' does not grant permission '" + permission + "'");
  }
  transaction.Commit();
}

void Store::AddMember(const std::string& user, const std::string& group) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  int64_t userId = IdOf(*lease, kUserId, user, "user");
  int64_t groupId = IdOf(*lease, kGroupId, group, "group");
  Statement insert(*lease, "INSERT OR IGNORE INTO memberships(user_id, group_id) VALUES(?1, ?2)");
  insert.Bind(1, userId).Bind(2, groupId).Step();
  if (insert.Changes() == 0) {
    throw StoreError(kErrorArgument,
                     "user '" + user + "' is already a member of group '" + group + "'");
  }
  transaction.Commit();
}

void Store::DeleteMember(const std::string& user, const std::string& group) {
  Lease lease(*this, Lease::kChange);
  Transaction transaction(*lease, true);
  int64_t userId = IdOf(*lease, kUserId, user, "user");
  int64_t groupId = IdOf(*lease, kGroupId, group, "group");
  Statement remove(*lease, "DELETE FROM memberships WHERE user_id = ?1 AND group_id = ?2");
  remove.Bind(1, userId).Bind(2, groupId).Step();
  if (remove.Changes() == 0) {
    throw StoreError(kErrorArgument,
                     "user '" + user + "' is not a member of group '" + group + "'");
  }
  transaction.Commit();
}

}  // namespace qvauth
