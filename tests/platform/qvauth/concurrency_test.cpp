// Many request threads reading the user database while the command changes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "library_support.h"

namespace qvauth_test {
namespace {

// Eight threads keep looking up alice, who never changes, and bob, whom the main thread adds,
// enrols and deletes in six rounds by running the command. The readers share the loaded library
// and report through atomic counters, which are judged after they are joined. Finding no bob is a
// valid result; a lookup error or a partly written user is not.
TEST(ConcurrencyTest, ReadersSeeWholeUsersWhileTheCommandChangesThem) {
  QvauthFixture fixture;
  ASSERT_TRUE(fixture.AddUser("alice", "secret"));
  ASSERT_EQ(fixture.Run({"group", "add", "admins"}).exitCode, 0);
  ASSERT_EQ(fixture.Run({"group", "grant", "admins", "write"}).exitCode, 0);
  LoadedLibrary library(fixture);
  ASSERT_NE(library.interface(), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> errors{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 5000 && !stop.load(); ++i) {
        qv::kep::Status status;
        qvauth::RefPtr<qvauth::User> user(library.users()->FindUser("bob", status));
        if (status.IsError()) {
          ++errors;
        }
        // An MD5 hash in hexadecimal has 32 digits.
        if (user && Narrow(user->GetDigestHash()).size() != 32) {
          ++errors;  // a user is seen whole or not at all
        }
        std::vector<std::string> names =
            NamesOf(library.access()->GetAggregatePermissions("bob", status));
        // Bob can hold "write" through admins and nothing else, so the list has one name or none.
        if (status.IsError() || names.size() > 1) {
          ++errors;
        }
        qvauth::RefPtr<qvauth::Account> alice(library.access()->FindAccount("alice", status));
        if (!alice) {
          ++errors;
        }
        ++reads;
      }
    });
  }
  bool seen = false;
  for (int round = 0; round < 6; ++round) {
    EXPECT_TRUE(fixture.AddUser("bob", "pw"));
    EXPECT_EQ(fixture.Run({"member", "add", "bob", "admins"}).exitCode, 0);
    qv::kep::Status status;
    // Once bob has been seen the lookup is skipped.
    seen = seen || qvauth::RefPtr<qvauth::User>(library.users()->FindUser("bob", status));
    EXPECT_EQ(fixture.Run({"user", "del", "bob"}).exitCode, 0);
  }
  // Ends the readers before their 5000 turns are up.
  stop = true;
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(errors.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace qvauth_test
