// Tests of the counted byte string.
#include "srp/cstr.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records every block it hands out and every block it takes back; can be told to refuse.
struct CountingHeap {
  int allocations = 0;
  int frees = 0;
  bool refuse = false;
  std::set<void*> live;
};

void* countingAlloc(uint32_t size, void* heap) {
  auto* h = static_cast<CountingHeap*>(heap);
  if (h->refuse) {
    return nullptr;
  }
  void* p = std::malloc(size);
  ++h->allocations;
  h->live.insert(p);
  return p;
}

void countingFree(void* pointer, void* heap) {
  auto* h = static_cast<CountingHeap*>(heap);
  ++h->frees;
  h->live.erase(pointer);
  std::free(pointer);
}

class CountedStringWithHeap : public ::testing::Test {
 protected:
  CountingHeap heap;
  CountedStringAllocator allocator{countingAlloc, countingFree, &heap};
};

TEST(CountedString, NewStringIsEmptyWithoutBuffer) {
  CountedString* s = newCountedString();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 0);
  EXPECT_EQ(s->capacity, 0);
  EXPECT_EQ(s->referenceCount, 1);
  EXPECT_STREQ(s->data, "");
  releaseCountedString(s);
}

TEST_F(CountedStringWithHeap, ReleasingNewStringFreesOnlyTheRecord) {
  CountedString* s = newCountedStringWith(&allocator);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(heap.allocations, 1);
  releaseCountedString(s);
  EXPECT_EQ(heap.frees, 1);
  EXPECT_TRUE(heap.live.empty());
}

TEST(CountedString, GrowthDoublesWithMinimumOfFour) {
  struct Case {
    int32_t startCapacity;
    int32_t needed;
    int32_t expected;
    int result;
  };
  const Case cases[] = {
      {0, 2, 4, 1},     // first one-byte append
      {0, 1, 4, 1},     // empty set
      {10, 15, 20, 1},  // doubling wins
      {10, 25, 25, 1},  // the need wins
      {10, 10, 10, 0},  // already enough
      {10, 3, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startCapacity) + " -> " + std::to_string(c.needed));
    CountedString* s = newCountedString();
    ASSERT_NE(s, nullptr);
    if (c.startCapacity > 0) {
      ASSERT_EQ(reserveCountedString(s, c.startCapacity), 1);
      ASSERT_EQ(s->capacity, c.startCapacity);
    }
    EXPECT_EQ(reserveCountedString(s, c.needed), c.result);
    EXPECT_EQ(s->capacity, c.expected);
    releaseCountedString(s);
  }
}

TEST(CountedString, FirstAppendOfOneByteGivesCapacityFour) {
  CountedString* s = newCountedString();
  ASSERT_EQ(countedStringAppend(s, "x", 1), 1);
  EXPECT_EQ(s->capacity, 4);
  EXPECT_EQ(s->length, 1);
  EXPECT_STREQ(s->data, "x");
  releaseCountedString(s);
}

TEST(CountedString, SetOfZeroBytesAllocatesFourByteBuffer) {
  CountedString* s = newCountedString();
  ASSERT_EQ(countedStringSet(s, "", 0), 1);
  EXPECT_EQ(s->capacity, 4);
  EXPECT_EQ(s->length, 0);
  EXPECT_STREQ(s->data, "");
  releaseCountedString(s);
}

TEST(CountedString, GrowthKeepsContent) {
  CountedString* s = newCountedString();
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    ASSERT_EQ(countedStringAppend(s, &c, 1), 1);
    expected += c;
    ASSERT_EQ(s->data[s->length], 0);
  }
  EXPECT_EQ(std::string(s->data, static_cast<size_t>(s->length)), expected);
  ASSERT_EQ(countedStringAppendText(s, "!?"), 1);
  EXPECT_EQ(std::string(s->data), expected + "!?");
  releaseCountedString(s);
}

TEST(CountedString, SetAndAppendKeepBinaryBytesAndTerminator) {
  const unsigned char bytes[] = {0x00, 0xff, 0x00, 0x7f};
  CountedString* s = newCountedStringFromBytes(bytes, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 4);
  EXPECT_EQ(std::memcmp(s->data, bytes, 4), 0);
  EXPECT_EQ(s->data[4], 0);
  CountedString* t = duplicateCountedString(s);
  ASSERT_EQ(countedStringAppendString(t, s), 1);
  EXPECT_EQ(t->length, 8);
  EXPECT_EQ(std::memcmp(t->data + 4, bytes, 4), 0);
  ASSERT_EQ(countedStringCopy(s, t), 1);
  EXPECT_EQ(s->length, 8);
  ASSERT_EQ(countedStringSetText(s, "ab"), 1);
  EXPECT_EQ(s->length, 2);
  EXPECT_STREQ(s->data, "ab");
  releaseCountedString(s);
  releaseCountedString(t);
}

