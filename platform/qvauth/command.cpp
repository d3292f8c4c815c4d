// qvauth: the command that manages the users, groups and permissions of the user database.
//
//   qvauth [--password-stdin] VERB ARGUMENTS
//
// The database is that of libqvauth.so: $QVAUTH_DB, or users.db in the directory ZERira of
// the shared directory. Exit status: 0 done, 1 refused or failed (nothing changed), 2 usage.
#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "credentials.h"
#include "database_path.h"
#include "password_input.h"
#include "qvauth.h"
#include "store.h"

namespace qvauth {
namespace {

// Turns a command line into one operation on the user database. main calls Run, which sets the
// options apart, finds the command in the table from Verbs, checks the argument count, opens a
// Store on DatabasePath and calls the row's function. That function passes names through
// CheckedName, takes password values from Credentials where it needs them, and returns the line to
// print. Errors travel as exceptions, Refusal or StoreError, and main turns them into a message on
// standard error and an exit status.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Longest name accepted for a user, a group or a permission.
constexpr size_t kMaxNameLength = 128;

constexpr char kUsage[] =
    "usage: qvauth [--password-stdin] COMMAND\n"
    "  user add NAME            add a user; asks for its password\n"
    "  user passwd NAME         set a user's password\n"
    "  user del NAME            delete a user\n"
    "  user grant NAME PERM     give a user a permission\n"
    "  user revoke NAME PERM    take a permission from a user\n"
    "  group add NAME           add a group\n"
    "  group del NAME           delete a group (not 'everyone')\n"
    "  group grant GROUP PERM   give a group a permission\n"
    "  group revoke GROUP PERM  take a permission from a group\n"
    "  member add USER GROUP    make a user a member of a group\n"
    "  member del USER GROUP    end a membership\n"
    "  list                     show users, groups and permissions\n"
    "The password is read from the terminal without echo, or with --password-stdin as one\n"
    "line of standard input. The database is $QVAUTH_DB, or ZERira/users.db in the shared\n"
    "directory.\n";

// A usage or name error: reported with its message and the exit status 2 or 1.
struct Refusal {
  int status;
  std::string message;
};

// Letters, digits, '.', '-', '_' and '@'; user names are then lower-cased.
std::string CheckedName(const std::string& name, const char* kind, bool lowerCase) {
  // The limit counts bytes: 128 pass, 129 are refused.
  if (name.empty() || name.size() > kMaxNameLength) {
    throw Refusal{kExitFailed, std::string(kind) + " name must have 1 to " +
                                   std::to_string(kMaxNameLength) + " characters"};
  }
  std::string result;
  for (char c : name) {
    // The character functions are undefined for negative values, which a plain char above 0x7F can
    // have, hence the unsigned byte.
    unsigned char byte = static_cast<unsigned char>(c);
    // The 0x80 test keeps out letters that a locale might add. A colon must stay out because
    // VerifierText hashes name, colon and password as one text: name a:b with password c would
    // otherwise hash the same bytes as name a with password b:c.
    if (!(std::isalnum(byte) && byte < 0x80) && c != '.' && c != '-' && c != '_' && c != '@') {
      throw Refusal{kExitFailed, std::string(kind) + " name '" + name +
                                     "' refused: only letters, digits, '.', '-', '_' and '@'"
                                     " are allowed"};
    }
    result.push_back(lowerCase ? static_cast<char>(std::tolower(byte)) : c);
  }
  return result;
}

// Lower-casing makes Bob and bob the same user. It has to come before Credentials, because the
// name is part of both hashed texts and another casing would give other values.
std::string UserName(const std::string& name) {
  return CheckedName(name, "user", true);
}
// Case is kept for groups, so Staff and staff remain two different names; permissions work the
// same way.
std::string GroupName(const std::string& name) {
  return CheckedName(name, "group", false);
}
std::string PermissionName(const std::string& name) {
  return CheckedName(name, "permission", false);
}

// The user's credentials from a password read as the options say; the password itself is
// wiped before this returns.
UserRecord Credentials(const std::string& name, bool fromStdin) {
  std::string password;
  std::string error;
  // Only the terminal reader fills in error, so a failure on standard input gets a fixed message
  // below.
  bool ok = fromStdin ? ReadPasswordFromStdin(password)
                      : ReadPasswordFromTerminal("Password for " + name + ": ", password, error);
  if (!ok) {
    throw Refusal{kExitFailed, fromStdin ? "no password on standard input" : error};
  }
  if (password.empty()) {
    throw Refusal{kExitFailed, "empty password refused"};
  }
  UserRecord record;
  // Either derivation can throw. Unwinding alone would release the string without clearing it, so
  // the password is wiped here before the exception goes on.
  try {
    record = UserRecord{name, DigestHash(name, password), NewVerifierText(name, password)};
  } catch (...) {
    WipeString(password);
    throw;
  }
  WipeString(password);
  return record;
}

std::string Joined(const std::vector<std::string>& names) {
  if (names.empty()) {
    return "(none)";
  }
  std::string text;
  for (const std::string& name : names) {
    // The separator goes before each name but the first: a and b give "a, b".
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

void List(Store& store) {
  std::printf("Users:\n");
  for (const std::string& user : store.UserNames()) {
    // The strings from Joined are temporaries that live until printf returns, so their pointers
    // stay valid for the call.
    std::printf("  %s\n    groups: %s\n    own permissions: %s\n    all permissions: %s\n",
                user.c_str(), Joined(store.UserGroups(user)).c_str(),
                Joined(store.UserPermissions(user)).c_str(),
                Joined(store.AggregatePermissions(user)).c_str());
  }
  std::printf("Groups:\n");
  for (const std::string& group : store.GroupNames()) {
    std::printf("  %s\n    permissions: %s\n    members: %s\n", group.c_str(),
                Joined(store.GroupPermissions(group)).c_str(),
                Joined(store.GroupMembers(group)).c_str());
  }
  std::printf("Permissions:\n");
  for (const std::string& permission : store.RegisteredPermissions()) {
    std::printf("  %s\n", permission.c_str());
  }
}

struct Verb {
  const char* object;  // "user", "group", "member" or "list"
  const char* action;  // null for "list"
  // Words expected after the object and action: 2 for "user grant", 0 for "list".
  int arguments;
  // Run passes exactly as many words as the row declares, so the functions index them without a
  // check. The bool is true when --password-stdin was given.
  std::function<std::string(Store&, const std::vector<std::string>&, bool)> run;
};

// One row per verb: what it needs and what it does; the result is the line printed.
const std::vector<Verb>& Verbs() {
  // Built on the first call and kept. Run stops at the first row that matches, so a second row
  // with the same object and action would never be reached.
  static const std::vector<Verb> verbs = {
      {"user", "add", 1,
       [](Store& store, const std::vector<std::string>& a, bool fromStdin) {
         std::string name = UserName(a[0]);
         // Comes before Credentials, so that an exception from this check ends the command before
         // a password is asked for.
         store.Check();
         store.AddUser(Credentials(name, fromStdin));
         return "user '" + name + "' added";
       }},
      {"user", "passwd", 1,
       [](Store& store, const std::vector<std::string>& a, bool fromStdin) {
         std::string name = UserName(a[0]);
         // Looked up first, so that nobody types a password for a user that does not exist.
         if (!store.FindUser(name)) {
           throw StoreError(kErrorArgument, "user '" + name + "' does not exist");
         }
         store.SetCredentials(Credentials(name, fromStdin));
         return "password of user '" + name + "' set";
       }},
      {"user", "del", 1,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = UserName(a[0]);
         store.DeleteUser(name);
         return "user '" + name + "' deleted";
       }},
      {"user", "grant", 2,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = UserName(a[0]);
         std::string permission = PermissionName(a[1]);
         store.GrantUser(name, permission);
         return "user '" + name + "' granted '" + permission + "'";
       }},
      {"user", "revoke", 2,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = UserName(a[0]);
         std::string permission = PermissionName(a[1]);
         store.RevokeUser(name, permission);
         return "user '" + name + "' revoked '" + permission + "'";
       }},
      {"group", "add", 1,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = GroupName(a[0]);
         store.AddGroup(name);
         return "group '" + name + "' added";
       }},
      {"group", "del", 1,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = GroupName(a[0]);
         store.DeleteGroup(name);
         return "group '" + name + "' deleted";
       }},
      {"group", "grant", 2,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = GroupName(a[0]);
         std::string permission = PermissionName(a[1]);
         store.GrantGroup(name, permission);
         return "group '" + name + "' granted '" + permission + "'";
       }},
      {"group", "revoke", 2,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string name = GroupName(a[0]);
         std::string permission = PermissionName(a[1]);
         store.RevokeGroup(name, permission);
         return "group '" + name + "' revoked '" + permission + "'";
       }},
      {"member", "add", 2,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string user = UserName(a[0]);
         std::string group = GroupName(a[1]);
         store.AddMember(user, group);
         return "user '" + user + "' added to group '" + group + "'";
       }},
      {"member", "del", 2,
       [](Store& store, const std::vector<std::string>& a, bool) {
         std::string user = UserName(a[0]);
         std::string group = GroupName(a[1]);
         store.DeleteMember(user, group);
         return "user '" + user + "' removed from group '" + group + "'";
       }},
      {"list", nullptr, 0,
       [](Store& store, const std::vector<std::string>&, bool) {
         List(store);
         // List has already printed everything; the empty text tells Run to print no result line.
         return std::string();
       }},
  };
  return verbs;
}

