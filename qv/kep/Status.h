// qv/kep/Status: a status code with an optional text and an optional list of further items.
#pragma once

#include <cstdint>

#include "qv/kep/StringBase.h"
#include "qv/kep/Vector.h"

namespace qv::kep {

// The record is shared in memory with the user-database library, which fills it in, so
// its layout is a binary interface: StatusItem is (code, message pointer) and Status adds
// the details pointer, with no virtual table. The WideString and Vector objects the
// pointers designate, and their storage, come from Allocate and go back through
// Deallocate, whichever side made them.
//
// Codes: negative is an error, 0 success, positive a warning.
//
// Serial form (all numbers 4 bytes, least significant first, nothing padded): an item is
// its code, then its text in the WideString serial form (the UTF-8 byte count n, then the
// n bytes; n = 0 for no text); a Status is its item part, then the number k of details,
// then the k items. An absent text or list and an empty one serialise alike and
// deserialise as absent. Serialisation raises BufferOverflow and DeserializationError
// without a source location.

/// One status code and an optional text.
class StatusItem {
 public:
  /// Code 0, no message.
  StatusItem() noexcept = default;
  /// The same code and a copy of other's text (never shared).
  StatusItem(const StatusItem& other);
  /// Takes other's code and a copy of its text, or releases this one's text when other has
  /// none. On failure (std::bad_alloc) this item is unchanged.
  StatusItem& operator=(const StatusItem& other);
  /// Releases the message.
  ~StatusItem();

  /// Destroys and releases the message; the pointer becomes null.
  void ClearMessage() noexcept;

  /// Bytes of the serial form: 4 + (4 + UTF-8 length of the text).
  uint32_t SerializedSize() const;
  /// Writes the serial form at `cursor`, within `end`, and moves the cursor past it.
  /// BufferOverflow when a field does not fit; the cursor then stays (bytes already
  /// written stay in the buffer).
  void Serialize(uint8_t*& cursor, const uint8_t* end) const;
  /// Replaces code and text by the serial form at `cursor`, within `end`, and moves the
  /// cursor past it. DeserializationError when the input is shorter than a field or than
  /// the text length; InvalidSequence for malformed UTF-8. On failure the cursor stays,
  /// though the code (and an empty message in place of none) may already be set.
  void Deserialize(const uint8_t*& cursor, const uint8_t* end);

  /// The status code.
  int32_t code = 0;
  /// The text, owned; null when there is none.
  WideString* message = nullptr;

 protected:
  // The message, created empty when there is none.
  WideString& EnsureMessage();
};

/// A status code, an optional text and an optional list of further items. A Status never
/// shares its details with another.
class Status : public StatusItem {
 public:
  /// Code 0, no message, no details.
  Status() noexcept = default;
  /// A copy of other's code, text and details.
  Status(const Status& other);
  /// Takes other's code, text and copies of its details in order (or no details when it
  /// has none). On failure (std::bad_alloc) this record is unchanged, except that an
  /// empty details list may stand where there was none.
  Status& operator=(const Status& other);
  /// Releases the details (items, their storage, the vector), then the message.
  ~Status();

  /// Releases the details and the message; the code becomes 0.
  void Reset() noexcept;
  /// Whether the code is negative.
  bool IsError() const noexcept { return code < 0; }
  /// Destroys the items and releases the vector; the pointer becomes null.
  void ClearDetails() noexcept;
  /// Creates an empty details list (no storage yet) when there is none.
  void EnsureDetails();
  /// Takes `other` whole (code, text, details) when it ranks above this record: a
  /// different error replaces anything; a warning replaces success or another warning;
  /// success replaces nothing; the code 0x80004005 gives way to any other code. Equal
  /// codes change nothing.
  void Merge(const Status& other);
  /// Appends a copy of this record's own code and text to its details.
  void AddSelfToDetails();

  /// Bytes of the serial form: the item part, 4, and the sizes of the detail items.
  uint32_t SerializedSize() const;
  /// Writes the serial form at `cursor`, within `end`, and moves the cursor past it.
  /// BufferOverflow when a part does not fit (the whole list is checked before any of it
  /// is written); the cursor then stays.
  void Serialize(uint8_t*& cursor, const uint8_t* end) const;
  /// Replaces code, text and details by the serial form at `cursor`, within `end`, and
  /// moves the cursor past it. DeserializationError when a field is short or the detail
  /// count exceeds the bytes that follow it (details then unchanged, nothing allocated);
  /// OutOfRange when the count's storage size overflows. A detail item that fails leaves
  /// the details as they were. The cursor moves only on success.
  void Deserialize(const uint8_t*& cursor, const uint8_t* end);

  /// The further items, owned; null when there are none.
  Vector<StatusItem>* details = nullptr;
};

}  // namespace qv::kep
