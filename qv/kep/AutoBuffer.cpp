// qv/kep/AutoBuffer: a growable byte buffer whose copies share storage until one changes it.
#include "qv/kep/AutoBuffer.h"

#include <cstring>
#include <functional>
#include <new>

#include "qv/kep/Allocation.h"
#include "qv/kep/AtomicInt.h"
#include "qv/kep/Exception.h"
#include "qv/kep/SafeInteger.h"

namespace qv::kep {

namespace {
constexpr char kSourceUnit[] = "qv/kep/AutoBuffer";
constexpr int32_t kLineRingTooSmallForRecord = 508;
constexpr int32_t kLineRingShorterThanRecord = 551;
constexpr int32_t kLineRingShorterThanLength = 583;

constexpr uint32_t kLengthBytes = 4;
constexpr uint32_t kMinimumGrowth = 128;

void StoreLength(uint8_t* out, uint32_t length) noexcept {
  for (uint32_t i = 0; i < kLengthBytes; ++i) {
    out[i] = static_cast<uint8_t>(length >> (8 * i));
  }
}

uint32_t LoadLength(const uint8_t* in) noexcept {
  uint32_t length = 0;
  for (uint32_t i = 0; i < kLengthBytes; ++i) {
    length |= static_cast<uint32_t>(in[i]) << (8 * i);
  }
  return length;
}

// Bytes from `from` to `to`; 0 when `from` lies beyond `to`. Ranges are compared as
// addresses so that a cursor past the end reads as no room rather than a huge one.
std::size_t BytesBetween(const uint8_t* from, const uint8_t* to) noexcept {
  if (std::less<const uint8_t*>()(to, from)) {
    return 0;
  }
  return static_cast<std::size_t>(to - from);
}

// Moves a cursor one byte on within [begin, end), wrapping at end.
template <class BytePointer>
void RingAdvance(BytePointer begin, BytePointer end, BytePointer& cursor) noexcept {
  ++cursor;
  if (cursor == end) {
    cursor = begin;
  }
}

void WriteRingLength(uint8_t* begin, uint8_t* end, uint8_t*& cursor, uint32_t length) noexcept {
  for (uint32_t i = 0; i < kLengthBytes; ++i) {
    *cursor = static_cast<uint8_t>(length >> (8 * i));
    RingAdvance(begin, end, cursor);
  }
}

uint32_t ReadRingLength(const uint8_t* begin, const uint8_t* end, const uint8_t*& cursor) noexcept {
  uint32_t length = 0;
  for (uint32_t i = 0; i < kLengthBytes; ++i) {
    length |= static_cast<uint32_t>(*cursor) << (8 * i);
    RingAdvance(begin, end, cursor);
  }
  return length;
}

bool Within(const void* p, const uint8_t* first, const uint8_t* last) noexcept {
  const std::less_equal<const void*> le;
  return first != nullptr && le(first, p) && std::less<const void*>()(p, last);
}
}  // namespace

struct AutoBuffer::Storage {
  Storage() noexcept : refs(1) {}

  AtomicInt refs;
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint8_t* end = nullptr;

  uint32_t Size() const noexcept { return static_cast<uint32_t>(end - data); }

  static Storage* Create() { return ::new (Allocate(sizeof(Storage))) Storage(); }

  static void Destroy(Storage* storage) noexcept {
    Deallocate(storage->data);
    storage->~Storage();
    Deallocate(storage);
  }
};

// ---- Free functions ------------------------------------------------------------------

int32_t CompareBytes(ByteBlock a, ByteBlock b) noexcept {
  const uint32_t shorter = a.size < b.size ? a.size : b.size;
  if (shorter != 0) {
    const int result = std::memcmp(a.data, b.data, shorter);
    if (result < 0) {
      return -1;
    }
    if (result > 0) {
      return 1;
    }
  }
  if (a.size == b.size) {
    return 0;
  }
  return a.size < b.size ? -1 : 1;
}

void ReverseCopy(uint32_t count, void* destination, const void* source) noexcept {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source) + count;
  for (uint32_t i = 0; i < count; ++i) {
    *out++ = *--in;
  }
}

void ReverseCopyBySource(uint32_t count, void* destination, const void* source) noexcept {
  uint8_t* out = static_cast<uint8_t*>(destination) + count;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < count; ++i) {
    *--out = *in++;
  }
}

bool operator<(const AutoBuffer& a, const AutoBuffer& b) noexcept {
  return CompareBytes(a, b) == -1;
}

bool operator==(const AutoBuffer& a, const AutoBuffer& b) noexcept {
  return CompareBytes(a, b) == 0;
}

// ---- Construction and ownership -------------------------------------------------------

AutoBuffer::AutoBuffer(uint32_t capacity) {
  Storage* storage = Storage::Create();
  if (capacity != 0) {
    try {
      storage->data = static_cast<uint8_t*>(Allocate(capacity));
    } catch (...) {
      Storage::Destroy(storage);
      throw;
    }
    storage->capacity = capacity;
    storage->end = storage->data;
  }
  storage_ = storage;
}