int Run(int argc, char** argv) {
  std::vector<std::string> words;
  bool fromStdin = false;
  for (int i = 1; i < argc; ++i) {
    // Options are taken out wherever they stand, so "user add Bob --password-stdin" leaves the
    // words user, add and Bob.
    std::string word = argv[i];
    if (word == "--password-stdin") {
      fromStdin = true;
    } else if (word == "-h" || word == "--help") {
      // Help ends the command at once, before the database is opened, and goes to standard output
      // because it was asked for.
      std::fputs(kUsage, stdout);
      return kExitDone;
    } else {
      words.push_back(word);
    }
  }
  for (const Verb& verb : Verbs()) {
    // Number of words that name the command itself: "list" has no action, so its arguments start
    // at index 1 instead of 2.
    size_t head = verb.action == nullptr ? 1 : 2;
    // The size test must stay first; it keeps words[0] and words[1] within range.
    if (words.size() < head || words[0] != verb.object ||
        (verb.action != nullptr && words[1] != verb.action)) {
      continue;
    }
    // The command is already known here, so a wrong count is an error rather than a reason to try
    // the next row. For example, "user grant bob" has 3 words where 2 + 2 are needed.
    if (words.size() != head + static_cast<size_t>(verb.arguments)) {
      throw Refusal{kExitUsage, "wrong number of arguments\n" + std::string(kUsage)};
    }
    // Opened only after the count is right, so a usage error never constructs a Store.
    Store store(DatabasePath());
    std::string done =
        verb.run(store, std::vector<std::string>(words.begin() + head, words.end()), fromStdin);
    if (!done.empty()) {
      std::printf("%s\n", done.c_str());
    }
    return kExitDone;
  }
  // Reached when no row matched. An empty command line gets the usage text alone; "user" without
  // an action counts as an unknown command.
  throw Refusal{kExitUsage,
                words.empty() ? std::string(kUsage) : "unknown command\n" + std::string(kUsage)};
}

}  // namespace
}  // namespace qvauth

int main(int argc, char** argv) {
  try {
    return qvauth::Run(argc, argv);
  } catch (const qvauth::Refusal& refusal) {
    // Refusal has no base class, so the std::exception handler below would not catch it. It
    // carries its own status, while the other handlers report 1.
    std::fprintf(stderr, "qvauth: %s\n", refusal.message.c_str());
    return refusal.status;
  } catch (const qvauth::StoreError& error) {
    std::fprintf(stderr, "qvauth: %s\n", error.what());
    return qvauth::kExitFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qvauth: failed: %s\n", error.what());
    return qvauth::kExitFailed;
  }
}
