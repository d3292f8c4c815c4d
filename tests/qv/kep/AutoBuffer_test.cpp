// Tests of AutoBuffer: copy on write, growth, both serial forms and byte comparison.
#include "qv/kep/AutoBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qv/kep/Exception.h"
#include "test_support.h"

namespace qv::kep {
namespace {

using test_support::ExpectRaise;
using Bytes = std::vector<uint8_t>;

Bytes Content(const AutoBuffer& b) {
  return Bytes(b.Data(), b.Data() + b.Size());
}

AutoBuffer FromBytes(const Bytes& bytes) {
  return AutoBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(AutoBufferTest, BufferWithoutStorageIsEmpty) {
  const AutoBuffer b;
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Capacity(), 0u);
  EXPECT_EQ(b.SerializedSize(), 4u);
  const AutoBuffer fromNothing(nullptr, 0);
  EXPECT_EQ(fromNothing.Data(), nullptr);
  const AutoBuffer sized(16);
  EXPECT_EQ(sized.Capacity(), 16u);
  EXPECT_EQ(sized.Size(), 0u);
}

TEST(AutoBufferTest, AppendGrowsByATenthAndAtLeast128) {
  AutoBuffer b;
  const uint8_t one = 0x11;
  b.Append(&one, 1);
  EXPECT_EQ(b.Size(), 1u);
  EXPECT_EQ(b.Capacity(), 129u);
  const Bytes more(1999, 0x22);
  b.Append(more.data(), static_cast<uint32_t>(more.size()));
  EXPECT_EQ(b.Size(), 2000u);
  EXPECT_EQ(b.Capacity(), 2200u);
  EXPECT_EQ(b.Data()[0], 0x11);
  EXPECT_EQ(b.Data()[1999], 0x22);
  // Within the capacity nothing moves.
  const uint8_t* before = b.Data();
  b.Append(more.data(), 100);
  EXPECT_EQ(b.Data(), before);
  EXPECT_EQ(b.Capacity(), 2200u);
}

TEST(AutoBufferTest, CopiesShareUntilOneWrites) {
  AutoBuffer a = FromBytes({1, 2, 3});
  AutoBuffer b(a);
  const AutoBuffer& ca = a;
  const AutoBuffer& cb = b;
  EXPECT_EQ(ca.Data(), cb.Data());
  const uint8_t x = 9;
  b.Append(&x, 1);
  EXPECT_NE(ca.Data(), cb.Data());
  EXPECT_EQ(Content(a), (Bytes{1, 2, 3}));
  EXPECT_EQ(Content(b), (Bytes{1, 2, 3, 9}));
  // Each now owns its storage: a further change to one leaves the other alone.
  a.WriteAt(0, &x, 1);
  EXPECT_EQ(Content(a), (Bytes{9, 2, 3}));
  EXPECT_EQ(Content(b), (Bytes{1, 2, 3, 9}));
}

constexpr uint8_t kByte = 7;

TEST(AutoBufferTest, EveryChangeDetachesASharedStorage) {
  struct Case {
    const char* name;
    void (*change)(AutoBuffer&);
  };
  const Case cases[] = {
      {"Append", [](AutoBuffer& b) { b.Append(&kByte, 1); }},
      {"AppendReversed", [](AutoBuffer& b) { b.AppendReversed(&kByte, 1); }},
      {"WriteAt", [](AutoBuffer& b) { b.WriteAt(1, &kByte, 1); }},
      {"Grow", [](AutoBuffer& b) { b.Grow(2); }},
      {"Shrink", [](AutoBuffer& b) { b.Shrink(1); }},
      {"Reserve", [](AutoBuffer& b) { b.Reserve(1000); }},
      {"Clear", [](AutoBuffer& b) { b.Clear(); }},
      {"Data", [](AutoBuffer& b) { b.Data()[0] = kByte; }},
      {"AssignBytes",
       [](AutoBuffer& b) {
         b = ByteBlock{&kByte, 1};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AutoBuffer original = FromBytes({1, 2, 3});
    AutoBuffer changed(original);
    c.change(changed);
    EXPECT_EQ(Content(original), (Bytes{1, 2, 3}));
    EXPECT_EQ(original.Size(), 3u);
    const AutoBuffer& view = changed;
    EXPECT_NE(view.Data(), original.Data());
  }
}

TEST(AutoBufferTest, PrivateCopyKeepsTheSharedCapacity) {
  AutoBuffer a(200);
  const Bytes ten(10, 0x33);
  a.Append(ten.data(), 10);
  AutoBuffer b(a);
  const Bytes fifty(50, 0x44);
  b.Append(fifty.data(), 50);
  EXPECT_EQ(b.Capacity(), 200u);
  EXPECT_EQ(b.Size(), 60u);
  Bytes expected(ten);
  expected.insert(expected.end(), fifty.begin(), fifty.end());
  EXPECT_EQ(Content(b), expected);
  EXPECT_EQ(Content(a), ten);
}

TEST(AutoBufferTest, ClearLetsGoOfSharedStorageAndKeepsPrivateCapacity) {
  AutoBuffer a = FromBytes({1, 2});
  AutoBuffer b(a);
  b.Clear();
  EXPECT_EQ(static_cast<const AutoBuffer&>(b).Data(), nullptr);
  EXPECT_EQ(b.Capacity(), 0u);
  EXPECT_EQ(Content(a), (Bytes{1, 2}));
  const uint32_t capacity = a.Capacity();
  a.Clear();
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(a.Capacity(), capacity);
}

TEST(AutoBufferTest, ReserveAndGrowSizeExactly) {
  AutoBuffer b;
  b.Reserve(10);
  EXPECT_EQ(b.Capacity(), 10u);
  EXPECT_EQ(b.Size(), 0u);
  b.Grow(5);
  EXPECT_EQ(b.Size(), 5u);
  EXPECT_EQ(b.Capacity(), 10u);
  b.Grow(6);
  EXPECT_EQ(b.Size(), 11u);
  EXPECT_EQ(b.Capacity(), 11u);
  b.Reserve(4);  // never shrinks
  EXPECT_EQ(b.Capacity(), 11u);
  b.Shrink(3);
  EXPECT_EQ(b.Size(), 8u);
  b.Shrink(100);  // more than the size empties it
  EXPECT_EQ(b.Size(), 0u);
  AutoBuffer none;
  none.Shrink(1);
  EXPECT_EQ(static_cast<const AutoBuffer&>(none).Data(), nullptr);
}

TEST(AutoBufferTest, ReserveWithinCapacityKeepsSharing) {
  AutoBuffer a(64);
  const uint8_t x = 1;
  a.Append(&x, 1);
  AutoBuffer b(a);
  b.Reserve(32);
  const AutoBuffer& ca = a;
  const AutoBuffer& cb = b;
  EXPECT_EQ(ca.Data(), cb.Data());
}

TEST(AutoBufferTest, AppendReversedAndWriteAt) {
  AutoBuffer b = FromBytes({0xAA});
  const uint8_t src[] = {1, 2, 3};
  b.AppendReversed(src, 3);
  EXPECT_EQ(Content(b), (Bytes{0xAA, 3, 2, 1}));
  // Beyond the size: the block grows, the size does not.
  b.WriteAt(300, src, 3);
  EXPECT_EQ(b.Size(), 4u);
  EXPECT_GE(b.Capacity(), 303u);
  EXPECT_EQ(b.Data()[300], 1);
  EXPECT_EQ(b.Data()[302], 3);
  b.WriteAt(1, src, 2);
  EXPECT_EQ(Content(b), (Bytes{0xAA, 1, 2, 1}));
}

TEST(AutoBufferTest, AppendOfItsOwnBytesSurvivesReallocation) {
  Bytes start(129, 0x5A);
  start[0] = 1;
  AutoBuffer b = FromBytes(start);
  ASSERT_EQ(b.Capacity(), 257u);
  b.Append(b.Data(), 129);
  b.Append(b.Data(), 258);  // reallocates while reading from the old block
  EXPECT_EQ(b.Size(), 516u);
  EXPECT_EQ(b.Data()[0], 1);
  EXPECT_EQ(b.Data()[129], 1);
  EXPECT_EQ(b.Data()[258], 1);
  EXPECT_EQ(b.Data()[387], 1);
  b = ByteBlock{b.Data() + 1, 2};
  EXPECT_EQ(Content(b), (Bytes{0x5A, 0x5A}));
}

TEST(AutoBufferTest, AppendReversedAndWriteAtOfItsOwnBytesSurviveDetachAndReallocation) {
  Bytes start(129, 0x5A);
  start[0] = 1;
  start[128] = 2;
  AutoBuffer b = FromBytes(start);
  const AutoBuffer shared = b;  // b's next change detaches it
  Bytes expected = start;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const uint32_t size = b.Size();
    b.AppendReversed(b.Data(), size);  // both rounds grow the block
    expected.insert(expected.end(), expected.rbegin(), expected.rend());
    EXPECT_EQ(Content(b), expected);
  }
  EXPECT_EQ(Content(shared), start);

  AutoBuffer w = FromBytes({1, 2, 3, 4, 5, 6});
  const AutoBuffer before = w;
  w.WriteAt(1, w.Data() + 3, 3);
  EXPECT_EQ(Content(w), (Bytes{1, 4, 5, 6, 5, 6}));
  EXPECT_EQ(Content(before), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(AutoBufferTest, SizeOverflowRaisesAndLeavesBytes) {
  AutoBuffer b = FromBytes({1, 2});
  const uint8_t x = 0;
  ExpectRaise<exception::OutOfRange>([&] { b.Append(&x, 0xFFFFFFFFu); }, "qv/kep/SafeInteger", 125);
  ExpectRaise<exception::OutOfRange>([&] { b.AppendReversed(&x, 0xFFFFFFFFu); },
                                     "qv/kep/SafeInteger", 125);
  ExpectRaise<exception::OutOfRange>([&] { b.WriteAt(0xFFFFFFFFu, &x, 1); }, "qv/kep/SafeInteger",
                                     125);
  ExpectRaise<exception::OutOfRange>([&] { b.Grow(0xFFFFFFFEu); }, "qv/kep/SafeInteger", 125);
  EXPECT_EQ(Content(b), (Bytes{1, 2}));
}

TEST(AutoBufferTest, SerializeWritesLengthThenBytes) {
  struct Case {
    Bytes content;
    Bytes record;
  };
  const Case cases[] = {
      {{}, {0, 0, 0, 0}},
      {{0x61, 0x62}, {2, 0, 0, 0, 0x61, 0x62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.size());
    const AutoBuffer b = c.content.empty() ? AutoBuffer() : FromBytes(c.content);
    EXPECT_EQ(b.SerializedSize(), c.record.size());
    Bytes out(c.record.size() + 3, 0xEE);
    uint8_t* cursor = out.data();
    b.Serialize(cursor, out.data() + out.size());
    EXPECT_EQ(cursor, out.data() + c.record.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.record.size()), c.record);

    AutoBuffer back = FromBytes({9, 9, 9});
    const uint8_t* in = out.data();
    EXPECT_EQ(back.Deserialize(in, out.data() + c.record.size()), c.content.size());
    EXPECT_EQ(in, out.data() + c.record.size());
    EXPECT_EQ(Content(back), c.content);
  }
  // A 300-byte length comes least significant byte first.
  const AutoBuffer big(Bytes(300, 1).data(), 300);
  Bytes out(304);
  uint8_t* cursor = out.data();
  big.Serialize(cursor, out.data() + out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x2C, 0x01, 0, 0}));
}

TEST(AutoBufferTest, SerializeIntoTooSmallRoomRaisesAndKeepsCursor) {
  const AutoBuffer b = FromBytes({0x61, 0x62});
  for (size_t room : {0u, 3u, 5u}) {
    SCOPED_TRACE(room);
    Bytes out(8, 0xEE);
    uint8_t* cursor = out.data();
    ExpectRaise<exception::BufferOverflow>([&] { b.Serialize(cursor, out.data() + room); }, nullptr,
                                           0);
    EXPECT_EQ(cursor, out.data());
  }
  // A cursor beyond the end has no room at all.
  Bytes out(8);
  uint8_t* cursor = out.data() + 6;
  ExpectRaise<exception::BufferOverflow>([&] { b.Serialize(cursor, out.data() + 4); }, nullptr, 0);
}

TEST(AutoBufferTest, DeserializeOfShortDataRaisesAndKeepsBufferAndCursor) {
  const Bytes inputs[] = {
      {},
      {5, 0, 0},
      {5, 0, 0, 0, 1, 2, 3},
  };
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    AutoBuffer b = FromBytes({7, 8});
    const uint8_t* cursor = input.data();
    ExpectRaise<exception::DeserializationError>(
        [&] { b.Deserialize(cursor, input.data() + input.size()); }, nullptr, 0);
    EXPECT_EQ(cursor, input.data());
    EXPECT_EQ(Content(b), (Bytes{7, 8}));
  }
}

TEST(AutoBufferTest, RingRecordWrapsAcrossTheRegionEnd) {
  const AutoBuffer b = FromBytes({0x61, 0x62});
  Bytes region(8, 0xEE);
  uint8_t* cursor = region.data() + 6;
  b.SerializeToRing(region.data(), region.data() + 8, cursor);
  EXPECT_EQ(cursor, region.data() + 4);
  EXPECT_EQ(region, (Bytes{0, 0, 0x61, 0x62, 0xEE, 0xEE, 2, 0}));

  AutoBuffer back;
  const uint8_t* in = region.data() + 6;
  back.DeserializeFromRing(region.data(), region.data() + 8, in);
  EXPECT_EQ(in, region.data() + 4);
  EXPECT_EQ(Content(back), (Bytes{0x61, 0x62}));
}

TEST(AutoBufferTest, RingRecordPlacesEachPartAsTheCursorAllows) {
  // Region of 8 bytes, content of 3 bytes: record of 7.
  struct Case {
    uint32_t start;
    Bytes region;
    uint32_t after;
  };
  const Case cases[] = {
      // Whole record fits before the end.
      {0, {3, 0, 0, 0, 1, 2, 3, 0xEE}, 7},
      // Record ends exactly on the region end: the cursor wraps to the begin.
      {1, {0xEE, 3, 0, 0, 0, 1, 2, 3}, 0},
      // Length fits, content is split.
      {3, {2, 3, 0xEE, 3, 0, 0, 0, 1}, 2},
      // Length fits exactly, content starts at the begin.
      {4, {1, 2, 3, 0xEE, 3, 0, 0, 0}, 3},
      // Length is split.
      {6, {0, 0, 1, 2, 3, 0xEE, 3, 0}, 5},
  };
  const AutoBuffer b = FromBytes({1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Bytes region(8, 0xEE);
    uint8_t* cursor = region.data() + c.start;
    b.SerializeToRing(region.data(), region.data() + 8, cursor);
    EXPECT_EQ(region, c.region);
    EXPECT_EQ(cursor, region.data() + c.after);

    AutoBuffer back = FromBytes({9});
    const uint8_t* in = region.data() + c.start;
    back.DeserializeFromRing(region.data(), region.data() + 8, in);
    EXPECT_EQ(Content(back), (Bytes{1, 2, 3}));
    EXPECT_EQ(in, region.data() + c.after);
  }
}

TEST(AutoBufferTest, RingRecordLandsByteForByteFromEveryCursor) {
  // Every content length that fits, every cursor, regions of a few sizes: the record's
  // byte i lands at (start + i) mod size, nothing else is touched, and both directions
  // leave the cursor just after the record, wrapped.
  for (uint32_t regionSize = 4; regionSize <= 9; ++regionSize) {
    for (uint32_t length = 0; length + 4 <= regionSize; ++length) {
      Bytes content(length);
      Bytes record(length + 4, 0);
      record[0] = static_cast<uint8_t>(length);
      for (uint32_t i = 0; i < length; ++i) {
        content[i] = static_cast<uint8_t>(0xA0 + i);
        record[4 + i] = content[i];
      }
      const AutoBuffer b = content.empty() ? AutoBuffer() : FromBytes(content);
      for (uint32_t start = 0; start < regionSize; ++start) {
        SCOPED_TRACE(testing::Message()
                     << "region " << regionSize << ", length " << length << ", start " << start);
        Bytes region(regionSize, 0xEE);
        Bytes expected(region);
        for (uint32_t i = 0; i < record.size(); ++i) {
          expected[(start + i) % regionSize] = record[i];
        }
        const uint32_t after = (start + static_cast<uint32_t>(record.size())) % regionSize;
        uint8_t* cursor = region.data() + start;
        b.SerializeToRing(region.data(), region.data() + regionSize, cursor);
        EXPECT_EQ(region, expected);
        EXPECT_EQ(cursor, region.data() + after);

        AutoBuffer back = FromBytes({9, 9});
        const uint8_t* in = region.data() + start;
        back.DeserializeFromRing(region.data(), region.data() + regionSize, in);
        EXPECT_EQ(Content(back), content);
        EXPECT_EQ(in, region.data() + after);
      }
    }
  }
}

TEST(AutoBufferTest, RingEmptyRecordAndSingleRecordRegion) {
  // A region exactly the record's size takes it from any cursor.
  const AutoBuffer b = FromBytes({5});
  for (uint32_t start = 0; start < 5; ++start) {
    SCOPED_TRACE(start);
    Bytes region(5, 0xEE);
    uint8_t* cursor = region.data() + start;
    b.SerializeToRing(region.data(), region.data() + 5, cursor);
    EXPECT_EQ(cursor, region.data() + start);
    AutoBuffer back;
    const uint8_t* in = region.data() + start;
    back.DeserializeFromRing(region.data(), region.data() + 5, in);
    EXPECT_EQ(Content(back), (Bytes{5}));
    EXPECT_EQ(in, region.data() + start);
  }
  const AutoBuffer empty;
  Bytes region(4, 0xEE);
  uint8_t* cursor = region.data() + 2;
  empty.SerializeToRing(region.data(), region.data() + 4, cursor);
  EXPECT_EQ(region, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(cursor, region.data() + 2);
}

TEST(AutoBufferTest, RingFailuresRaiseFromTheirLines) {
  const AutoBuffer b = FromBytes({1, 2});
  Bytes region(5, 0xEE);
  uint8_t* cursor = region.data();
  ExpectRaise<exception::BufferOverflow>(
      [&] { b.SerializeToRing(region.data(), region.data() + 5, cursor); }, "qv/kep/AutoBuffer",
      508);
  EXPECT_EQ(region, Bytes(5, 0xEE));
  EXPECT_EQ(cursor, region.data());

  AutoBuffer target = FromBytes({7});
  const Bytes small = {0, 0, 0};
  const uint8_t* in = small.data();
  ExpectRaise<exception::DeserializationError>(
      [&] { target.DeserializeFromRing(small.data(), small.data() + 3, in); }, "qv/kep/AutoBuffer",
      583);
  // Lengths the region cannot hold, the largest one included.
  const Bytes tooLong[] = {{3, 0, 0, 0, 1, 2}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}};
  for (const Bytes& data : tooLong) {
    const uint8_t* at = data.data();
    ExpectRaise<exception::DeserializationError>(
        [&] { target.DeserializeFromRing(data.data(), data.data() + data.size(), at); },
        "qv/kep/AutoBuffer", 551);
    EXPECT_EQ(at, data.data());
  }
  EXPECT_EQ(Content(target), (Bytes{7}));
}

TEST(AutoBufferTest, CompareBytesOrdersByBytesThenLength) {
  const Bytes ab = {0x61, 0x62}, abc = {0x61, 0x62, 0x63}, b = {0x62};
  const ByteBlock blocks[] = {{ab.data(), 2}, {abc.data(), 3}, {b.data(), 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(i * 3 + j);
      EXPECT_EQ(CompareBytes(blocks[i], blocks[j]), i < j ? -1 : (i == j ? 0 : 1));
    }
  }
  EXPECT_TRUE(FromBytes(ab) < FromBytes(abc));
  EXPECT_FALSE(FromBytes(b) < FromBytes(abc));
  AutoBuffer emptyWithStorage(8);
  EXPECT_TRUE(AutoBuffer() == emptyWithStorage);
  EXPECT_TRUE(FromBytes(ab) == FromBytes(ab));
  EXPECT_FALSE(FromBytes(ab) == FromBytes(abc));
}

TEST(AutoBufferTest, ReverseCopyBothForms) {
  const uint8_t src[] = {1, 2, 3, 4};
  uint8_t a[4] = {}, b[4] = {};
  ReverseCopy(4, a, src);
  ReverseCopyBySource(4, b, src);
  EXPECT_EQ(Bytes(a, a + 4), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{4, 3, 2, 1}));
}

TEST(AutoBufferTest, AssignmentSharesAndReleases) {
  AutoBuffer a = FromBytes({1});
  AutoBuffer b = FromBytes({2});
  b = a;
  EXPECT_EQ(static_cast<const AutoBuffer&>(a).Data(), static_cast<const AutoBuffer&>(b).Data());
  b = b;
  a = AutoBuffer();
  EXPECT_EQ(Content(b), (Bytes{1}));
}

TEST(AutoBufferTest, SharingBuffersOnManyThreadsFreeOnce) {
  const AutoBuffer original = FromBytes({1, 2, 3});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&original] {
      for (int i = 0; i < 2000; ++i) {
        AutoBuffer copy(original);
        if (i % 2 == 0) {
          const uint8_t x = 4;
          copy.Append(&x, 1);
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(Content(original), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace qv::kep