AutoBuffer::AutoBuffer(const void* data, uint32_t length) {
  if (length != 0) {
    try {
      Append(data, length);
    } catch (...) {
      ReleaseStorage();
      throw;
    }
  }
}

AutoBuffer::AutoBuffer(ByteBlock block) : AutoBuffer(block.data, block.size) {}

AutoBuffer::AutoBuffer(const AutoBuffer& other) noexcept : storage_(other.storage_) {
  if (storage_ != nullptr) {
    storage_->refs.Increment();
  }
}

AutoBuffer& AutoBuffer::operator=(const AutoBuffer& other) noexcept {
  if (storage_ == other.storage_) {
    return *this;
  }
  ReleaseStorage();
  storage_ = other.storage_;
  if (storage_ != nullptr) {
    storage_->refs.Increment();
  }
  return *this;
}

AutoBuffer& AutoBuffer::operator=(ByteBlock block) {
  // Built aside first: the bytes may lie in the storage that is about to be let go.
  AutoBuffer copy(block);
  Storage* mine = storage_;
  storage_ = copy.storage_;
  copy.storage_ = mine;
  return *this;
}

AutoBuffer::~AutoBuffer() {
  ReleaseStorage();
}

void AutoBuffer::ReleaseStorage() noexcept {
  if (storage_ == nullptr) {
    return;
  }
  // Only the buffer that brings the count to 0 frees, so sharing buffers on other
  // threads never see the storage go while they hold a reference.
  if (storage_->refs.Decrement() == 0) {
    Storage::Destroy(storage_);
  }
  storage_ = nullptr;
}

// ---- Access -----------------------------------------------------------------------------

const uint8_t* AutoBuffer::Data() const noexcept {
  return storage_ == nullptr ? nullptr : storage_->data;
}

uint8_t* AutoBuffer::Data() {
  if (storage_ == nullptr) {
    return nullptr;
  }
  Detach();
  return storage_->data;
}

uint32_t AutoBuffer::Size() const noexcept {
  return storage_ == nullptr ? 0 : storage_->Size();
}

uint32_t AutoBuffer::Capacity() const noexcept {
  return storage_ == nullptr ? 0 : storage_->capacity;
}

uint32_t AutoBuffer::SerializedSize() const {
  return SafeInteger::Add(Size(), kLengthBytes);
}

AutoBuffer::operator ByteBlock() const noexcept {
  ByteBlock block;
  block.data = Data();
  block.size = Size();
  return block;
}

// ---- Storage management ---------------------------------------------------------------

void AutoBuffer::Detach() {
  if (storage_ == nullptr) {
    storage_ = Storage::Create();
    return;
  }
  if (storage_->refs.Get() <= 1) {
    return;
  }
  Storage* copy = Storage::Create();
  const uint32_t size = storage_->Size();
  if (storage_->capacity != 0) {
    try {
      copy->data = static_cast<uint8_t*>(Allocate(storage_->capacity));
    } catch (...) {
      Storage::Destroy(copy);
      throw;
    }
    copy->capacity = storage_->capacity;
    if (size != 0) {
      std::memcpy(copy->data, storage_->data, size);
    }
  }
  copy->end = copy->data + size;
  ReleaseStorage();
  storage_ = copy;
}

void AutoBuffer::ResizeBlock(uint32_t capacity) {
  const uint32_t size = storage_->Size();
  // Reallocate leaves the old block intact when it raises, so nothing changes then.
  uint8_t* data = static_cast<uint8_t*>(Reallocate(storage_->data, capacity));
  storage_->data = data;
  storage_->capacity = capacity;
  storage_->end = data + size;
}

void AutoBuffer::MakeRoom(uint32_t needed) {
  if (needed <= storage_->capacity) {
    return;
  }
  uint32_t extra = needed / 10;
  if (extra < kMinimumGrowth) {
    extra = kMinimumGrowth;
  }
  uint32_t capacity = needed;
  try {
    capacity = SafeInteger::Add(needed, extra);
  } catch (const exception::OutOfRange&) {
    // Near the 32-bit limit the margin is dropped rather than the request refused.
    capacity = needed;
  }
  ResizeBlock(capacity);
}

// ---- Changes ----------------------------------------------------------------------------

void AutoBuffer::Reserve(uint32_t capacity) {
  if (capacity == 0 || Capacity() >= capacity) {
    return;
  }
  Detach();
  if (storage_->capacity < capacity) {
    ResizeBlock(capacity);
  }
}

void AutoBuffer::Clear() noexcept {
  if (Size() == 0) {
    return;
  }
  if (storage_->refs.Get() > 1) {
    ReleaseStorage();
    return;
  }
  storage_->end = storage_->data;
}