TEST(CountedString, AppendingItselfSurvivesGrowth) {
  CountedString* s = newCountedStringFromText("abc");
  ASSERT_EQ(s->capacity, 4);
  ASSERT_EQ(countedStringAppendString(s, s), 1);
  EXPECT_STREQ(s->data, "abcabc");
  ASSERT_EQ(countedStringAppend(s, s->data + 1, 2), 1);
  EXPECT_STREQ(s->data, "abcabcbc");
  releaseCountedString(s);
}

TEST(CountedString, SetFromOverlappingBytesMovesThem) {
  CountedString* s = newCountedStringFromText("hello world");
  ASSERT_EQ(countedStringSet(s, s->data + 6, 5), 1);
  EXPECT_STREQ(s->data, "world");
  releaseCountedString(s);
}

TEST(CountedString, SetFromItsWholeBufferSurvivesGrowth) {
  // "abc" and its terminator fill the 4-byte buffer; taking all four bytes needs a fifth.
  CountedString* s = newCountedStringFromText("abc");
  ASSERT_EQ(s->capacity, 4);
  ASSERT_EQ(countedStringSet(s, s->data, 4), 1);
  EXPECT_EQ(s->length, 4);
  EXPECT_EQ(std::memcmp(s->data, "abc\0\0", 5), 0);
  releaseCountedString(s);
}

TEST(CountedString, SetLengthTruncatesExtendsOrReportsNoChange) {
  CountedString* s = newCountedString();
  ASSERT_EQ(countedStringSetLength(s, 0), 0);
  EXPECT_EQ(s->capacity, 0);
  ASSERT_EQ(countedStringSetLength(s, 5), 1);
  EXPECT_EQ(s->length, 5);
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(s->data[i], 0) << i;
  }
  ASSERT_EQ(countedStringSetText(s, "abcdef"), 1);
  EXPECT_EQ(countedStringSetLength(s, 6), 0);
  EXPECT_STREQ(s->data, "abcdef");
  EXPECT_EQ(countedStringSetLength(s, 2), 1);
  EXPECT_STREQ(s->data, "ab");
  EXPECT_EQ(s->data[3], 'd');  // bytes beyond stay in the buffer
  EXPECT_EQ(countedStringSetLength(s, 4), 1);
  EXPECT_EQ(std::memcmp(s->data, "ab\0\0\0", 5), 0);
  EXPECT_EQ(countedStringSetLength(s, -1), -1);
  EXPECT_EQ(s->length, 4);
  releaseCountedString(s);
}

TEST_F(CountedStringWithHeap, RetainedStringSurvivesFirstRelease) {
  CountedString* s = newCountedStringWith(&allocator);
  ASSERT_EQ(countedStringSetText(s, "keep"), 1);
  EXPECT_EQ(retainCountedString(s), s);
  EXPECT_EQ(s->referenceCount, 2);
  releaseCountedString(s);
  EXPECT_EQ(heap.frees, 0);
  EXPECT_STREQ(s->data, "keep");
  ASSERT_EQ(countedStringAppendText(s, "!"), 1);
  releaseCountedString(s);
  EXPECT_TRUE(heap.live.empty());
  EXPECT_EQ(heap.allocations, heap.frees);
}

// Frees through a heap that checks the buffer is zeroed over its whole capacity first.
struct WipeCheckHeap {
  int32_t bufferSize = 0;
  bool bufferWasZero = false;
  bool sawBuffer = false;
};

void* wipeCheckAlloc(uint32_t size, void*) {
  return std::malloc(size);
}

void wipeCheckFree(void* pointer, void* heap) {
  auto* h = static_cast<WipeCheckHeap*>(heap);
  // The record is freed after the buffer; only the first free is the buffer.
  if (!h->sawBuffer) {
    h->sawBuffer = true;
    const auto* bytes = static_cast<const unsigned char*>(pointer);
    h->bufferWasZero = true;
    for (int32_t i = 0; i < h->bufferSize; ++i) {
      h->bufferWasZero = h->bufferWasZero && bytes[i] == 0;
    }
  }
  std::free(pointer);
}

TEST(CountedString, ClearReleaseZeroesWholeCapacityBeyondTruncation) {
  WipeCheckHeap heap;
  CountedStringAllocator allocator{wipeCheckAlloc, wipeCheckFree, &heap};
  CountedString* s = newCountedStringWith(&allocator);
  ASSERT_EQ(countedStringSetText(s, "secret password value"), 1);
  ASSERT_EQ(countedStringSetLength(s, 3), 1);
  heap.bufferSize = s->capacity;
  clearReleaseCountedString(s);
  EXPECT_TRUE(heap.sawBuffer);
  EXPECT_TRUE(heap.bufferWasZero);
}

