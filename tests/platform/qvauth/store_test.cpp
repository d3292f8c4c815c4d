// The store used from many threads of one process: parallel reads while the same process
// changes the database, a new file opened by many threads at once, and no connection left
// open when the store goes away.
#include "store.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_directory.h"
#include "qvauth.h"

namespace qvauth {
namespace {

constexpr int kReaders = 16;

// The descriptors this process has open.
int OpenDescriptors() {
  int count = 0;
  if (DIR* directory = ::opendir("/proc/self/fd")) {
    while (::readdir(directory) != nullptr) {
      ++count;
    }
    ::closedir(directory);
  }
  return count;
}

bool Exists(const std::string& path) {
  std::ifstream file(path);
  return file.good();
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(StoreTest, ReadersRunWhileThisProcessChangesTheDatabase) {
  zerira_test::ScratchDirectory scratch("store");
  ASSERT_TRUE(scratch.ok());
  int descriptorsBefore = OpenDescriptors();
  {
    Store store(scratch / "users.db");
    store.AddUser({"alice", "a1", "av"});
    store.GrantUser("alice", "read");
    store.AddGroup("admins");
    store.GrantGroup("admins", "write");

    std::atomic<bool> stop{false};
    std::atomic<int> errors{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
      readers.emplace_back([&] {
        for (int i = 0; i < 3000 && !stop.load(); ++i) {
          try {
            // bob is seen whole, with one of the two credential pairs the writer stores.
            std::optional<UserRecord> bob = store.FindUser("bob");
            if (bob && !(bob->digestHash == "h1" && bob->verifierText == "v1") &&
                !(bob->digestHash == "h2" && bob->verifierText == "v2")) {
              ++errors;
            }
            std::vector<std::string> permissions = store.AggregatePermissions("alice");
            if (permissions != std::vector<std::string>{"read"} &&
                permissions != std::vector<std::string>{"read", "write"}) {
              ++errors;
            }
            if (!store.FindUser("alice")) {
              ++errors;
            }
          } catch (const StoreError&) {
            ++errors;
          }
          ++reads;
        }
      });
    }
    // A second writer of this process, contending with the first for the write lock.
    std::atomic<int> registered{0};
    std::thread registrar([&] {
      for (int i = 0; i < 40 && !stop.load(); ++i) {
        try {
          std::string name = "extra" + std::to_string(i);
          if (store.RegisterPermissions({name}, true) == std::vector<std::string>{name}) {
            ++registered;
          }
        } catch (const StoreError&) {
          ++errors;
        }
      }
    });

    int unseen = 0;
    for (int round = 0; round < 20; ++round) {
      store.AddUser({"bob", "h1", "v1"});
      store.SetCredentials({"bob", "h2", "v2"});
      store.AddMember("alice", "admins");
      // The change is seen at once by a call on another thread.
      std::thread check([&] {
        try {
          if (store.AggregatePermissions("alice").size() != 2) {
            ++unseen;
          }
        } catch (const StoreError&) {
          ++unseen;
        }
      });
      check.join();
      store.DeleteMember("alice", "admins");
      store.DeleteUser("bob");
    }
    stop = true;
    registrar.join();
    for (std::thread& reader : readers) {
      reader.join();
    }
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(unseen, 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(static_cast<size_t>(registered.load()) + 2, store.RegisteredPermissions().size());
    EXPECT_FALSE(store.FindUser("bob"));
  }
  // Every connection of the store, with its log and shared-memory files, is closed.
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST(StoreTest, ManyThreadsOpenAMissingFileAtOnce) {
  zerira_test::ScratchDirectory scratch("store");
  ASSERT_TRUE(scratch.ok());
  Store store(scratch / "users.db");
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      try {
        if (store.GroupNames() != std::vector<std::string>{kEveryoneGroup}) {
          ++errors;
        }
      } catch (const StoreError&) {
        ++errors;  // the file is created once, with its schema, before anyone reads it
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(errors.load(), 0);
}

TEST(StoreTest, ManyThreadsLeaveAFileThatIsNotAUserDatabaseAlone) {
  zerira_test::ScratchDirectory scratch("store");
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch / "notes.txt";
  const std::string text(8192, 'x');
  { std::ofstream(path, std::ios::binary) << text; }
  Store store(path);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        try {
          store.FindUser("alice");
          ++wrong;
        } catch (const StoreError& error) {
          if (error.code() != kErrorSchema) {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Contents(path), text);
  EXPECT_FALSE(Exists(path + "-wal"));
}

}  // namespace
}  // namespace qvauth
