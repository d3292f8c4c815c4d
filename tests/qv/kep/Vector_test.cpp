// Tests of Vector: growth, all-or-nothing push back, copies and checked access.
#include "qv/kep/Vector.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "qv/kep/Exception.h"
#include "qv/kep/StringBase.h"

namespace qv::kep {
namespace {

// An element whose copy throws once the shared countdown reaches zero, and which counts
// the live objects so that leaks and double destruction show.
struct Fragile {
  static int live;
  // The number of copies that still succeed: with 2, the third copy throws.
  static int copiesLeft;  // negative: never throw

  explicit Fragile(int v) : value(v) { ++live; }
  // The throw comes before live is raised. An object whose constructor throws is never destroyed,
  // so counting it earlier would leave live one too high.
  Fragile(const Fragile& other) : value(other.value) {
    if (copiesLeft == 0) {
      throw std::runtime_error("copy refused");
    }
    if (copiesLeft > 0) {
      --copiesLeft;
    }
    ++live;
  }
  Fragile& operator=(const Fragile&) = default;
  ~Fragile() { --live; }

  int value;
};
int Fragile::live = 0;
int Fragile::copiesLeft = -1;

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both counters are static and outlive a test, so each test starts by resetting them.
    Fragile::live = 0;
    Fragile::copiesLeft = -1;
  }
  // Runs after the test body's own vectors are gone, so a nonzero count means a leaked or doubly
  // destroyed element.
  void TearDown() override { EXPECT_EQ(Fragile::live, 0); }
};

TEST_F(VectorTest, EmptyVectorHasNoStorage) {
  Vector<int> v;
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.begin(), nullptr);
  EXPECT_EQ(v.begin(), v.end());
  Vector<int> copy(v);
  EXPECT_EQ(copy.begin(), nullptr);
}

TEST_F(VectorTest, GrowthRunsTwiceThePreviousCapacityPlusOne) {
  // The steps are 0, 1, 3, 7, 15; for example, the fourth push finds 3 full and grows to 2 * 3 + 1
  // = 7.
  const uint32_t expected[] = {1, 3, 3, 7, 7, 7, 7, 15, 15};
  Vector<int> v;
  for (uint32_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
    SCOPED_TRACE(i);
    v.push_back(static_cast<int>(i * 10));
    EXPECT_EQ(v.size(), i + 1);
    EXPECT_EQ(v.capacity(), expected[i]);
  }
  for (uint32_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i], static_cast<int>(i * 10));
  }
}

TEST_F(VectorTest, PushBackOfOwnElementWhenFullAppendsAnEqualElement) {
  Vector<WideString> v;
  v.push_back(WideString(L"first"));
  v.push_back(WideString(L"second"));
  v.push_back(WideString(L"third"));
  ASSERT_EQ(v.size(), v.capacity());
  // The argument refers into the storage that this push replaces, so the vector has to copy it
  // before the old elements are destroyed.
  v.push_back(v[0]);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_STREQ(v[3].c_str(), L"first");
  EXPECT_STREQ(v[0].c_str(), L"first");
  EXPECT_STREQ(v[2].c_str(), L"third");
}

TEST_F(VectorTest, FailedCopyDuringGrowthLeavesTheVectorAsItWas) {
  Vector<Fragile> v;
  v.push_back(Fragile(1));
  v.push_back(Fragile(2));
  v.push_back(Fragile(3));
  ASSERT_EQ(v.capacity(), 3u);
  const Fragile* storage = v.begin();
  // Fails while moving the existing elements, then while copying the new one.
  for (int allowed : {0, 1, 2, 3}) {
    SCOPED_TRACE(allowed);
    Fragile extra(4);
    // Taken after extra is built, so it counts four objects: three in the vector and extra.
    const int liveBefore = Fragile::live;
    Fragile::copiesLeft = allowed;
    EXPECT_THROW(v.push_back(extra), std::runtime_error);
    Fragile::copiesLeft = -1;
    EXPECT_EQ(Fragile::live, liveBefore);
    EXPECT_EQ(v.begin(), storage);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(v[0].value, 1);
    EXPECT_EQ(v[2].value, 3);
  }
}

TEST_F(VectorTest, FailedCopyIntoFreeSlotChangesNothing) {
  Vector<Fragile> v;
  v.push_back(Fragile(1));
  v.push_back(Fragile(2));
  ASSERT_EQ(v.capacity(), 3u);
  Fragile::copiesLeft = 0;
  // Fragile(5) is built from an int and does not use up the countdown; the copy into the free slot
  // is what throws.
  EXPECT_THROW(v.push_back(Fragile(5)), std::runtime_error);
  Fragile::copiesLeft = -1;
  EXPECT_EQ(v.size(), 2u);
}

TEST_F(VectorTest, CopyHasExactCapacityAndOwnElements) {
  Vector<LocaleString> v;
  for (const char* s : {"a", "bb", "ccc", "dddd"}) {
    v.push_back(LocaleString(s));
  }
  ASSERT_EQ(v.capacity(), 7u);
  // Lives on the heap so that it can be deleted before assigned is read, which shows that
  // assignment made its own elements.
  auto* copy = new Vector<LocaleString>(v);
  EXPECT_EQ(copy->size(), 4u);
  EXPECT_EQ(copy->capacity(), 4u);
  v[0] = "changed";
  EXPECT_STREQ((*copy)[0].c_str(), "a");
  Vector<LocaleString> assigned;
  assigned = *copy;
  delete copy;
  EXPECT_STREQ(assigned[3].c_str(), "dddd");
  EXPECT_EQ(assigned.capacity(), 4u);
}

TEST_F(VectorTest, FailedCopyConstructionReleasesWhatItBuilt) {
  Vector<Fragile> v;
  for (int i = 0; i < 4; ++i) {
    v.push_back(Fragile(i));
  }
  // Two of the four copies are built and the third throws. Those two must be destroyed again,
  // which brings live back to the original four.
  Fragile::copiesLeft = 2;
  EXPECT_THROW(Vector<Fragile> copy(v), std::runtime_error);
  Fragile::copiesLeft = -1;
  EXPECT_EQ(Fragile::live, 4);
}

TEST_F(VectorTest, CheckedAccessRaisesAtTheSize) {
  Vector<int> v;
  v.push_back(7);
  EXPECT_EQ(v.at(0), 7);
  // The const reference selects the const overload of at(); the calls on v and on the temporary
  // use the other one.
  const Vector<int>& constant = v;
  for (uint32_t index : {1u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    try {
      (void)constant.at(index);
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::OutOfRange& e) {
      EXPECT_EQ(e.line, 782);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, "qv/kep/Vector");
    }
  }
  EXPECT_THROW(Vector<int>().at(0), exception::OutOfRange);
  EXPECT_EQ(v.size(), 1u);
}

TEST_F(VectorTest, SwapExchangesStorage) {
  Vector<int> a;
  Vector<int> b;
  a.push_back(1);
  b.push_back(2);
  b.push_back(3);
  const int* aStorage = a.begin();
  a.swap(b);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 1u);
  // The storage pointer itself moves to the other vector, so swapping copies no elements.
  EXPECT_EQ(b.begin(), aStorage);
  EXPECT_EQ(a[1], 3);
}

}  // namespace
}  // namespace qv::kep
