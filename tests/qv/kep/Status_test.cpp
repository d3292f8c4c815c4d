// Tests of Status and StatusItem: layout, copies, merging and the serial form.
#include "qv/kep/Status.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "qv/kep/Allocation.h"
#include "qv/kep/Exception.h"

namespace qv::kep {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives an item a text the way the other side of the record does: on the process heap.
void SetMessage(StatusItem& item, const wchar_t* text) {
  if (item.message == nullptr) {
    item.message = ::new (Allocate(sizeof(WideString))) WideString(text);
  } else {
    *item.message = text;
  }
}

std::string Text(const StatusItem& item) {
  if (item.message == nullptr) {
    return "<none>";
  }
  return std::string(Utf8String(*item.message).c_str());
}

Status Make(int32_t code, const wchar_t* text = nullptr) {
  Status s;
  s.code = code;
  if (text != nullptr) {
    SetMessage(s, text);
  }
  return s;
}

void AddDetail(Status& s, int32_t code, const wchar_t* text) {
  StatusItem item;
  item.code = code;
  if (text != nullptr) {
    SetMessage(item, text);
  }
  s.EnsureDetails();
  s.details->push_back(item);
}

Bytes Serialized(const Status& s) {
  Bytes out(s.SerializedSize());
  uint8_t* cursor = out.data();
  s.Serialize(cursor, out.data() + out.size());
  EXPECT_EQ(cursor, out.data() + out.size());
  return out;
}

template <class Kind, class F>
void ExpectRaisesWithoutLocation(F f) {
  try {
    f();
    ADD_FAILURE() << "nothing raised";
  } catch (const Kind& e) {
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.file, nullptr);
  }
}

TEST(StatusTest, LayoutIsCodeThenTwoPointers) {
  EXPECT_EQ(offsetof(StatusItem, code), 0u);
  EXPECT_EQ(offsetof(StatusItem, message), sizeof(void*));
  Status s;
  const auto* base = reinterpret_cast<const uint8_t*>(&s);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&s.details) - base,
            static_cast<std::ptrdiff_t>(2 * sizeof(void*)));
  EXPECT_EQ(sizeof(Status), 3 * sizeof(void*));
  EXPECT_EQ(sizeof(StatusItem), 2 * sizeof(void*));
}

TEST(StatusTest, NewRecordIsSuccessAndSerialisesAsTwelveZeroBytes) {
  const Status s;
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.message, nullptr);
  EXPECT_EQ(s.details, nullptr);
  EXPECT_FALSE(s.IsError());
  EXPECT_EQ(Serialized(s), Bytes(12, 0));

  Status back = Make(-3, L"old");
  AddDetail(back, 1, L"x");
  const Bytes zeros(12, 0);
  const uint8_t* cursor = zeros.data();
  back.Deserialize(cursor, zeros.data() + zeros.size());
  EXPECT_EQ(cursor, zeros.data() + 12);
  EXPECT_EQ(back.code, 0);
  EXPECT_EQ(back.message, nullptr);
  EXPECT_EQ(back.details, nullptr);
}

TEST(StatusTest, SerialFormExamples) {
  struct Case {
    const char* name;
    Status record;
    Bytes bytes;
  };
  Status emptyText = Make(0, L"");
  Status withDetails = Make(-2, L"\u00e9");
  AddDetail(withDetails, 3, L"w");
  AddDetail(withDetails, 0, nullptr);
  Status emptyList = Make(1);
  emptyList.EnsureDetails();
  const Case cases[] = {
      {"code 5 text ab", Make(5, L"ab"), {5, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62, 0, 0, 0, 0}},
      {"empty text as none", emptyText, Bytes(12, 0)},
      {"empty list as none", emptyList, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"details in order", withDetails, {0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0xC3,
                                         0xA9,                                      // item part
                                         2,    0,    0,    0,                       // two details
                                         3,    0,    0,    0,    1, 0, 0, 0, 0x77,  // 3 "w"
                                         0,    0,    0,    0,    0, 0, 0, 0}},      // 0, no text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.SerializedSize(), c.bytes.size());
    EXPECT_EQ(Serialized(c.record), c.bytes);
  }
  // Read back, the record has the same serial form; empty parts become absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status back;
    const uint8_t* cursor = c.bytes.data();
    back.Deserialize(cursor, c.bytes.data() + c.bytes.size());
    EXPECT_EQ(cursor, c.bytes.data() + c.bytes.size());
    EXPECT_EQ(back.code, c.record.code);
    EXPECT_EQ(Serialized(back), c.bytes);
  }
  Status back;
  const Bytes& bytes = cases[1].bytes;
  const uint8_t* cursor = bytes.data();
  back.Deserialize(cursor, bytes.data() + bytes.size());
  EXPECT_EQ(back.message, nullptr);
}

