// qv/kep/Status: a status code with an optional text and an optional list of further items.
#include "qv/kep/Status.h"

#include <cstddef>
#include <functional>
#include <new>
#include <utility>

#include "qv/kep/Allocation.h"
#include "qv/kep/Exception.h"
#include "qv/kep/SafeInteger.h"

namespace qv::kep {

namespace {
constexpr uint32_t kFieldBytes = 4;
// A generic failure code that gives way to any other code when merging.
constexpr int32_t kGenericFailure = static_cast<int32_t>(0x80004005u);

using Details = Vector<StatusItem>;

// Objects that the other side of the record may release go through the process heap.
template <class T, class... Args>
T* NewOnHeap(Args&&... args) {
  void* block = Allocate(static_cast<uint32_t>(sizeof(T)));
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    Deallocate(block);
    throw;
  }
}

template <class T>
void DeleteOnHeap(T* object) noexcept {
  if (object != nullptr) {
    object->~T();
    Deallocate(object);
  }
}

std::size_t Room(const uint8_t* cursor, const uint8_t* end) noexcept {
  if (std::less<const uint8_t*>()(end, cursor)) {
    return 0;
  }
  return static_cast<std::size_t>(end - cursor);
}

void StoreField(uint8_t* out, uint32_t value) noexcept {
  for (uint32_t i = 0; i < kFieldBytes; ++i) {
    out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint32_t LoadField(const uint8_t* in) noexcept {
  uint32_t value = 0;
  for (uint32_t i = 0; i < kFieldBytes; ++i) {
    value |= static_cast<uint32_t>(in[i]) << (8 * i);
  }
  return value;
}

// Writes a 4-byte field, BufferOverflow when it does not fit.
void WriteField(uint8_t*& cursor, const uint8_t* end, uint32_t value) {
  if (Room(cursor, end) < kFieldBytes) {
    throw exception::BufferOverflow();
  }
  StoreField(cursor, value);
  cursor += kFieldBytes;
}

// The 4-byte field at the cursor, DeserializationError when it is not all there.
uint32_t PeekField(const uint8_t* cursor, const uint8_t* end) {
  if (Room(cursor, end) < kFieldBytes) {
    throw exception::DeserializationError();
  }
  return LoadField(cursor);
}
}  // namespace

// ---- StatusItem ----------------------------------------------------------------------

StatusItem::StatusItem(const StatusItem& other)
    : code(other.code),
      message(other.message == nullptr ? nullptr : NewOnHeap<WideString>(*other.message)) {}

StatusItem& StatusItem::operator=(const StatusItem& other) {
  if (other.message == nullptr) {
    ClearMessage();
  } else if (message == nullptr) {
    message = NewOnHeap<WideString>(*other.message);
  } else {
    message->assign(*other.message);
  }
  code = other.code;
  return *this;
}

StatusItem::~StatusItem() {
  ClearMessage();
}

void StatusItem::ClearMessage() noexcept {
  DeleteOnHeap(message);
  message = nullptr;
}

WideString& StatusItem::EnsureMessage() {
  if (message == nullptr) {
    message = NewOnHeap<WideString>();
  }
  return *message;
}

uint32_t StatusItem::SerializedSize() const {
  const uint32_t text = message == nullptr ? kFieldBytes : message->SerializedSize();
  return SafeInteger::Add(kFieldBytes, text);
}

void StatusItem::Serialize(uint8_t*& cursor, const uint8_t* end) const {
  uint8_t* at = cursor;
  WriteField(at, end, static_cast<uint32_t>(code));
  if (message != nullptr) {
    message->Serialize(at, end);
  } else {
    WriteField(at, end, 0);
  }
  cursor = at;
}

void StatusItem::Deserialize(const uint8_t*& cursor, const uint8_t* end) {
  const uint8_t* at = cursor;
  code = static_cast<int32_t>(PeekField(at, end));
  at += kFieldBytes;
  if (PeekField(at, end) == 0) {
    ClearMessage();
    at += kFieldBytes;
  } else {
    EnsureMessage().Deserialize(at, end);
  }
  cursor = at;
}

// ---- Status ----------------------------------------------------------------------------

Status::Status(const Status& other) : StatusItem(other) {
  // Should the copy fail, the item part is destroyed with the half-built record.
  if (other.details != nullptr) {
    details = NewOnHeap<Details>(*other.details);
  }
}

Status& Status::operator=(const Status& other) {
  if (this == &other) {
    return *this;
  }
  if (other.details == nullptr) {
    StatusItem::operator=(other);
    ClearDetails();
    return *this;
  }
  EnsureDetails();
  // Copies are made before anything is replaced, so a failure changes nothing.
  Details copy(*other.details);
  StatusItem::operator=(other);
  details->swap(copy);
  return *this;
}

Status::~Status() {
  ClearDetails();
}

void Status::Reset() noexcept {
  ClearDetails();
  code = 0;
  ClearMessage();
}

void Status::ClearDetails() noexcept {
  DeleteOnHeap(details);
  details = nullptr;
}

void Status::EnsureDetails() {
  if (details == nullptr) {
    details = NewOnHeap<Details>();
  }
}

void Status::Merge(const Status& other) {
  if (other.code == code) {
    return;
  }
  if (code == kGenericFailure || other.code < 0) {
    *this = other;
    return;
  }
  if (code < 0 || other.code == 0) {
    return;
  }
  *this = other;
}

void Status::AddSelfToDetails() {
  EnsureDetails();
  // The item is built first: the vector's growth copies it, never this record.
  const StatusItem self(*this);
  details->push_back(self);
}

uint32_t Status::SerializedSize() const {
  uint32_t size = SafeInteger::Add(StatusItem::SerializedSize(), kFieldBytes);
  if (details != nullptr) {
    for (const StatusItem& item : *details) {
      size = SafeInteger::Add(size, item.SerializedSize());
    }
  }
  return size;
}

void Status::Serialize(uint8_t*& cursor, const uint8_t* end) const {
  uint8_t* at = cursor;
  StatusItem::Serialize(at, end);
  if (details == nullptr) {
    WriteField(at, end, 0);
  } else {
    uint32_t listSize = kFieldBytes;
    for (const StatusItem& item : *details) {
      listSize = SafeInteger::Add(listSize, item.SerializedSize());
    }
    if (Room(at, end) < listSize) {
      throw exception::BufferOverflow();
    }
    const uint32_t count = details->size();
    WriteField(at, end, count);
    for (uint32_t i = 0; i < count; ++i) {
      details->at(i).Serialize(at, end);
    }
  }
  cursor = at;
}

void Status::Deserialize(const uint8_t*& cursor, const uint8_t* end) {
  const uint8_t* at = cursor;
  StatusItem::Deserialize(at, end);
  const uint32_t count = PeekField(at, end);
  if (count == 0) {
    ClearDetails();
    at += kFieldBytes;
    cursor = at;
    return;
  }
  // Every item takes at least one byte, so a count beyond the input is refused before
  // anything is allocated for it.
  if (count > Room(at, end)) {
    throw exception::DeserializationError();
  }
  at += kFieldBytes;
  // The storage for exactly `count` items; its size is checked before it is allocated.
  SafeInteger::Multiply(count, static_cast<uint32_t>(sizeof(StatusItem)));
  Details items;
  {
    Details blanks;
    for (uint32_t i = 0; i < count; ++i) {
      blanks.push_back(StatusItem());
    }
    // A copy fits exactly: the list's capacity is then the count.
    Details exact(blanks);
    items.swap(exact);
  }
  for (uint32_t i = 0; i < count; ++i) {
    items[i].Deserialize(at, end);
  }
  EnsureDetails();
  details->swap(items);
  cursor = at;
}

}  // namespace qv::kep
