// Counted byte string: a length-and-buffer string for binary values and text alike.
#include "srp/cstr.h"

#include <string.h>  // explicit_bzero
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by every string without a buffer of its own; only ever read.
char emptyString[1] = {0};

// Every string made from this table keeps a pointer to it, so it needs static lifetime.
const CountedStringAllocator builtinAllocator = {builtinAlloc, builtinFree, nullptr};

// Consulted only when a string is created without an explicit table. Changing it later does not
// affect existing strings, which go on using the table recorded in their own record.
const CountedStringAllocator* defaultAllocator = nullptr;

// Capacities are stored as int32_t. The setters refuse any length that would leave no room for the
// terminator below this limit.
constexpr int64_t kMaxCapacity = INT32_MAX;
constexpr int32_t kMinCapacity = 4;

// Capacity 0 marks the shared empty string, which came from no allocator and must not reach free.
// The fields are left as they were, so the caller must then reset them or release the record.
void freeBuffer(CountedString* string) {
  if (string->capacity > 0) {
    string->allocator->free(string->data, string->allocator->heap);
  }
}

// The table pointer sits in the record being freed, so it is copied out first.
void releaseRecord(CountedString* string) {
  const CountedStringAllocator* allocator = string->allocator;
  allocator->free(string, allocator->heap);
}

}  // namespace

void* builtinAlloc(uint32_t size, void* /*heap*/) {
  return std::malloc(size);
}

void builtinFree(void* pointer, void* /*heap*/) {
  std::free(pointer);
}

void setCountedStringAllocator(const CountedStringAllocator* allocator) {
  defaultAllocator = allocator;
}

CountedString* newCountedStringWith(const CountedStringAllocator* allocator) {
  if (allocator == nullptr) {
    // Only read here: request threads create strings at the same time, and a lazy store of the
    // built-in table into the shared setting would be a data race between them.
    allocator = defaultAllocator != nullptr ? defaultAllocator : &builtinAllocator;
  }
  auto* string = static_cast<CountedString*>(
      allocator->alloc(static_cast<uint32_t>(sizeof(CountedString)), allocator->heap));
  if (string == nullptr) {
    return nullptr;
  }
  // With capacity 0 the first write has to go through reserveCountedString, which swaps in a
  // private buffer before anything is stored.
  string->data = emptyString;
  string->length = 0;
  string->capacity = 0;
  string->referenceCount = 1;
  // Growth and release both go through this pointer, so a block returns to the allocator it came
  // from even if the default has changed since.
  string->allocator = allocator;
  return string;
}

CountedString* newCountedString() {
  return newCountedStringWith(nullptr);
}

CountedString* newCountedStringFromBytes(const void* bytes, int32_t length) {
  CountedString* string = newCountedString();
  if (string != nullptr) {
    // The result is not passed on; a caller notices a failed copy by the length still being 0.
    countedStringSet(string, bytes, length);
  }
  return string;
}

CountedString* newCountedStringFromText(const char* text) {
  return newCountedStringFromBytes(text, static_cast<int32_t>(std::strlen(text)));
}

CountedString* duplicateCountedStringWith(const CountedString* source,
                                          const CountedStringAllocator* allocator) {
  CountedString* string = newCountedStringWith(allocator);
  if (string != nullptr) {
    countedStringSet(string, source->data, source->length);
  }
  return string;
}

CountedString* duplicateCountedString(const CountedString* source) {
  return duplicateCountedStringWith(source, nullptr);
}

CountedString* retainCountedString(CountedString* string) {
  // A plain, non-atomic count: threads sharing one string must synchronise their retains and
  // releases themselves.
  ++string->referenceCount;
  return string;
}

void releaseCountedString(CountedString* string) {
  if (string == nullptr || --string->referenceCount > 0) {
    return;
  }
  freeBuffer(string);
  releaseRecord(string);
}

void clearReleaseCountedString(CountedString* string) {
  // Other holders may still be reading the bytes, so only the last release wipes them.
  if (string == nullptr || --string->referenceCount > 0) {
    return;
  }
  if (string->capacity > 0) {
    // The whole buffer, not just the counted bytes: a truncated secret leaves its tail there.
    explicit_bzero(string->data, static_cast<size_t>(string->capacity));
  }
  freeBuffer(string);
  releaseRecord(string);
}

void resetCountedString(CountedString* string) {
  // Must come first, because freeBuffer decides by the capacity that the next line clears.
  freeBuffer(string);
  string->capacity = 0;
  string->data = emptyString;
  string->length = 0;
}

