// Unit tests of the store's comparison of hashes.
#include <cstring>

#include "auth_store.h"
#include "gtest/gtest.h"

namespace {

TEST(SameTextTest, AgreesWithStrcmpOnEquality) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {
      {"", ""},
      {"5ebe2294ecd0e0f08eab7690d2a6ee69", "5ebe2294ecd0e0f08eab7690d2a6ee69"},
      {"5ebe2294ecd0e0f08eab7690d2a6ee69", "6ebe2294ecd0e0f08eab7690d2a6ee69"},
      {"5ebe2294ecd0e0f08eab7690d2a6ee69", "5ebe2294ecd0e0f08eab7690d2a6ee6a"},
      {"5ebe2294ecd0e0f08eab7690d2a6ee6", "5ebe2294ecd0e0f08eab7690d2a6ee69"},
      {"5ebe2294ecd0e0f08eab7690d2a6ee69", "5ebe2294ecd0e0f08eab7690d2a6ee6"},
      {"", "a"},
      {"a", ""},
      {"A", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(std::strcmp(c.a, c.b) == 0, _sameText(c.a, c.b));
  }
  EXPECT_TRUE(_sameText(nullptr, ""));
  EXPECT_FALSE(_sameText(nullptr, "a"));
}

}  // namespace
