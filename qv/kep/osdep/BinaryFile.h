// BinaryFile: owner of one POSIX descriptor for unbuffered binary I/O, and the descriptor helpers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "qv/kep/StringBase.h"

namespace qv::kep {
class AutoBuffer;
}  // namespace qv::kep

namespace qv::kep::osdep {

// Open-mode bits; the open flags are the union of the flags of the bits present.
constexpr uint32_t ModeRead = 1;       ///< O_RDONLY
constexpr uint32_t ModeWrite = 2;      ///< O_WRONLY
constexpr uint32_t ModeReadWrite = 4;  ///< O_RDWR
constexpr uint32_t ModeTruncate = 8;   ///< O_TRUNC
constexpr uint32_t ModeCreate = 16;    ///< O_CREAT; a new file gets the permissions 0600
constexpr uint32_t ModeExclusive =
    32;  ///< O_EXCL: with ModeCreate, fail with EEXIST when the file is there

/// One POSIX file descriptor, -1 while no file is open; closed (CloseDescriptor)
/// when the object ends. Every transfer, Seek, Truncate and Sync returns -1 at once,
/// without touching errno, when no file is open. Other failures return -1 with errno
/// as the failing call left it. Used by one thread at a time.
class BinaryFile {
 public:
  /// A closed file object.
  BinaryFile() noexcept : descriptor_(-1) {}
  /// Opens `path` with `mode`: through Open when `noThrow` is set (check Descriptor()),
  /// else through OpenOrThrow.
  BinaryFile(const WideString& path, uint32_t mode, bool noThrow);
  /// Close.
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  /// Opens the narrowed `path` (retrying on EINTR). Returns 0, or -1 with errno set;
  /// an object that already holds a file fails with EINVAL and keeps it.
  int32_t Open(const WideString& path, uint32_t mode);
  /// Open; raises osdep::PosixError (site 250) with the errno of the failure.
  int32_t OpenOrThrow(const WideString& path, uint32_t mode);
  /// Closes the held descriptor through CloseDescriptor and forgets it whatever the
  /// outcome; returns that result (0 when nothing was open), so that a caller who
  /// wrote can tell a failed sync or close from success.
  int32_t Close() noexcept;
  /// The held descriptor, or -1.
  int32_t Descriptor() const noexcept { return descriptor_; }

  /// One read() of at most `count` bytes (at most 2147483647): bytes read, 0 at end
  /// of file, -1 on error.
  int32_t Read(void* buffer, uint32_t count) noexcept;
  /// One write() of at most `count` bytes (at most 2147483647): bytes written or -1.
  int32_t Write(const void* bytes, uint32_t count) noexcept;
  /// One lseek(); the new position, or -1 (EOVERFLOW when it does not fit 32 bits).
  int32_t Seek(int32_t offset, int origin) noexcept;
  /// osdep::ReadFully on the held descriptor.
  int32_t ReadFully(void* buffer, uint32_t count);
  /// osdep::WriteFully on the held descriptor.
  int32_t WriteFully(const void* bytes, uint32_t count);
  /// Read into `count` new bytes at the end of `buffer`; the bytes not filled are
  /// dropped again, so the buffer grows by exactly the bytes read. Returns as Read;
  /// -1 with the buffer unchanged when it cannot grow.
  int32_t ReadAppend(AutoBuffer& buffer, uint32_t count) noexcept;
  /// As ReadAppend with ReadFully: the buffer grows by `count` or not at all.
  /// Raises OutOfRange (qv/kep/NumericCast) for a count above 2147483647, before
  /// the buffer changes.
  int32_t ReadFullyAppend(AutoBuffer& buffer, uint32_t count);
  /// Reads a block (4-byte signed length in host order, byte-reversed when `swap`,
  /// then that many bytes) and appends its data to `buffer`. Returns length + 4, or
  /// -1 with the position and the buffer as they were (a negative length, or one
  /// whose length + 4 exceeds 2147483647, is invalid).
  int32_t ReadBlock(AutoBuffer& buffer, bool swap) noexcept;
  /// Writes `length` bytes at `data` as a block. Returns length + 4, or -1: at once
  /// for a negative length or one above 2147483643; after a failed data write the
  /// length already written stays in the file.
  int32_t WriteBlock(const void* data, int32_t length, bool swap) noexcept;
  /// ftruncate() to `length`; returns 0. Raises osdep::PosixError (site 501).
  int32_t Truncate(int32_t length);
  /// fsync(); returns 0. Raises osdep::PosixError (site 457).
  int32_t Sync();

 private:
  int32_t descriptor_;
};

/// Reads exactly `count` bytes, retrying interrupted and short reads. Returns `count`,
/// or -1 when the transfer ends early (end of file included) with the file position
/// moved back to where it started. Raises OutOfRange (qv/kep/NumericCast, site 112)
/// for a count above 2147483647, before anything is read.
int32_t ReadFully(int32_t descriptor, void* buffer, uint32_t count);

/// Writes exactly `count` bytes, retrying interrupted and short writes. Returns
/// `count`, or -1 with the bytes already written left in the file. Raises OutOfRange
/// (qv/kep/NumericCast, site 112) for a count above 2147483647, before anything is written.
int32_t WriteFully(int32_t descriptor, const void* bytes, uint32_t count);

/// Whether the descriptor's access mode is not read-only; true when it cannot be asked.
bool IsWritableDescriptor(int32_t descriptor) noexcept;

/// Closes the descriptor. On a real-time kernel a writable descriptor is synced to
/// storage first. The descriptor is closed in every case; returns 0, or -1 when the
/// sync or the close failed (errno of the first failure).
int32_t CloseDescriptor(int32_t descriptor) noexcept;

/// Closes the stream. On a real-time kernel a writable stream is flushed and its
/// descriptor synced first. The stream is closed in every case; returns 0, or -1 when
/// a step failed (errno of the first failure), also for a stream without descriptor.
int32_t CloseStream(FILE* stream) noexcept;

namespace detail {
/// CloseDescriptor with the kernel answer given instead of probed.
int32_t CloseDescriptorFor(int32_t descriptor, bool realTimeKernel) noexcept;
/// CloseStream with the kernel answer given instead of probed.
int32_t CloseStreamFor(FILE* stream, bool realTimeKernel) noexcept;
}  // namespace detail

}  // namespace qv::kep::osdep
