// Base64 codec of the module (RFC 4648, section 4, "=" padding), with the optional URL-safe
// extension of section 5 on decoding.
#pragma once

#include <cstddef>
#include <cstdint>

/// Where the codec's output texts and byte buffers come from. In the module `alloc` is the
/// server's managed allocator and `release` does nothing (the server reclaims the memory);
/// elsewhere the default is malloc and free.
struct Base64Allocator {
  void* (*alloc)(size_t size);  ///< returns the block, or null
  void (*release)(void* block);
};

/// Installs the allocator (copied); null restores malloc and free. Set it before use.
void setBase64Allocator(const Base64Allocator* allocator);

/// Gives a text or buffer of the codec (or of the same allocator) back; null is ignored.
void releaseBase64Buffer(void* block);

/// Allocates from the codec's allocator; null when memory cannot be had.
void* allocateBase64Buffer(size_t size);

/// 4 * ((n + 2) / 3): the characters of the encoding of n bytes; -1 for a negative n or one
/// whose encoding would not fit in 32 bits with its terminator.
int32_t encodedLength(int32_t n);

/// NUL-terminated text of encodedLength(length) characters, padded, without line breaks; the
/// empty text for 0 bytes. Null when memory cannot be had or the length is unusable.
char* encodeBase64(const unsigned char* bytes, int32_t length);

/// The alphabet character of a value 0 to 63; 255 for anything above.
unsigned char base64Digit(unsigned value);

/// The value 0 to 63 of an alphabet character, or 255 when invalid ('=' included). With
/// `urlSafe`, '-' and '_' count as 62 and 63 besides '+' and '/'.
unsigned char base64Value(char character, bool urlSafe);

/// The number of bytes a text of `length` characters decodes to, from its length and its
/// padding: -1 unless the length is a positive multiple of 4, and -1 for a second-last '='
/// with a last character that is not '='.
int32_t decodedLength(const char* text, int32_t length);

/// Decodes [text, end) into `out` group by group (a padded group need not be the last). Returns
/// the number of bytes written, or -1 for a malformed text (bytes before the fault stay
/// written). `out` must hold decodedLength bytes.
int32_t decodeBase64Into(const char* text, const char* end, unsigned char* out, bool urlSafe);

/// Decodes `length` characters into a new buffer of exactly decodedLength bytes, stored in
/// *buffer with its byte count in *count. Returns the count; -1 for a malformed text (*buffer
/// null, *count 0); 0 when memory cannot be had (*buffer null, *count 0).
int32_t decodeBase64(const char* text, int32_t length, bool urlSafe, unsigned char** buffer,
                     int32_t* count);
