// Tests of the checked integer conversion.
#include "qv/kep/NumericCast.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "qv/kep/Exception.h"

namespace qv::kep {
namespace {

template <typename To, typename From>
void ExpectOutOfRange(From value) {
  try {
    NumericCast<To>(value);
    ADD_FAILURE() << "no exception for " << +value;
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.line, 112);
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, "qv/kep/NumericCast");
    EXPECT_EQ(e.GetCode(), 0x8ABC7007u);
  }
}

TEST(NumericCastTest, KeepsValuesThatFit) {
  EXPECT_EQ(NumericCast<int32_t>(uint32_t{0x7FFFFFFF}), 2147483647);
  EXPECT_EQ(NumericCast<int32_t>(uint32_t{0}), 0);
  EXPECT_EQ(NumericCast<uint32_t>(int32_t{2147483647}), 0x7FFFFFFFu);
  EXPECT_EQ(NumericCast<int8_t>(int64_t{-128}), -128);
  EXPECT_EQ(NumericCast<uint8_t>(int64_t{255}), 255);
  EXPECT_EQ(NumericCast<uint64_t>(std::numeric_limits<int64_t>::max()),
            static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(NumericCast<int64_t>(std::numeric_limits<int32_t>::min()),
            std::numeric_limits<int32_t>::min());
}

TEST(NumericCastTest, RaisesOutOfRangeWhenTheValueDoesNotFit) {
  ExpectOutOfRange<int32_t>(uint32_t{0x80000000});
  ExpectOutOfRange<int32_t>(uint32_t{0xFFFFFFFF});
  ExpectOutOfRange<uint32_t>(int32_t{-1});
  ExpectOutOfRange<uint32_t>(uint64_t{0x100000000});
  ExpectOutOfRange<uint8_t>(int32_t{256});
  ExpectOutOfRange<int8_t>(int64_t{-129});
  ExpectOutOfRange<int64_t>(std::numeric_limits<uint64_t>::max());
  ExpectOutOfRange<uint64_t>(std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace qv::kep
