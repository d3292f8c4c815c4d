// Tests for AtomicInt: single operations at the edges and concurrent updates.
#include "qv/kep/AtomicInt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using qv::kep::AtomicInt;

enum class Op { Increment, Decrement, Get, Set, Exchange, CompareExchange };

struct OpCase {
  const char* name;
  int32_t initial;
  Op op;
  int32_t a;
  int32_t b;
  int32_t result;  // ignored for Set
  int32_t after;
};

int32_t Apply(AtomicInt& value, const OpCase& c) {
  switch (c.op) {
    case Op::Increment:
      return value.Increment();
    case Op::Decrement:
      return value.Decrement();
    case Op::Get:
      return value.Get();
    case Op::Set:
      value.Set(c.a);
      return c.result;
    case Op::Exchange:
      return value.Exchange(c.a);
    case Op::CompareExchange:
      return value.CompareExchange(c.a, c.b);
  }
  return 0;
}

TEST(AtomicIntTest, OperationsReturnAndStoreTheRightValues) {
  const OpCase cases[] = {
      {"increment 0", 0, Op::Increment, 0, 0, 1, 1},
      {"decrement 1", 1, Op::Decrement, 0, 0, 0, 0},
      {"decrement 0 goes negative", 0, Op::Decrement, 0, 0, -1, -1},
      {"increment wraps at max", INT32_MAX, Op::Increment, 0, 0, INT32_MIN, INT32_MIN},
      {"decrement wraps at min", INT32_MIN, Op::Decrement, 0, 0, INT32_MAX, INT32_MAX},
      {"get negative", -7, Op::Get, 0, 0, -7, -7},
      {"set", 3, Op::Set, 5, 0, 0, 5},
      {"exchange 5 into 3", 3, Op::Exchange, 5, 0, 3, 5},
      {"compare-exchange matching", 3, Op::CompareExchange, 3, 9, 3, 9},
      {"compare-exchange not matching", 3, Op::CompareExchange, 4, 9, 3, 3},
      {"compare-exchange at min", INT32_MIN, Op::CompareExchange, INT32_MIN, INT32_MAX, INT32_MIN,
       INT32_MAX},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtomicInt value(c.initial);
    EXPECT_EQ(Apply(value, c), c.result);
    EXPECT_EQ(value.Get(), c.after);
  }
}

TEST(AtomicIntTest, ComparisonsAreSigned) {
  struct Case {
    int32_t value;
    int a;
    bool eq, ne, gt, ge;
  };
  const Case cases[] = {
      {-1, 0, false, true, false, false},
      {0, 0, true, false, false, true},
      {1, 0, false, true, true, true},
      {-1, -1, true, false, false, true},
      {INT32_MIN, INT32_MAX, false, true, false, false},
      {INT32_MAX, INT32_MIN, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " vs " << c.a);
    const AtomicInt value(c.value);
    EXPECT_EQ(value == c.a, c.eq);
    EXPECT_EQ(value != c.a, c.ne);
    EXPECT_EQ(value > c.a, c.gt);
    EXPECT_EQ(value >= c.a, c.ge);
  }
}

TEST(AtomicIntTest, ConcurrentIncrementsAndDecrementsAddUpExactly) {
  constexpr int kThreads = 8;
  constexpr int kIncrements = 200000;
  constexpr int kDecrements = 50000;
  AtomicInt value(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&value, t] {
      if (t % 2 == 0) {
        for (int i = 0; i < kIncrements; ++i)
          value.Increment();
      } else {
        for (int i = 0; i < kDecrements; ++i)
          value.Decrement();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(value.Get(), (kThreads / 2) * (kIncrements - kDecrements));
}

TEST(AtomicIntTest, ConcurrentCompareExchangeLoopsLoseNoUpdate) {
  constexpr int kThreads = 8;
  constexpr int kAdds = 50000;
  AtomicInt value(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&value] {
      for (int i = 0; i < kAdds; ++i) {
        int32_t seen = value.Get();
        int32_t found;
        while ((found = value.CompareExchange(seen, seen + 3)) != seen)
          seen = found;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(value.Get(), kThreads * kAdds * 3);
}

TEST(AtomicIntTest, ExchangeHandsEachValueToExactlyOneThread) {
  // Every thread swaps in its own tokens; each token must come out exactly once.
  constexpr int kThreads = 4;
  constexpr int kSwaps = 20000;
  AtomicInt value(-1);
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&value, &taken, t] {
      for (int i = 0; i < kSwaps; ++i)
        taken[t].push_back(value.Exchange(t * kSwaps + i));
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  std::vector<int> seen(kThreads * kSwaps + 1, 0);
  for (const auto& list : taken) {
    for (int32_t v : list)
      ++seen[v + 1];
  }
  ++seen[value.Get() + 1];
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i], 1) << "token " << static_cast<int>(i) - 1;
  }
}

}  // namespace
