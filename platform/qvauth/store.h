// The SQLite user store behind libqvauth.so and the qvauth command.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// One connection to the database file with its kept queries (store.cpp).
class StoreConnection;

/// The database file `path`, opened on first use: created with its schema when the file
/// does not exist, refused (kErrorSchema) when it exists without the schema. Any thread may
/// call any operation. Each operation takes a connection of its own from a small pool
/// (opening one while fewer than the bound are open, else waiting for one to come back), so
/// reads run in parallel; a connection serves one operation at a time and all are closed
/// with the Store. A kept connection whose file was removed or replaced since it opened it is
/// closed, and the path opened afresh. Changes of this process take their turn on a mutex, changes
/// of other processes are waited for by SQLite (busy timeout). Each operation is one short
/// transaction and sees every change committed before it. Queries are prepared once per
/// connection and kept; each is reset after use, so no read transaction outlives the
/// operation. Every failure raises StoreError; a change that fails is rolled back whole.
/// Group and permission names compare without regard to ASCII case, user names exactly.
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
  class Lease;

  std::unique_ptr<StoreConnection> Acquire();
  void Return(std::unique_ptr<StoreConnection> connection) noexcept;
  std::unique_ptr<StoreConnection> Open();

  std::string path_;
  // Most connections open at once: the hardware threads.
  const size_t limit_;
  // Guards idle_ and open_.
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<StoreConnection>> idle_;
  size_t open_ = 0;  // idle or in use
  // Connections are opened one at a time, so that a missing file is created with its schema
  // before another connection looks at it.
  std::mutex openMutex_;
  // One change of this process at a time, so that they queue here rather than in SQLite's
  // busy wait.
  std::mutex changeMutex_;
};

}  // namespace qvauth
