// Fuzz target: the foundation's serial forms (the four strings, AutoBuffer, StatusItem and
// Status).
//
// Properties: deserializing never reads beyond the input (it lies in a block of exactly its
// size); a record that deserializes is serialized back to the same bytes it was read from,
// with SerializedSize equal to the bytes consumed; a failed deserialization leaves the cursor
// where it was.
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "fuzz_check.h"
#include "qv/kep/AutoBuffer.h"
#include "qv/kep/Exception.h"
#include "qv/kep/Status.h"
#include "qv/kep/StringBase.h"

namespace {

template <class Record>
void checkRoundTrip(const uint8_t* begin, const uint8_t* end) {
  Record record;
  const uint8_t* cursor = begin;
  try {
    record.Deserialize(cursor, end);
  } catch (const qv::kep::exception::Exception&) {
    FUZZ_CHECK(cursor == begin);
    return;
  } catch (const std::bad_alloc&) {
    FUZZ_CHECK(cursor == begin);
    return;
  }
  FUZZ_CHECK(cursor > begin && cursor <= end);
  const auto consumed = static_cast<uint32_t>(cursor - begin);
  FUZZ_CHECK(record.SerializedSize() == consumed);
  std::vector<uint8_t> again(consumed);
  uint8_t* out = again.data();
  record.Serialize(out, again.data() + again.size());
  FUZZ_CHECK(out == again.data() + again.size());
  FUZZ_CHECK(zerira_fuzz::sameBytes(again.data(), begin, consumed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000u) {
    return 0;
  }
  const uint8_t kind = data[0];
  // The record alone, in a block of exactly its size.
  std::unique_ptr<uint8_t[]> record(new uint8_t[size - 1 > 0 ? size - 1 : 1]);
  std::memcpy(record.get(), data + 1, size - 1);
  const uint8_t* begin = record.get();
  const uint8_t* end = begin + (size - 1);
  switch (kind % 7) {
    case 0:
      checkRoundTrip<qv::kep::Utf8String>(begin, end);
      break;
    case 1:
      checkRoundTrip<qv::kep::WideString>(begin, end);
      break;
    case 2:
      checkRoundTrip<qv::kep::AsciiString>(begin, end);
      break;
    case 3:
      checkRoundTrip<qv::kep::LocaleString>(begin, end);
      break;
    case 4:
      checkRoundTrip<qv::kep::AutoBuffer>(begin, end);
      break;
    case 5:
      checkRoundTrip<qv::kep::StatusItem>(begin, end);
      break;
    default:
      checkRoundTrip<qv::kep::Status>(begin, end);
      break;
  }
  return 0;
}
