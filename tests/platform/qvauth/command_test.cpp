// The qvauth command: each verb, its refusals, and that a refused command changes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "credentials.h"
#include "qvauth_fixture.h"

namespace qvauth_test {
namespace {

// Every row of every table, as text: two dumps are equal exactly when nothing changed.
std::string Dump(const std::string& path) {
  sqlite3* db = nullptr;
  std::string dump;
  // Read-only, so that taking a dump can neither create nor alter the database. SQLite may hand
  // back a handle even when opening fails, which is why it is closed on that path too.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "<unreadable>";
  }
  for (const char* table :
       {"users", "groups", "permissions", "memberships", "user_permissions", "group_permissions"}) {
    // Without an order SQLite may return rows in any sequence, and two dumps of equal tables could
    // differ.
    std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2";
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          // SQLite passes the last-but-one argument of sqlite3_exec through as this pointer, since
          // a callback given as a plain function pointer cannot capture the string.
          auto* text = static_cast<std::string*>(out);
          for (int i = 0; i < columns; ++i) {
            *text += std::string(values[i] ? values[i] : "NULL") + "|";
          }
          *text += "\n";
          // Any other value would abort the query and cut the dump short.
          return 0;
        },
        &dump, nullptr);
    // Marks the end of a table, so that a row moved from one table to the next still changes the
    // dump.
    dump += "--\n";
  }
  sqlite3_close(db);
  return dump;
}

// Each test gets a database of its own with the same start: alice holds "read" herself and "write"
// through the group admins. The refusal rows count on exactly this state.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.AddUser("alice", "secret"));
    // The order matters: the group has to exist before a member or a permission can be added to
    // it.
    for (std::vector<std::string> verb :
         std::vector<std::vector<std::string>>{{"group", "add", "admins"},
                                               {"member", "add", "alice", "admins"},
                                               {"group", "grant", "admins", "write"},
                                               {"user", "grant", "alice", "read"}}) {
      ASSERT_EQ(fixture_.Run(verb).exitCode, 0);
    }
  }
  QvauthFixture fixture_;
};

TEST_F(CommandTest, EachVerbChangesWhatItNames) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string listed;  // a line `list` shows afterwards
  };
  // The rows run in order on one database and build on each other: bob.smith is added before his
  // password, permission and membership, and alice and admins are emptied before they are deleted.
  // The mixed-case name is listed in lower case, and the later rows use that form.
  const Case cases[] = {
      {{"user", "add", "Bob.Smith@example-1_x", "--password-stdin"},
       "pw\n",
       "  bob.smith@example-1_x\n"},
      {{"--password-stdin", "user", "passwd", "bob.smith@example-1_x"}, "new\r\n", ""},
      {{"user", "grant", "bob.smith@example-1_x", "deploy"}, "", "own permissions: deploy"},
      {{"group", "add", "ops"}, "", "  ops\n"},
      {{"group", "grant", "ops", "restart"}, "", "permissions: restart"},
      {{"member", "add", "bob.smith@example-1_x", "ops"}, "", "members: bob.smith@example-1_x"},
      {{"user", "revoke", "alice", "read"}, "", "own permissions: (none)"},
      {{"group", "revoke", "admins", "write"}, "", "permissions: (none)\n    members: alice"},
      {{"member", "del", "alice", "admins"}, "", "members: (none)"},
      {{"group", "del", "admins"}, "", ""},
      {{"user", "del", "alice"}, "", ""},
  };
  for (const Case& c : cases) {
    // Needs at least three arguments in each row; a shorter one would read past the end of the
    // vector.
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
    CommandResult result = fixture_.Run(c.arguments, c.input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string listing = fixture_.Run({"list"}).out;
    EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
  }
  std::string listing = fixture_.Run({"list"}).out;
  // The two deletions have an empty expected line, which matches any listing, so their effect is
  // checked here by absence.
  EXPECT_EQ(listing.find("alice"), std::string::npos);
  EXPECT_EQ(listing.find("admins"), std::string::npos);
}

