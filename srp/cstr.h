// Counted byte string: a length-and-buffer string for binary values and text alike.
#pragma once

#include <cstdint>

/// Allocator table used for a counted string's record and buffer.
struct CountedStringAllocator {
  void* (*alloc)(uint32_t size, void* heap);  ///< returns the block, or null
  void (*free)(void* pointer, void* heap);
  void* heap;  ///< opaque, handed to both functions
};

/// Counted string. `data[length]` is always a zero byte. A new string points at one shared
/// static empty string (capacity 0) that is never written or freed; capacity is otherwise at
/// least 4 and at least length + 1.
struct CountedString {
  char* data;
  int32_t length;
  int32_t capacity;
  int32_t referenceCount;
  const CountedStringAllocator* allocator;
};

/// The built-in allocator functions: malloc and free (the heap is ignored).
void* builtinAlloc(uint32_t size, void* heap);
void builtinFree(void* pointer, void* heap);

/// Sets the process default allocator (null: unset; the next creation then picks the built-in
/// table). Set it, if at all, before any string is created.
void setCountedStringAllocator(const CountedStringAllocator* allocator);

/// New empty string using `allocator`, or the process default when null; null when the record
/// cannot be allocated. No buffer is allocated until bytes arrive.
CountedString* newCountedStringWith(const CountedStringAllocator* allocator);
/// New empty string with the process default allocator, or null.
CountedString* newCountedString();
/// New string holding a copy of `length` bytes, or null. A failing copy still returns the
/// (empty) string.
CountedString* newCountedStringFromBytes(const void* bytes, int32_t length);
/// New string holding a copy of the NUL-terminated `text`, or null.
CountedString* newCountedStringFromText(const char* text);
/// New string (with `allocator`, or the default when null) holding `source`'s bytes, or null.
CountedString* duplicateCountedStringWith(const CountedString* source,
                                          const CountedStringAllocator* allocator);
/// duplicateCountedStringWith(source, null).
CountedString* duplicateCountedString(const CountedString* source);

/// Adds one reference; returns `string`.
CountedString* retainCountedString(CountedString* string);
/// Drops one reference; at zero frees the buffer and the record. Null is ignored.
void releaseCountedString(CountedString* string);
/// As releaseCountedString, but zeroes the whole buffer (all capacity bytes) before freeing it.
/// Null is ignored.
void clearReleaseCountedString(CountedString* string);
/// Frees the buffer; the string becomes the shared empty string (length 0, capacity 0).
void resetCountedString(CountedString* string);

/// Ensures a capacity of at least `needed` bytes (terminator included); a replaced buffer is
/// zeroed whole before it is freed. Returns 1 when grown, 0 when already enough, -1 when out
/// of memory (string unchanged).
int reserveCountedString(CountedString* string, int32_t needed);

/// Sets the content to `length` bytes (which may overlap the buffer). With null `bytes` the first
/// `length` bytes are whatever the buffer holds. Returns 1, or -1 (string unchanged).
int countedStringSet(CountedString* string, const void* bytes, int32_t length);
/// Sets the content to the NUL-terminated `text`. Returns 1, or -1.
int countedStringSetText(CountedString* string, const char* text);
/// Sets the content to `source`'s bytes. Returns 1, or -1.
int countedStringCopy(CountedString* string, const CountedString* source);
/// Appends `length` bytes. Returns 1, or -1 (string unchanged).
int countedStringAppend(CountedString* string, const void* bytes, int32_t length);
/// Appends the NUL-terminated `text`. Returns 1, or -1.
int countedStringAppendText(CountedString* string, const char* text);
/// Appends `source`'s bytes. Returns 1, or -1.
int countedStringAppendString(CountedString* string, const CountedString* source);
/// Truncates (bytes beyond stay in the buffer) or extends with zero bytes to `length`.
/// Returns 1 when changed, 0 when the length was already `length`, -1 when out of memory or
/// `length` is negative (string unchanged).
int countedStringSetLength(CountedString* string, int32_t length);