const void* AutoBuffer::RoomFor(uint32_t offset, const void* data, uint32_t length) {
  // Bytes of this buffer keep their offset through detaching and reallocation.
  const bool own = storage_ != nullptr && Within(data, storage_->data, storage_->end);
  const std::size_t from =
      own ? static_cast<std::size_t>(static_cast<const uint8_t*>(data) - storage_->data) : 0;
  Detach();
  MakeRoom(SafeInteger::Add(offset, length));
  return own ? storage_->data + from : data;
}

void AutoBuffer::Append(const void* data, uint32_t length) {
  if (length == 0) {
    return;
  }
  const void* source = RoomFor(Size(), data, length);
  std::memmove(storage_->end, source, length);
  storage_->end += length;
}

void AutoBuffer::AppendReversed(const void* data, uint32_t length) {
  if (length == 0) {
    return;
  }
  const void* source = RoomFor(Size(), data, length);
  // The source lies before the old end when it is this buffer's own, so it never
  // overlaps the bytes written after that end.
  ReverseCopy(length, storage_->end, source);
  storage_->end += length;
}

void AutoBuffer::WriteAt(uint32_t offset, const void* data, uint32_t length) {
  const void* source = RoomFor(offset, data, length);
  if (length != 0) {
    std::memmove(storage_->data + offset, source, length);
  }
}

void AutoBuffer::Grow(uint32_t count) {
  Detach();
  const uint32_t size = SafeInteger::Add(storage_->Size(), count);
  if (size > storage_->capacity) {
    ResizeBlock(size);
  }
  storage_->end += count;
}

void AutoBuffer::Shrink(uint32_t count) {
  if (storage_ == nullptr) {
    return;
  }
  Detach();
  const uint32_t size = storage_->Size();
  storage_->end -= count < size ? count : size;
}

// ---- Serial forms -----------------------------------------------------------------------

void AutoBuffer::Serialize(uint8_t*& cursor, const uint8_t* end) const {
  const std::size_t room = BytesBetween(cursor, end);
  if (room < kLengthBytes) {
    throw exception::BufferOverflow();
  }
  const uint32_t length = Size();
  StoreLength(cursor, length);
  if (room - kLengthBytes < length) {
    throw exception::BufferOverflow();
  }
  if (length != 0) {
    std::memcpy(cursor + kLengthBytes, Data(), length);
  }
  cursor += static_cast<std::size_t>(length) + kLengthBytes;
}

uint32_t AutoBuffer::Deserialize(const uint8_t*& cursor, const uint8_t* end) {
  const std::size_t room = BytesBetween(cursor, end);
  if (room < kLengthBytes) {
    throw exception::DeserializationError();
  }
  const uint32_t length = LoadLength(cursor);
  if (room - kLengthBytes < length) {
    throw exception::DeserializationError();
  }
  const uint8_t* content = cursor + kLengthBytes;
  Reserve(length);
  Clear();
  Append(content, length);
  cursor = content + length;
  return length;
}

void AutoBuffer::SerializeToRing(uint8_t* begin, uint8_t* end, uint8_t*& cursor) const {
  const uint32_t length = Size();
  const uint32_t recordSize = SerializedSize();
  const std::size_t regionSize = BytesBetween(begin, end);
  if (regionSize < recordSize) {
    exception::Raise(exception::BufferOverflow(), kSourceUnit, kLineRingTooSmallForRecord);
  }
  uint8_t* at = cursor;
  if (BytesBetween(at, end) >= recordSize) {
    Serialize(at, end);
    if (at == end) {
      at = begin;
    }
    cursor = at;
    return;
  }
  WriteRingLength(begin, end, at, length);
  const uint8_t* content = Data();
  const std::size_t toEnd = BytesBetween(at, end);
  if (toEnd < length) {
    std::memcpy(at, content, toEnd);
    std::memcpy(begin, content + toEnd, length - toEnd);
    at = begin + (length - toEnd);
  } else {
    if (length != 0) {
      std::memcpy(at, content, length);
    }
    at += length;
    if (at == end) {
      at = begin;
    }
  }
  cursor = at;
}

void AutoBuffer::DeserializeFromRing(const uint8_t* begin, const uint8_t* end,
                                     const uint8_t*& cursor) {
  const std::size_t regionSize = BytesBetween(begin, end);
  if (regionSize < kLengthBytes) {
    exception::Raise(exception::DeserializationError(), kSourceUnit, kLineRingShorterThanLength);
  }
  const uint8_t* at = cursor;
  const uint32_t length = ReadRingLength(begin, end, at);
  // regionSize - 4 < length, so that the record size itself cannot overflow.
  if (regionSize - kLengthBytes < length) {
    exception::Raise(exception::DeserializationError(), kSourceUnit, kLineRingShorterThanRecord);
  }
  Reserve(length);
  Clear();
  const std::size_t toEnd = BytesBetween(at, end);
  if (toEnd < length) {
    const uint32_t first = static_cast<uint32_t>(toEnd);
    Append(at, first);
    Append(begin, length - first);
    at = begin + (length - first);
  } else {
    Append(at, length);
    at += length;
    if (at == end) {
      at = begin;
    }
  }
  cursor = at;
}

}  // namespace qv::kep