TEST_F(CommandTest, RefusalsNameTheFaultAndChangeNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string message;
  };
  // Exit code 2 stands for a command line that cannot be understood, such as an unknown verb or a
  // wrong number of arguments; 1 stands for a well-formed command that is refused.
  const Case cases[] = {
      {{"user", "add", "alice", "--password-stdin"}, "pw\n", 1, "already exists"},
      {{"user", "add", "ALICE", "--password-stdin"}, "pw\n", 1, "already exists"},
      {{"user", "add", "bad name", "--password-stdin"}, "pw\n", 1, "refused"},
      {{"user", "add", "bad/name", "--password-stdin"}, "pw\n", 1, "refused"},
      {{"user", "add", "caf\xC3\xA9", "--password-stdin"}, "pw\n", 1, "refused"},
      {{"user", "add", "", "--password-stdin"}, "pw\n", 1, "1 to 128"},
      {{"user", "add", "bob", "--password-stdin"}, "", 1, "no password"},
      {{"user", "add", "bob", "--password-stdin"}, "\n", 1, "empty password"},
      {{"user", "add", "bob"}, "pw\n", 1, "no terminal"},
      {{"user", "add", "bob", "secret"}, "", 2, "wrong number of arguments"},
      {{"user", "passwd", "nobody", "--password-stdin"}, "pw\n", 1, "does not exist"},
      {{"user", "del", "nobody"}, "", 1, "does not exist"},
      {{"user", "grant", "nobody", "read"}, "", 1, "user 'nobody' does not exist"},
      {{"user", "grant", "alice", "read"}, "", 1, "already holds"},
      {{"user", "grant", "alice", "bad;perm"}, "", 1, "refused"},
      {{"user", "revoke", "alice", "write"}, "", 1, "does not hold"},
      {{"group", "add", "Admins"}, "", 1, "already exists"},
      {{"group", "del", "everyone"}, "", 1, "cannot be deleted"},
      {{"group", "del", "nothing"}, "", 1, "does not exist"},
      {{"group", "grant", "nothing", "x"}, "", 1, "group 'nothing' does not exist"},
      {{"group", "revoke", "admins", "read"}, "", 1, "does not grant"},
      {{"member", "add", "alice", "admins"}, "", 1, "already a member"},
      {{"member", "add", "alice", "nothing"}, "", 1, "does not exist"},
      {{"member", "del", "alice", "everyone"}, "", 1, "not a member"},
      {{"frobnicate"}, "", 2, "unknown command"},
      {{}, "", 2, "usage"},
  };
  // Taken once for all rows: each must leave the database as it was, so a row that changes it also
  // fails the rows after it.
  std::string before = Dump(fixture_.databasePath());
  for (const Case& c : cases) {
    // Prints the whole vector, because some rows have fewer than three arguments and one has none.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    CommandResult result = fixture_.Run(c.arguments, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(Dump(fixture_.databasePath()), before);
  }
}

TEST_F(CommandTest, PasswordIsNeverStoredOrPrinted) {
  const std::string password = "Pass-Word-4711";
  CommandResult added = fixture_.Run({"user", "add", "carol", "--password-stdin"}, password);
  ASSERT_EQ(added.exitCode, 0) << added.err;
  CommandResult changed =
      fixture_.Run({"user", "passwd", "carol", "--password-stdin"}, password + "2\n");
  ASSERT_EQ(changed.exitCode, 0);
  std::string everything = added.out + added.err + changed.out + changed.err +
                           fixture_.Run({"list"}).out + Dump(fixture_.databasePath());
  // The raw files are searched as well as the rows, since SQLite can keep bytes of replaced rows
  // in its pages, and recent changes may still be in the write-ahead log.
  for (const char* suffix : {"", "-wal"}) {
    everything += QvauthFixture::ReadFile(fixture_.databasePath() + suffix);
  }
  EXPECT_EQ(everything.find(password), std::string::npos);
}

TEST_F(CommandTest, LongPasswordsAreReadWhole) {
  // Long enough that the buffer the password is read into grows several times.
  for (size_t length : {15u, 16u, 31u, 200u, 5000u}) {
    SCOPED_TRACE(length);
    std::string password;
    for (size_t i = 0; i < length; ++i) {
      // A running alphabet makes a lost or misplaced piece change the text, which a single
      // repeated letter could hide.
      password.push_back(static_cast<char>('a' + i % 26));
    }
    ASSERT_EQ(
        fixture_.Run({"user", "passwd", "alice", "--password-stdin"}, password + "\r\n").exitCode,
        0);
    // The expected hash is computed here from the full password, so a truncated one, or one that
    // kept its "\r", would store a different value.
    EXPECT_NE(Dump(fixture_.databasePath()).find(qvauth::DigestHash("alice", password)),
              std::string::npos);
  }
}

TEST_F(CommandTest, PasswordLeavesNoCopyInFreedMemory) {
#ifndef ZERIRA_FREE_SCAN_LIBRARY
  GTEST_SKIP() << "a sanitizer runtime must be the first library loaded";
#else
  // Repeated so that the buffer the password is read into grows several times.
  std::string password;
  for (int i = 0; i < 40; ++i) {
    // 40 times 19 characters makes a password of 760.
    password += "FREED-SECRET-MARKER";
  }
  // The dynamic loader puts a library named in LD_PRELOAD ahead of the others, so it can stand in
  // for the allocator's functions within the command's process.
  const std::vector<std::string> preload = {std::string("LD_PRELOAD=") + ZERIRA_FREE_SCAN_LIBRARY};
  // The order matters: "passwd" needs the user that "add" created.
  for (const char* verb : {"add", "passwd"}) {
    SCOPED_TRACE(verb);
    CommandResult result =
        fixture_.Run({"user", verb, "erin", "--password-stdin"}, password + "\n", "", preload);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("free_scan"), std::string::npos) << result.err;
  }
#endif
}

TEST_F(CommandTest, NewPasswordGivesNewHashAndFreshSalt) {
  std::string before = Dump(fixture_.databasePath());
  // The same password that SetUp gave alice, so whatever differs afterwards comes from setting it
  // again and not from a new secret.
  ASSERT_EQ(fixture_.Run({"user", "passwd", "alice", "--password-stdin"}, "secret\n").exitCode, 0);
  std::string after = Dump(fixture_.databasePath());
  // Same password: the same HA1, but the verifier has a new salt.
  EXPECT_NE(after.find("f5070199c61e6d192a97e55de6fb605a"), std::string::npos);
  EXPECT_NE(before, after);
}

}  // namespace
}  // namespace qvauth_test
