// Fuzz target: the foundation's UTF-8 decoder and encoder.
//
// Properties: what decodes encodes back to the same bytes; the character count agrees with the
// decoded length; the stepwise decoder agrees with the whole-range one; no byte at or after
// the end of the input is read (the input lies in a block of exactly its size).
#include <exception>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "qv/kep/Exception.h"
#include "qv/kep/Utf8ToWide.h"
#include "qv/kep/WideToUtf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFu) {
    return 0;
  }
  // Exactly the input's bytes on the heap, so that a read beyond them is caught.
  std::unique_ptr<char[]> bytes(new char[size > 0 ? size : 1]);
  std::memcpy(bytes.get(), data, size);
  const char* begin = bytes.get();
  const char* end = begin + size;
  const auto count = static_cast<uint32_t>(size);

  std::unique_ptr<wchar_t[]> wide;
  try {
    wide.reset(qv::kep::NewWideFromUtf8(begin, count));
  } catch (const qv::kep::exception::Exception&) {
  }
  uint32_t characters = 0;
  bool counted = false;
  try {
    characters = qv::kep::CountUtf8Chars(begin, end);
    counted = true;
  } catch (const qv::kep::exception::Exception&) {
  }
  // Both readers agree on what is well-formed.
  FUZZ_CHECK(counted == (wide != nullptr));

  // The stepwise decoder walks the same characters, or stops where the range is malformed.
  std::vector<wchar_t> stepped;
  bool steppedAll = true;
  try {
    const char* cursor = begin;
    while (cursor < end) {
      wchar_t value = 0;
      const char* next = qv::kep::NextUtf8Char(cursor, end, &value);
      FUZZ_CHECK(next > cursor && next <= end);
      stepped.push_back(value);
      cursor = next;
    }
  } catch (const qv::kep::exception::Exception&) {
    steppedAll = false;
  }
  FUZZ_CHECK(steppedAll == counted);
  if (wide == nullptr) {
    return 0;
  }
  FUZZ_CHECK(stepped.size() == characters);
  for (uint32_t i = 0; i < characters; ++i) {
    FUZZ_CHECK(stepped[i] == wide[i]);
    FUZZ_CHECK(static_cast<uint32_t>(wide[i]) <= 0x7FFFFFFFu);
  }
  FUZZ_CHECK(wide[characters] == 0);

  // Encoding gives the input back, byte for byte.
  FUZZ_CHECK(qv::kep::CountUtf8Bytes(wide.get(), wide.get() + characters) == count);
  std::unique_ptr<char[]> again(qv::kep::NewUtf8FromWide(wide.get(), wide.get() + characters));
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(zerira_fuzz::sameBytes(again.get(), begin, size));
  FUZZ_CHECK(again[size] == '\0');
  return 0;
}
