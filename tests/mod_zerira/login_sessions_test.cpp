// The exchange table: expiry by the exchange clock, identifiers, removal, the command an exchange
// belongs to, a busy exchange, and the manager freeing what is left.
#include "login_sessions.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>
#include <thread>

#include "route_settings.h"
#include "srp/server.h"
#include "srp/session.h"

namespace {

int64_t fakeNow = 0;
int64_t fakeClock() {
  return fakeNow;
}

// A state block in plain heap memory, freed through its manager as the server would free it.
class ExchangeTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _constructExchangeCounter();
    setExchangeClock(fakeClock);
    memory_ = ::operator new(sizeof(StateBlock));
    state_ = new (memory_) StateBlock();
  }
  void TearDown() override {
    _stateBlockManager(state_, MPR_MANAGE_FREE);
    ::operator delete(memory_);
    setExchangeClock(nullptr);
  }

  // Stores a new exchange made at `created` under `id`.
  void store(const std::string& id, int64_t created,
             ExchangeCommand command = ExchangeCommand::kLogin) {
    fakeNow = created;
    SrpSession* session = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session, nullptr);
    TableGuard guard(state_);
    ASSERT_TRUE(_storePendingExchange(state_, id.c_str(), session, command));
  }

  bool holds(const std::string& id) { return state_->exchanges.count(id) == 1; }

  void* memory_ = nullptr;
  StateBlock* state_ = nullptr;
  RouteSettings settings_;  // lifetime 30, at most 100
};

TEST_F(ExchangeTableTest, ExpiresOneSecondAfterTheLifetime) {
  store("a", 100);
  struct {
    int64_t now;
    bool kept;
  } const cases[] = {{100, true}, {129, true}, {130, true}, {131, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    fakeNow = c.now;
    _sweepExpiredExchanges(state_, &settings_);
    EXPECT_EQ(holds("a"), c.kept);
  }
}

TEST_F(ExchangeTableTest, SweepFollowsTheRouteLifetimeAndKeepsYoungerOnes) {
  settings_.srpSessionLifeTime = 5;
  store("old", 10);
  store("young", 14);
  fakeNow = 16;
  _sweepExpiredExchanges(state_, &settings_);
  EXPECT_FALSE(holds("old"));
  EXPECT_TRUE(holds("young"));
}

TEST_F(ExchangeTableTest, SweepLeavesAnExchangeBeingCompleted) {
  store("a", 100);
  bool busy = true;
  PendingExchange* taken = _takePendingExchange(state_, "a", ExchangeCommand::kLogin, &busy);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(busy);
  // Another thread sweeps long after the lifetime: it must neither wait nor free the exchange.
  std::thread sweeper([this] {
    fakeNow = 1000;
    _sweepExpiredExchanges(state_, &settings_);
  });
  sweeper.join();
  EXPECT_TRUE(holds("a"));
  // And another request for the same identifier finds it busy.
  std::thread second([this] {
    bool otherBusy = false;
    EXPECT_EQ(_takePendingExchange(state_, "a", ExchangeCommand::kLogin, &otherBusy), nullptr);
    EXPECT_TRUE(otherBusy);
    EXPECT_EQ(_removePendingExchange(state_, "a"), 0);
  });
  second.join();
  // The holder removes it (its lock is recursive).
  EXPECT_EQ(_removePendingExchange(state_, "a"), 1);
  EXPECT_FALSE(holds("a"));
}

TEST_F(ExchangeTableTest, AnExchangeIsFoundOnlyByItsOwnCommand) {
  store("anonymous", 100, ExchangeCommand::kOpenKey);
  store("login", 100, ExchangeCommand::kLogin);
  bool busy = true;
  EXPECT_EQ(_takePendingExchange(state_, "anonymous", ExchangeCommand::kLogin, &busy), nullptr);
  EXPECT_FALSE(busy);
  EXPECT_EQ(_takePendingExchange(state_, "login", ExchangeCommand::kOpenKey, &busy), nullptr);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(holds("anonymous"));
  EXPECT_TRUE(holds("login"));
  EXPECT_NE(_takePendingExchange(state_, "anonymous", ExchangeCommand::kOpenKey, &busy), nullptr);
  EXPECT_EQ(_removePendingExchange(state_, "anonymous"), 1);
}

TEST_F(ExchangeTableTest, RemovingAnUnknownIdentifierChangesNothing) {
  store("a", 100);
  EXPECT_EQ(_removePendingExchange(state_, "b"), 0);
  EXPECT_EQ(_removePendingExchange(state_, ""), 0);
  EXPECT_TRUE(holds("a"));
  EXPECT_EQ(state_->exchanges.size(), 1u);
  EXPECT_EQ(_removePendingExchange(state_, "a"), 1);
  EXPECT_EQ(_removePendingExchange(state_, "a"), 0);
}

TEST_F(ExchangeTableTest, ATakenIdentifierIsNotStoredTwice) {
  store("a", 100);
  SrpSession* session = newSrpSession(srp6aServerMethod());
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(_storePendingExchange(state_, "a", session, ExchangeCommand::kLogin));
  freeSrpSession(session);  // still the caller's
}

// The manager runs in TearDown with exchanges still pending: each SRP session is freed (the
// sanitizer build reports any that is not).
TEST_F(ExchangeTableTest, ManagerFreesPendingExchanges) {
  for (int i = 0; i < 10; ++i) {
    store("id" + std::to_string(i), 100 + i,
          i % 2 ? ExchangeCommand::kOpenKey : ExchangeCommand::kLogin);
  }
  EXPECT_EQ(state_->exchanges.size(), 10u);
  _stateBlockManager(state_, MPR_MANAGE_MARK);  // marking touches nothing
  EXPECT_EQ(state_->exchanges.size(), 10u);
}

TEST(ExchangeIdTest, IdentifiersOfOneSecondDifferAndHaveTheirForm) {
  _constructExchangeCounter();
  fakeNow = 1234;
  setExchangeClock(fakeClock);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    char* id = _newExchangeId();
    ASSERT_NE(id, nullptr);
    // base64 of the 32 hex digits of an MD5: 44 characters ending in one '='.
    EXPECT_EQ(std::string(id).size(), 44u);
    EXPECT_EQ(id[43], '=');
    seen.insert(id);
  }
  setExchangeClock(nullptr);
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ExchangeIdTest, TheSameCounterAndSecondStillGiveDifferentIdentifiers) {
  // Were the input only the counter and the time, a second process (or a reset counter) would
  // repeat the identifiers of the first in the same second.
  _constructExchangeCounter();
  fakeNow = 99;
  setExchangeClock(fakeClock);
  const int32_t start = exchangeCounter().Get();
  char* first = _newExchangeId();
  exchangeCounter().Set(start);
  char* second = _newExchangeId();
  setExchangeClock(nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(std::string(first), std::string(second));
}

}  // namespace