TEST_F(CountedStringWithHeap, CustomAllocatorSeesEveryAllocationAndFree) {
  CountedString* s = newCountedStringWith(&allocator);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(countedStringAppendText(s, "abc"), 1);
  }
  // Record + buffers 4, 8, 16, 32, 64, 128 (the growth frees five of them).
  EXPECT_EQ(heap.allocations, 7);
  EXPECT_EQ(heap.frees, 5);
  CountedString* d = duplicateCountedStringWith(s, &allocator);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->allocator, &allocator);
  resetCountedString(d);
  EXPECT_EQ(d->capacity, 0);
  EXPECT_STREQ(d->data, "");
  releaseCountedString(d);
  clearReleaseCountedString(s);
  EXPECT_TRUE(heap.live.empty());
  EXPECT_EQ(heap.allocations, heap.frees);
}

TEST_F(CountedStringWithHeap, FailedGrowthLeavesStringUnchanged) {
  CountedString* s = newCountedStringWith(&allocator);
  ASSERT_EQ(countedStringSetText(s, "abc"), 1);
  heap.refuse = true;
  EXPECT_EQ(countedStringAppendText(s, "defgh"), -1);
  EXPECT_EQ(countedStringSet(s, "0123456789", 10), -1);
  EXPECT_EQ(countedStringSetLength(s, 10), -1);
  EXPECT_EQ(reserveCountedString(s, 10), -1);
  EXPECT_EQ(s->length, 3);
  EXPECT_EQ(s->capacity, 4);
  EXPECT_STREQ(s->data, "abc");
  EXPECT_EQ(newCountedStringWith(&allocator), nullptr);
  heap.refuse = false;
  releaseCountedString(s);
  EXPECT_TRUE(heap.live.empty());
}

TEST(CountedString, LengthsThatWouldWrapAreRefused) {
  CountedString* s = newCountedStringFromText("abc");
  EXPECT_EQ(countedStringSet(s, nullptr, INT32_MAX), -1);
  EXPECT_EQ(countedStringSet(s, "x", -1), -1);
  EXPECT_EQ(countedStringAppend(s, "x", INT32_MAX - 2), -1);
  EXPECT_EQ(countedStringAppend(s, "x", -1), -1);
  EXPECT_EQ(countedStringSetLength(s, INT32_MAX), -1);
  EXPECT_STREQ(s->data, "abc");
  releaseCountedString(s);
}

// Checks, at each free, that the buffer it takes back is zero over its whole capacity; the
// sizes come from the allocations it handed out.
struct GrowthWipeHeap {
  std::map<void*, uint32_t> sizes;
  void* record = nullptr;  // the string's own record, which is not a buffer
  int buffersFreed = 0;
  int buffersWithBytesLeft = 0;
};

void* growthWipeAlloc(uint32_t size, void* heap) {
  void* p = std::malloc(size);
  static_cast<GrowthWipeHeap*>(heap)->sizes[p] = size;
  return p;
}

void growthWipeFree(void* pointer, void* heap) {
  auto* h = static_cast<GrowthWipeHeap*>(heap);
  const uint32_t size = h->sizes[pointer];
  h->sizes.erase(pointer);
  if (pointer != h->record) {
    ++h->buffersFreed;
    const auto* bytes = static_cast<const unsigned char*>(pointer);
    for (uint32_t i = 0; i < size; ++i) {
      if (bytes[i] != 0) {
        ++h->buffersWithBytesLeft;
        break;
      }
    }
  }
  std::free(pointer);
}

TEST(CountedString, GrowthZeroesTheOldBufferBeforeFreeingIt) {
  struct Case {
    const char* label;
    std::vector<std::string> steps;  // appended one after the other
  };
  const Case cases[] = {
      {"verifier text read a character at a time",
       {"W", "v", "m", "i", "D", "o", "F", "J", "s", "r", "e", "7", "M", "5", "E", "l", "a", "9"}},
      {"secret set, then a longer one", {"hunter2", std::string(100, 's')}},
      {"truncated secret grown again", {"password123", "", std::string(64, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GrowthWipeHeap heap;
    CountedStringAllocator allocator{growthWipeAlloc, growthWipeFree, &heap};
    CountedString* s = newCountedStringWith(&allocator);
    ASSERT_NE(s, nullptr);
    heap.record = s;
    for (const std::string& step : c.steps) {
      if (step.empty()) {
        ASSERT_EQ(countedStringSetLength(s, 2), 1);
      } else {
        ASSERT_EQ(countedStringAppendText(s, step.c_str()), 1);
      }
    }
    const int grownAway = heap.buffersFreed;
    EXPECT_GT(grownAway, 0);
    EXPECT_EQ(heap.buffersWithBytesLeft, 0);
    clearReleaseCountedString(s);
    EXPECT_EQ(heap.buffersFreed, grownAway + 1);
    EXPECT_EQ(heap.buffersWithBytesLeft, 0);
    EXPECT_TRUE(heap.sizes.empty());
  }
}

}  // namespace
