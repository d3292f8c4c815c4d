// Tests of the checked arithmetic and the allocation wrappers.
#include "qv/kep/SafeInteger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "qv/kep/Allocation.h"
#include "qv/kep/Exception.h"

namespace qv::kep {
namespace {

struct ResultCase {
  const char* name;
  std::function<uint32_t()> op;
  uint32_t expected;
};

TEST(SafeIntegerTest, OperationsAtTheirLimitsGiveExactResults) {
  const ResultCase cases[] = {
      {"0xFFFFFFFF + 0", [] { return SafeInteger::Add(0xFFFFFFFFu, 0); }, 0xFFFFFFFFu},
      {"0 + 0xFFFFFFFF", [] { return SafeInteger::Add(0, 0xFFFFFFFFu); }, 0xFFFFFFFFu},
      {"0x7FFFFFFF + 0x80000000", [] { return SafeInteger::Add(0x7FFFFFFFu, 0x80000000u); },
       0xFFFFFFFFu},
      {"0x3FFFFFFF * 4", [] { return SafeInteger::Multiply(0x3FFFFFFFu, 4); }, 0xFFFFFFFCu},
      {"0x1FFFFFFF * 8", [] { return SafeInteger::Multiply(0x1FFFFFFFu, 8); }, 0xFFFFFFF8u},
      {"0x15555555 * 12", [] { return SafeInteger::Multiply(0x15555555u, 12); }, 0xFFFFFFFCu},
      {"0xFFFFFFFF * 1", [] { return SafeInteger::Multiply(0xFFFFFFFFu, 1); }, 0xFFFFFFFFu},
      {"0xFFFFFFFF * 0", [] { return SafeInteger::Multiply(0xFFFFFFFFu, 0); }, 0u},
      {"double 0x7FFFFFFF", [] { return SafeInteger::Double(0x7FFFFFFFu); }, 0xFFFFFFFEu},
      {"double 0", [] { return SafeInteger::Double(0); }, 0u},
      {"operator+", [] { return (SafeInteger(2) + SafeInteger(3)).Get(); }, 5u},
      {"operator*", [] { return (SafeInteger(6) * SafeInteger(7)).Get(); }, 42u},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(), c.expected);
  }
}

struct OverflowCase {
  const char* name;
  std::function<void()> op;
  int32_t line;
};

TEST(SafeIntegerTest, OverflowRaisesOutOfRangeWithTheOperationsLine) {
  const OverflowCase cases[] = {
      {"0xFFFFFFFF + 1", [] { SafeInteger::Add(0xFFFFFFFFu, 1); }, 125},
      {"0x80000000 + 0x80000000", [] { SafeInteger::Add(0x80000000u, 0x80000000u); }, 125},
      {"0x40000000 * 4", [] { SafeInteger::Multiply(0x40000000u, 4); }, 163},
      {"0x20000000 * 8", [] { SafeInteger::Multiply(0x20000000u, 8); }, 163},
      {"0x15555556 * 12", [] { SafeInteger::Multiply(0x15555556u, 12); }, 163},
      {"double 0x80000000", [] { SafeInteger::Double(0x80000000u); }, 194},
      {"double 0xFFFFFFFF", [] { SafeInteger::Double(0xFFFFFFFFu); }, 194},
      {"operator+", [] { (void)(SafeInteger(0xFFFFFFFFu) + SafeInteger(1)); }, 125},
      {"operator*", [] { (void)(SafeInteger(0x10000u) * SafeInteger(0x10000u)); }, 163},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.op();
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::OutOfRange& e) {
      EXPECT_EQ(e.line, c.line);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, "qv/kep/SafeInteger");
      EXPECT_STREQ(e.what(), "Out of range");
      EXPECT_EQ(e.GetCode(), 0x8ABC7007u);
    }
  }
}

TEST(AllocationTest, ReallocateKeepsContentsAndToZeroReleases) {
  auto* block = static_cast<char*>(Allocate(4));
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(Reallocate(block, 4096));
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(Reallocate(block, 0), nullptr);
  Deallocate(nullptr);
}

TEST(AllocationTest, ReallocateOfNullAllocates) {
  void* block = Reallocate(nullptr, 16);
  EXPECT_NE(block, nullptr);
  Deallocate(block);
}

}  // namespace
}  // namespace qv::kep