TEST(StatusTest, DeserialisedDetailsHaveExactCapacityAndTheirTexts) {
  const Bytes bytes = {7, 0, 0, 0,    0,    0,    0,    0,  // code 7, no text
                       3, 0, 0, 0,                          // three details
                       1, 0, 0, 0,    1,    0,    0,    0, 0x61, 2, 0, 0,    0,   0,
                       0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0,    0, 0, 0x62, 0x63};
  Status s;
  AddDetail(s, 9, L"old");
  const uint8_t* cursor = bytes.data();
  s.Deserialize(cursor, bytes.data() + bytes.size());
  ASSERT_NE(s.details, nullptr);
  ASSERT_EQ(s.details->size(), 3u);
  EXPECT_EQ(s.details->capacity(), 3u);
  EXPECT_EQ((*s.details)[0].code, 1);
  EXPECT_EQ(Text((*s.details)[0]), "a");
  EXPECT_EQ((*s.details)[1].code, 2);
  EXPECT_EQ((*s.details)[1].message, nullptr);
  EXPECT_EQ((*s.details)[2].code, -1);
  EXPECT_EQ(Text((*s.details)[2]), "bc");
}

TEST(StatusTest, MergeFollowsErrorOverWarningOverSuccess) {
  const int32_t generic = static_cast<int32_t>(0x80004005u);
  struct Case {
    int32_t mine;
    int32_t other;
    int32_t result;
  };
  const Case cases[] = {
      {0, 1, 1},        // a warning replaces success
      {1, 0, 1},        // success replaces nothing
      {-5, 3, -5},      // an error is never replaced by a warning
      {3, -5, -5},      // an error replaces a warning
      {-5, -7, -7},     // a different error replaces an error
      {2, 4, 4},        // a warning replaces another warning
      {-5, 0, -5},      // nor by success
      {generic, 0, 0},  // the generic failure gives way to anything
      {generic, 6, 6}, {0, generic, generic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine << " with " << c.other);
    Status m = Make(c.mine, L"mine");
    Status o = Make(c.other, L"other");
    AddDetail(o, 11, L"detail");
    m.Merge(o);
    EXPECT_EQ(m.code, c.result);
    const bool took = c.result == c.other;
    EXPECT_EQ(Text(m), took ? "other" : "mine");
    EXPECT_EQ(m.details != nullptr, took);
  }
  // Equal codes keep this record's text.
  Status m = Make(4, L"mine");
  m.Merge(Make(4, L"other"));
  EXPECT_EQ(Text(m), "mine");
}

TEST(StatusTest, AssignmentCopiesTextAndDetailsWithoutSharing) {
  Status target = Make(1, L"three");
  AddDetail(target, 1, L"a");
  AddDetail(target, 2, L"b");
  AddDetail(target, 3, L"c");
  {
    Status source = Make(-9, L"two");
    AddDetail(source, 10, L"x");
    AddDetail(source, 20, nullptr);
    target = source;
    EXPECT_NE(target.message, source.message);
    EXPECT_NE(target.details, source.details);
  }
  EXPECT_EQ(target.code, -9);
  EXPECT_EQ(Text(target), "two");
  ASSERT_EQ(target.details->size(), 2u);
  EXPECT_EQ((*target.details)[0].code, 10);
  EXPECT_EQ(Text((*target.details)[0]), "x");
  EXPECT_EQ((*target.details)[1].message, nullptr);

  target = Status();
  EXPECT_EQ(target.code, 0);
  EXPECT_EQ(target.message, nullptr);
  EXPECT_EQ(target.details, nullptr);

  const Status copy(Make(3, L"c"));
  EXPECT_EQ(Text(copy), "c");
  Status self = Make(2, L"s");
  AddDetail(self, 1, nullptr);
  const Status& alias = self;
  self = alias;
  EXPECT_EQ(Text(self), "s");
  EXPECT_EQ(self.details->size(), 1u);
}

TEST(StatusTest, ItemAssignmentReleasesOrCopiesTheText) {
  StatusItem a;
  SetMessage(a, L"text");
  StatusItem none;
  none.code = 4;
  a = none;
  EXPECT_EQ(a.code, 4);
  EXPECT_EQ(a.message, nullptr);
  StatusItem b;
  SetMessage(b, L"more");
  a = b;
  EXPECT_EQ(Text(a), "more");
  EXPECT_NE(a.message, b.message);
  SetMessage(b, L"changed");
  EXPECT_EQ(Text(a), "more");
}

TEST(StatusTest, ResetClearAndAddSelf) {
  Status s = Make(-4, L"bad");
  s.AddSelfToDetails();
  s.AddSelfToDetails();
  ASSERT_EQ(s.details->size(), 2u);
  EXPECT_EQ((*s.details)[1].code, -4);
  EXPECT_EQ(Text((*s.details)[1]), "bad");
  EXPECT_TRUE(s.IsError());
  s.ClearMessage();
  EXPECT_EQ(s.message, nullptr);
  s.ClearDetails();
  EXPECT_EQ(s.details, nullptr);
  s.EnsureDetails();
  ASSERT_NE(s.details, nullptr);
  EXPECT_EQ(s.details->capacity(), 0u);
  Vector<StatusItem>* const list = s.details;
  s.EnsureDetails();
  EXPECT_EQ(s.details, list);
  SetMessage(s, L"x");
  s.Reset();
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.message, nullptr);
  EXPECT_EQ(s.details, nullptr);
  EXPECT_FALSE(s.IsError());
}