int reserveCountedString(CountedString* string, int32_t needed) {
  if (needed <= string->capacity) {
    return 0;
  }
  // Doubling is done in 64 bits and capped, so a large string cannot wrap its capacity.
  int64_t capacity = static_cast<int64_t>(string->capacity) * 2;
  // Doubling keeps repeated appends cheap, and a larger request wins over it. From capacity 0,
  // needing 3 gives 3, raised to 4; from 4, needing 6 gives 8; from 8, needing 100 gives 100.
  if (capacity < needed) {
    capacity = needed;
  }
  if (capacity < kMinCapacity) {
    capacity = kMinCapacity;
  }
  if (capacity > kMaxCapacity) {
    capacity = kMaxCapacity;
  }
  const CountedStringAllocator* allocator = string->allocator;
  auto* buffer =
      static_cast<char*>(allocator->alloc(static_cast<uint32_t>(capacity), allocator->heap));
  // No field of the string has been touched yet, so a failed allocation leaves it usable as it
  // was.
  if (buffer == nullptr) {
    return -1;
  }
  // In range because the new capacity exceeds the old one, which already had room for length + 1.
  // The copy below moves only the counted bytes, so the terminator is written separately.
  buffer[string->length] = 0;
  if (string->capacity > 0) {
    if (string->length > 0) {
      std::memcpy(buffer, string->data, static_cast<size_t>(string->length));
    }
    // The old buffer may hold a secret or a verifier text: nothing of it stays in freed memory.
    explicit_bzero(string->data, static_cast<size_t>(string->capacity));
    allocator->free(string->data, allocator->heap);
  }
  string->data = buffer;
  string->capacity = static_cast<int32_t>(capacity);
  return 1;
}

int countedStringSet(CountedString* string, const void* bytes, int32_t length) {
  if (length < 0 || length >= kMaxCapacity) {
    return -1;
  }
  // Bytes taken from the string itself must be found again in the grown buffer.
  const char* source = static_cast<const char*>(bytes);
  // The addresses are compared as integers, since ordering pointers into unrelated objects is not
  // defined in C++.
  const auto at = reinterpret_cast<uintptr_t>(source);
  const auto base = reinterpret_cast<uintptr_t>(string->data);
  const bool fromSelf = source != nullptr && string->capacity > 0 && at >= base &&
                        at < base + static_cast<uintptr_t>(string->capacity);
  const uintptr_t offset = fromSelf ? at - base : 0;
  if (reserveCountedString(string, length + 1) < 0) {
    return -1;
  }
  if (fromSelf) {
    source = string->data + offset;
  }
  // memmove, because the source may overlap the target. Setting "abcdef" from its own offset 2
  // with length 3 shifts "cde" to the front.
  if (source != nullptr && length > 0) {
    std::memmove(string->data, source, static_cast<size_t>(length));
  }
  // Written only after the move: in that example data[3] is the "d" still to be copied, and an
  // earlier terminator would destroy it.
  string->data[length] = 0;
  string->length = length;
  return 1;
}

int countedStringSetText(CountedString* string, const char* text) {
  return countedStringSet(string, text, static_cast<int32_t>(std::strlen(text)));
}

int countedStringCopy(CountedString* string, const CountedString* source) {
  return countedStringSet(string, source->data, source->length);
}

int countedStringAppend(CountedString* string, const void* bytes, int32_t length) {
  // The sum is taken in 64 bits, because two valid lengths such as 2,000,000,000 and 500,000,000
  // would overflow an int32_t.
  if (length < 0 || static_cast<int64_t>(string->length) + length + 1 > kMaxCapacity) {
    return -1;
  }
  // Bytes taken from the string itself must be found again in the grown buffer.
  const char* source = static_cast<const char*>(bytes);
  const auto at = reinterpret_cast<uintptr_t>(source);
  const auto base = reinterpret_cast<uintptr_t>(string->data);
  const bool fromSelf =
      string->capacity > 0 && at >= base && at < base + static_cast<uintptr_t>(string->capacity);
  const uintptr_t offset = fromSelf ? at - base : 0;
  if (reserveCountedString(string, string->length + length + 1) < 0) {
    return -1;
  }
  if (fromSelf) {
    source = string->data + offset;
  }
  if (length > 0) {
    std::memmove(string->data + string->length, source, static_cast<size_t>(length));
  }
  string->length += length;
  string->data[string->length] = 0;
  return 1;
}

int countedStringAppendText(CountedString* string, const char* text) {
  return countedStringAppend(string, text, static_cast<int32_t>(std::strlen(text)));
}

int countedStringAppendString(CountedString* string, const CountedString* source) {
  // A string may be appended to itself: the length is passed by value before anything changes, and
  // the source pointer is relocated if the buffer grows. "abc" becomes "abcabc".
  return countedStringAppend(string, source->data, source->length);
}

int countedStringSetLength(CountedString* string, int32_t length) {
  if (length < 0) {
    return -1;
  }
  // A length below the current one implies a non-empty string with its own buffer, so this write
  // cannot hit the shared empty string.
  if (length < string->length) {
    string->data[length] = 0;
    string->length = length;
    return 1;
  }
  // This also catches length 0 on a new string, before anything could write to the shared buffer.
  if (length == string->length) {
    return 0;
  }
  if (length >= kMaxCapacity || reserveCountedString(string, length + 1) < 0) {
    return -1;
  }
  // The extra byte is the terminator: going from 3 to 5 clears data[3], data[4] and data[5].
  // Clearing also keeps bytes left behind by an earlier truncation from reappearing as content.
  std::memset(string->data + string->length, 0, static_cast<size_t>(length - string->length) + 1);
  string->length = length;
  return 1;
}
