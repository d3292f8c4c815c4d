// The SQLite user store behind libqvauth.so and the qvauth command.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvauth {

/// A failure of the store: one of the error codes of qvauth.h and a message naming what
/// failed.
class StoreError : public std::runtime_error {
 public:
  StoreError(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int32_t code() const noexcept { return code_; }

 private:
  int32_t code_;
};

/// One user's stored credentials.
struct UserRecord {
  std::string name;
  std::string digestHash;    ///< HA1, lower-case hex; empty when none
  std::string verifierText;  ///< SRP verifier text; empty when none
};

/// The name of the group that always exists.
inline constexpr char kEveryoneGroup[] = "everyone";

/// How long a statement waits for a lock held by another connection, in milliseconds.
inline constexpr int kBusyTimeoutMs = 2000;

/// The database file `path`, opened on first use: created with its schema when the file
/// does not exist, refused (kErrorSchema) when it exists without the schema. The one
/// connection is serialised by a mutex, so any thread may call any operation; each
/// operation is one short transaction and sees every change committed before it. Queries
/// are prepared once per connection and kept; each is reset after use, so no read
/// transaction outlives the operation. Every
/// failure raises StoreError; a change that fails is rolled back whole. Group and
/// permission names compare without regard to ASCII case, user names exactly.
class Store {
 public:
  explicit Store(std::string path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const noexcept { return path_; }

  /// Opens the database (creating it when missing) and checks its schema.
  void Check();

  // ---- Reads -----------------------------------------------------------------------
  std::optional<UserRecord> FindUser(const std::string& name);
  std::vector<std::string> UserNames();
  /// The stored spelling of group `name`, if it exists.
  std::optional<std::string> FindGroup(const std::string& name);
  std::vector<std::string> GroupNames();
  std::vector<std::string> GroupMembers(const std::string& group);
  std::vector<std::string> GroupPermissions(const std::string& group);
  std::vector<std::string> UserGroups(const std::string& user);
  std::vector<std::string> UserPermissions(const std::string& user);
  /// The user's own permissions and those of all its groups, each once, in name order.
  std::vector<std::string> AggregatePermissions(const std::string& user);
  /// The stored spelling of permission `name`, if it is registered.
  std::optional<std::string> FindPermission(const std::string& name);
  std::vector<std::string> RegisteredPermissions();
  /// Registers the names not yet registered (when `create`), in one transaction, and
  /// gives the stored spelling of each name asked for that is registered, each once, in
  /// the order asked.
  std::vector<std::string> RegisterPermissions(const std::vector<std::string>& names, bool create);

  // ---- Changes, each one transaction ------------------------------------------------
  void AddUser(const UserRecord& user);
  void SetCredentials(const UserRecord& user);
  void DeleteUser(const std::string& name);
  void GrantUser(const std::string& user, const std::string& permission);
  void RevokeUser(const std::string& user, const std::string& permission);
  void AddGroup(const std::string& name);
  void DeleteGroup(const std::string& name);
  void GrantGroup(const std::string& group, const std::string& permission);
  void RevokeGroup(const std::string& group, const std::string& permission);
  void AddMember(const std::string& user, const std::string& group);
  void DeleteMember(const std::string& user, const std::string& group);

 private:
  class Statement;
  class Transaction;

  sqlite3* Connection();  // opens on first use; mutex_ held
  void Close() noexcept;
  [[noreturn]] void Fail(int rc, const std::string& what);
  void Execute(const char* sql);
  std::vector<std::string> Names(const char* sql, const std::string& argument);
  int64_t IdOf(const char* sql, const std::string& name, const char* kind);
  int64_t PermissionIdCreating(const std::string& name);

  // A kept prepared query; `busy` while a Statement steps it.
  struct CachedStatement {
    sqlite3_stmt* statement = nullptr;
    bool busy = false;
  };

  std::string path_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  // The connection's kept queries by their text; finalized when the connection closes.
  std::map<std::string, CachedStatement> statements_;
  // Counts the connections closed, so that a Statement outliving its connection (a failure
  // closed it) leaves the new one's queries alone.
  uint64_t closeCount_ = 0;
};

}  // namespace qvauth