TEST(StatusTest, SerializeIntoTooLittleRoomRaisesAndKeepsCursor) {
  Status s = Make(5, L"ab");
  AddDetail(s, 1, L"z");
  const uint32_t full = s.SerializedSize();  // 14 + 9
  ASSERT_EQ(full, 23u);
  // Short of: the code, the text, the detail count, the detail.
  for (uint32_t room : {0u, 3u, 9u, 14u, 17u, 22u}) {
    SCOPED_TRACE(room);
    Bytes out(full, 0xEE);
    uint8_t* cursor = out.data();
    ExpectRaisesWithoutLocation<exception::BufferOverflow>(
        [&] { s.Serialize(cursor, out.data() + room); });
    EXPECT_EQ(cursor, out.data());
    if (room >= 14) {
      // The whole list is checked before any of it is written.
      EXPECT_EQ(out[14], 0xEE);
    }
  }
  // Room for the item part but not the count of a record without details.
  const Status plain = Make(5, L"ab");
  Bytes out(20, 0xEE);
  uint8_t* cursor = out.data();
  ExpectRaisesWithoutLocation<exception::BufferOverflow>(
      [&] { plain.Serialize(cursor, out.data() + 10); });
  EXPECT_EQ(cursor, out.data());
}

TEST(StatusTest, DeserializeOfMalformedInputRaisesAndKeepsCursor) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no code", {1, 0, 0}},
      {"no text length", {1, 0, 0, 0, 2, 0}},
      {"text beyond input", {1, 0, 0, 0, 5, 0, 0, 0, 0x61}},
      {"no detail count", {1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"detail cut short", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s;
    const uint8_t* cursor = c.bytes.data();
    ExpectRaisesWithoutLocation<exception::DeserializationError>(
        [&] { s.Deserialize(cursor, c.bytes.data() + c.bytes.size()); });
    EXPECT_EQ(cursor, c.bytes.data());
  }
  // Malformed UTF-8 in a text.
  const Bytes bad = {1, 0, 0, 0, 2, 0, 0, 0, 0xC3, 0x28, 0, 0, 0, 0};
  Status s;
  const uint8_t* cursor = bad.data();
  EXPECT_THROW(s.Deserialize(cursor, bad.data() + bad.size()), exception::InvalidSequence);
  EXPECT_EQ(cursor, bad.data());
}

TEST(StatusTest, DetailCountBeyondInputIsRefusedBeforeAllocating) {
  Bytes bytes = {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0};
  bytes.resize(bytes.size() + 16, 0);
  Status s;
  AddDetail(s, 8, L"kept");
  const uint8_t* cursor = bytes.data();
  ExpectRaisesWithoutLocation<exception::DeserializationError>(
      [&] { s.Deserialize(cursor, bytes.data() + bytes.size()); });
  EXPECT_EQ(cursor, bytes.data());
  ASSERT_EQ(s.details->size(), 1u);
  EXPECT_EQ(Text((*s.details)[0]), "kept");
}

TEST(StatusTest, FailingDetailLeavesFormerDetails) {
  // Two details announced, the second with malformed UTF-8.
  const Bytes bytes = {0, 0, 0, 0, 0, 0,    0, 0, 2, 0, 0, 0, 1, 0, 0,
                       0, 1, 0, 0, 0, 0x61, 2, 0, 0, 0, 1, 0, 0, 0, 0xFF};
  Status s;
  AddDetail(s, 8, L"kept");
  const uint8_t* cursor = bytes.data();
  EXPECT_THROW(s.Deserialize(cursor, bytes.data() + bytes.size()), exception::InvalidSequence);
  EXPECT_EQ(cursor, bytes.data());
  ASSERT_EQ(s.details->size(), 1u);
  EXPECT_EQ((*s.details)[0].code, 8);
}

TEST(StatusTest, DetailStorageSizeIsChecked) {
  // A count whose items would need more than 32 bits of storage, with as many bytes after
  // it (mapped but never touched beyond the first page).
  const uint32_t count = 0x10000000u;
  const std::size_t length = 12 + static_cast<std::size_t>(count);
  void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<uint8_t*>(map);
  bytes[11] = 0x10;  // count 0x10000000 at offset 8
  Status s;
  const uint8_t* cursor = bytes;
  try {
    s.Deserialize(cursor, bytes + length);
    ADD_FAILURE() << "nothing raised";
  } catch (const exception::OutOfRange& e) {
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, "qv/kep/SafeInteger");
    EXPECT_EQ(e.line, 163);
  }
  EXPECT_EQ(cursor, bytes);
  EXPECT_EQ(s.details, nullptr);
  munmap(map, length);
}

}  // namespace
}  // namespace qv::kep
