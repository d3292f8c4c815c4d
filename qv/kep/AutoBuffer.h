// qv/kep/AutoBuffer: a growable byte buffer whose copies share storage until one changes it.
#pragma once

#include <cstdint>

namespace qv::kep {

/// A pair of a byte address and a length; the bytes are not owned.
struct ByteBlock {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

/// -1, 0 or 1: memcmp order over the shorter length; on equal bytes the shorter block is
/// the lesser. Blocks of length 0 may have a null address.
int32_t CompareBytes(ByteBlock a, ByteBlock b) noexcept;

/// Writes the `count` bytes at `source` to `destination` in reverse order (destination
/// byte i = source byte count - 1 - i), walking the destination forward. The ranges must
/// not overlap.
void ReverseCopy(uint32_t count, void* destination, const void* source) noexcept;

/// The same result as ReverseCopy, walking the source forward.
void ReverseCopyBySource(uint32_t count, void* destination, const void* source) noexcept;

/// A byte buffer over a reference-counted storage. Copies share one storage (one atomic
/// increment); every operation that changes bytes or size first gives this buffer a
/// private storage (copy on write), so a change never shows through another copy. A
/// buffer without storage behaves as empty. Sizes are unsigned 32-bit and never wrap
/// (OutOfRange from qv/kep/SafeInteger, site 125); no memory raises std::bad_alloc and
/// leaves the bytes as they were. Buffers that share a storage may live on different
/// threads; one buffer object is used by one thread at a time.
///
/// Serial record: the length L in 4 bytes, least significant first, then the L bytes.
class AutoBuffer {
 public:
  /// No storage.
  AutoBuffer() noexcept = default;
  /// A private storage whose block holds exactly `capacity` bytes, size 0.
  explicit AutoBuffer(uint32_t capacity);
  /// A copy of the `length` bytes at `data` (no storage for length 0).
  AutoBuffer(const void* data, uint32_t length);
  /// A copy of the bytes of `block`.
  explicit AutoBuffer(ByteBlock block);
  /// Shares other's storage.
  AutoBuffer(const AutoBuffer& other) noexcept;
  /// Shares other's storage; nothing happens when both already use the same one.
  AutoBuffer& operator=(const AutoBuffer& other) noexcept;
  /// Replaces the content by a copy of the bytes of `block` (which may lie in this
  /// buffer); on failure the buffer is unchanged.
  AutoBuffer& operator=(ByteBlock block);
  /// Gives up this buffer's reference; the last one frees the storage.
  ~AutoBuffer();

  /// The first byte; null without storage.
  const uint8_t* Data() const noexcept;
  /// The first byte, writable: a shared storage is first made private (std::bad_alloc),
  /// so that writing through the pointer changes this buffer alone. Null without storage.
  uint8_t* Data();
  /// Bytes in use; 0 without storage.
  uint32_t Size() const noexcept;
  /// Bytes in the storage block; 0 without storage.
  uint32_t Capacity() const noexcept;
  /// Size() + 4: the bytes of the serial record. OutOfRange when it does not fit.
  uint32_t SerializedSize() const;
  /// The pair Data(), Size().
  operator ByteBlock() const noexcept;  // NOLINT: a buffer is usable wherever bytes are

  /// Makes the block hold at least `capacity` bytes. Nothing when it already does or for
  /// 0 (a shared storage stays shared then); else the block is resized to exactly
  /// `capacity` bytes.
  void Reserve(uint32_t capacity);
  /// Size 0. A shared storage is let go (no storage afterwards); a private one keeps its
  /// block. Nothing when the size is already 0.
  void Clear() noexcept;
  /// Adds the `length` bytes at `data` at the end (they may lie in this buffer). When the
  /// block is too small it grows to the needed size plus a tenth of it, at least 128 more.
  void Append(const void* data, uint32_t length);
  /// As Append, with the bytes in reverse order: the last source byte first.
  void AppendReversed(const void* data, uint32_t length);
  /// Copies the `length` bytes at `data` into the block at `offset`, growing the block as
  /// Append does when offset + length exceeds the capacity. The size is unchanged; bytes
  /// between the size and the offset stay as they are.
  void WriteAt(uint32_t offset, const void* data, uint32_t length);
  /// Extends the size by `count` bytes whose contents are not set; when the block is too
  /// small it is resized to exactly the new size.
  void Grow(uint32_t count);
  /// Drops `count` bytes from the end; a count beyond the size empties the buffer, and a
  /// buffer without storage stays so.
  void Shrink(uint32_t count);

  /// Writes the serial record at `cursor`, within `end`, and moves the cursor past it.
  /// BufferOverflow (no location) when the room is too small; the cursor then stays (the
  /// 4 length bytes may already be written).
  void Serialize(uint8_t*& cursor, const uint8_t* end) const;
  /// Replaces the content by the serial record at `cursor`, within `end`, moves the cursor
  /// past it and returns its length. DeserializationError (no location) when the data is
  /// too short for the length or the content; buffer and cursor then stay.
  uint32_t Deserialize(const uint8_t*& cursor, const uint8_t* end);
  /// Writes the serial record into the circular region [begin, end) at `cursor` (which
  /// lies in the region), wrapping to `begin` past the last byte; the cursor ends after
  /// the record, wrapped. BufferOverflow (qv/kep/AutoBuffer, site 508) when the region is
  /// smaller than the record; nothing is written then.
  void SerializeToRing(uint8_t* begin, uint8_t* end, uint8_t*& cursor) const;
  /// Replaces the content by the serial record read from the circular region [begin, end)
  /// at `cursor`, which ends after the record, wrapped. DeserializationError from
  /// qv/kep/AutoBuffer: site 583 when the region is smaller than 4 bytes, site 551 when it
  /// is smaller than the record its length announces; buffer and cursor then stay.
  void DeserializeFromRing(const uint8_t* begin, const uint8_t* end, const uint8_t*& cursor);

 private:
  struct Storage;

  // Makes storage_ private to this buffer: creates an empty one when there is none, or
  // copies a shared one (same capacity, the bytes in use).
  void Detach();
  // Detaches and makes the block hold `needed` bytes, growing by a tenth (at least 128)
  // beyond it. On failure the bytes, size and capacity are unchanged.
  void MakeRoom(uint32_t needed);
  // Detaches and makes room for `length` bytes at `offset`; returns where `data` is now (bytes
  // of this buffer's own move with its storage).
  const void* RoomFor(uint32_t offset, const void* data, uint32_t length);
  // Resizes the private block to exactly `capacity` bytes, keeping the bytes in use.
  void ResizeBlock(uint32_t capacity);
  // Gives up the reference to storage_; the last reference frees it.
  void ReleaseStorage() noexcept;

  Storage* storage_ = nullptr;
};

/// CompareBytes of the two buffers' bytes is -1.
bool operator<(const AutoBuffer& a, const AutoBuffer& b) noexcept;
/// CompareBytes of the two buffers' bytes is 0.
bool operator==(const AutoBuffer& a, const AutoBuffer& b) noexcept;

}  // namespace qv::kep
