// BinaryFile: owner of one POSIX descriptor for unbuffered binary I/O, and the descriptor helpers.
#include "qv/kep/osdep/BinaryFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <limits>

#include "qv/kep/AutoBuffer.h"
#include "qv/kep/Exception.h"
#include "qv/kep/NumericCast.h"
#include "qv/kep/osdep/RealTimeKernel.h"

namespace qv::kep::osdep {

namespace {

// Wraps the POSIX calls on one file descriptor so that failures come back as -1 with errno or as a
// raised PosixError. The class members check that a file is open, then make a single system call
// or pass on to the free functions, which take a bare descriptor and loop until the exact count is
// moved. Blocks, a 4-byte length followed by data, are built on those loops. Closing goes through
// helpers that sync writable files first on a real-time kernel. Shared state is the descriptor and
// its kernel file position, which failed exact reads rewind.
constexpr char kSourceUnit[] = "qv/kep/osdep/BinaryFile";
constexpr int32_t kLineOpenFailed = 250;
constexpr int32_t kLineSyncFailed = 457;
constexpr int32_t kLineTruncateFailed = 501;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// A block's length + 4 is its result, so the length may not exceed this.
constexpr int32_t kMaxBlockLength = kInt32Max - 4;
// The process umask can still remove bits from this when the file is created.
constexpr mode_t kCreatePermissions = 0600;

// A single transfer returns a 32-bit count, so it never asks for more than fits.
size_t ClampedCount(uint32_t count) {
  // A count of 3000000000 becomes 2147483647, so the caller sees a short transfer rather than a
  // count that turns negative in the 32-bit result.
  return count > static_cast<uint32_t>(kInt32Max) ? static_cast<size_t>(kInt32Max)
                                                  : static_cast<size_t>(count);
}

// Moves the position back by `bytes` without disturbing the errno of the failure
// being reported.
void MoveBack(int32_t descriptor, uint32_t bytes) {
  if (bytes == 0) {
    return;
  }
  const int saved = errno;
  // The cast must come before the minus: negating the unsigned 4 would give 4294967292 and move
  // the position forward.
  lseek(descriptor, -static_cast<off_t>(bytes), SEEK_CUR);
  errno = saved;
}

// Mode 26 (write, truncate, create) gives O_WRONLY | O_TRUNC | O_CREAT. On Linux O_RDONLY is 0, so
// ModeRead together with ModeWrite opens write-only; reading and writing needs ModeReadWrite.
int OpenFlags(uint32_t mode) {
  int flags = 0;
  if (mode & ModeRead)
    flags |= O_RDONLY;
  if (mode & ModeWrite)
    flags |= O_WRONLY;
  if (mode & ModeReadWrite)
    flags |= O_RDWR;
  if (mode & ModeTruncate)
    flags |= O_TRUNC;
  if (mode & ModeCreate)
    flags |= O_CREAT;
  if (mode & ModeExclusive)
    flags |= O_EXCL;
  return flags;
}

// Keeps the first failure of a multi-step close: its result and its errno.
struct FirstFailure {
  int32_t result = 0;
  int error = 0;
  // Must run straight after its step, because errno is read here and a later call could overwrite
  // it.
  void Note(int stepResult) {
    if (stepResult == -1 && result == 0) {
      result = -1;
      error = errno;
    }
  }
  int32_t Finish() const {
    if (result == -1) {
      // Later steps may have changed errno even if they succeeded, so the saved value is put back
      // last.
      errno = error;
    }
    return result;
  }
};

int SyncRetrying(int descriptor) {
  int r;
  do {
    r = fsync(descriptor);
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace

BinaryFile::BinaryFile(const WideString& path, uint32_t mode, bool noThrow) : descriptor_(-1) {
  if (noThrow) {
    Open(path, mode);
  } else {
    // If this raises, the destructor does not run, but descriptor_ is still -1 and nothing is left
    // open.
    OpenOrThrow(path, mode);
  }
}

BinaryFile::~BinaryFile() {
  // The result is dropped here. A caller who needs it calls Close first, which turns this call
  // into a no-op.
  Close();
}

int32_t BinaryFile::Open(const WideString& path, uint32_t mode) {
  // Overwriting a held descriptor would leak it, so the caller has to Close before opening again.
  if (descriptor_ != -1) {
    errno = EINVAL;
    return -1;
  }
  const int flags = OpenFlags(mode);
  const LocaleString narrow(path);
  const mode_t permissions = (mode & ModeCreate) ? kCreatePermissions : 0;
  int descriptor;
  do {
    descriptor = open(narrow.c_str(), flags, permissions);
  } while (descriptor == -1 && errno == EINTR);
  descriptor_ = descriptor;
  return descriptor == -1 ? -1 : 0;
}

int32_t BinaryFile::OpenOrThrow(const WideString& path, uint32_t mode) {
  if (Open(path, mode) == -1) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineOpenFailed);
  }
  return 0;
}

int32_t BinaryFile::Close() noexcept {
  if (descriptor_ == -1) {
    return 0;
  }
  const int32_t result = CloseDescriptor(descriptor_);
  // Once closed, the number can be handed out again by the system; keeping it could make a second
  // Close hit an unrelated file.
  descriptor_ = -1;
  return result;
}

int32_t BinaryFile::Read(void* buffer, uint32_t count) noexcept {
  if (descriptor_ == -1) {
    return -1;
  }
  return static_cast<int32_t>(read(descriptor_, buffer, ClampedCount(count)));
}

int32_t BinaryFile::Write(const void* bytes, uint32_t count) noexcept {
  if (descriptor_ == -1) {
    return -1;
  }
  return static_cast<int32_t>(write(descriptor_, bytes, ClampedCount(count)));
}

int32_t BinaryFile::Seek(int32_t offset, int origin) noexcept {
  if (descriptor_ == -1) {
    return -1;
  }
  const off_t position = lseek(descriptor_, offset, origin);
  // A failed lseek gives -1, which passes this test and is returned below with its errno intact.
  if (position > kInt32Max) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int32_t>(position);
}

int32_t BinaryFile::ReadFully(void* buffer, uint32_t count) {
  if (descriptor_ == -1) {
    return -1;
  }
  return osdep::ReadFully(descriptor_, buffer, count);
}

int32_t BinaryFile::WriteFully(const void* bytes, uint32_t count) {
  if (descriptor_ == -1) {
    return -1;
  }
  return osdep::WriteFully(descriptor_, bytes, count);
}

int32_t BinaryFile::ReadAppend(AutoBuffer& buffer, uint32_t count) noexcept {
  if (descriptor_ == -1) {
    return -1;
  }
  // Marks where the new bytes start. Data() is asked for only after Grow, so the address belongs
  // to the enlarged buffer.
  const uint32_t oldSize = buffer.Size();
  try {
    buffer.Grow(count);
  } catch (const std::exception&) {
    return -1;
  }
  const int32_t result = Read(buffer.Data() + oldSize, count);
  if (result == -1) {
    buffer.Shrink(count);
  } else if (static_cast<uint32_t>(result) < count) {
    // With count 100 and 30 bytes read, 70 are dropped. At end of file the result is 0 and the
    // whole growth goes.
    buffer.Shrink(count - static_cast<uint32_t>(result));
  }
  return result;
}

int32_t BinaryFile::ReadFullyAppend(AutoBuffer& buffer, uint32_t count) {
  if (descriptor_ == -1) {
    return -1;
  }
  // Checked before the buffer grows, so that a count out of range leaves it alone.
  NumericCast<int32_t>(count);
  const uint32_t oldSize = buffer.Size();
  try {
    buffer.Grow(count);
  } catch (const std::exception&) {
    return -1;
  }
  const int32_t result = osdep::ReadFully(descriptor_, buffer.Data() + oldSize, count);
  if (result == -1) {
    buffer.Shrink(count);
  }
  return result;
}

int32_t BinaryFile::ReadBlock(AutoBuffer& buffer, bool swap) noexcept {
  if (descriptor_ == -1) {
    return -1;
  }
  unsigned char raw[4];
  // A short header needs no rewind here, since ReadFully has already moved the position back.
  if (osdep::ReadFully(descriptor_, raw, sizeof raw) != 4) {
    return -1;
  }
  unsigned char ordered[4];
  if (swap) {
    ReverseCopy(sizeof raw, ordered, raw);
  } else {
    std::memcpy(ordered, raw, sizeof raw);
  }
  int32_t length;
  std::memcpy(&length, ordered, sizeof length);
  // The range test has to come first: -1 cast to unsigned would be 4294967295, and the OutOfRange
  // raised for it would end the program in this noexcept method.
  if (length < 0 || length > kMaxBlockLength ||
      ReadFullyAppend(buffer, static_cast<uint32_t>(length)) != length) {
    // Undoes the header alone, as the data part has been rewound already. For length 10 with 6
    // bytes left, ReadFully goes back 6 and this goes back 4.
    MoveBack(descriptor_, sizeof raw);
    return -1;
  }
  return length + 4;
}

int32_t BinaryFile::WriteBlock(const void* data, int32_t length, bool swap) noexcept {
  if (descriptor_ == -1) {
    return -1;
  }
  // Also keeps WriteFully's count in range, so its OutOfRange cannot arise inside this noexcept
  // method.
  if (length < 0 || length > kMaxBlockLength) {
    return -1;
  }
  unsigned char raw[4];
  std::memcpy(raw, &length, sizeof raw);
  unsigned char ordered[4];
  if (swap) {
    ReverseCopy(sizeof raw, ordered, raw);
  } else {
    std::memcpy(ordered, raw, sizeof raw);
  }
  if (osdep::WriteFully(descriptor_, ordered, sizeof ordered) == -1) {
    return -1;
  }
  // Length 0 writes just the header and returns 4; WriteFully then returns before it looks at
  // `data`.
  if (osdep::WriteFully(descriptor_, data, static_cast<uint32_t>(length)) == -1) {
    return -1;
  }
  return length + 4;
}

int32_t BinaryFile::Truncate(int32_t length) {
  if (descriptor_ == -1) {
    return -1;
  }
  int r;
  do {
    r = ftruncate(descriptor_, length);
  } while (r == -1 && errno == EINTR);
  // A closed object returns -1 above, whereas a system failure, such as EINVAL for a negative
  // length, raises.
  if (r == -1) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineTruncateFailed);
  }
  return 0;
}

int32_t BinaryFile::Sync() {
  if (descriptor_ == -1) {
    return -1;
  }
  if (SyncRetrying(descriptor_) == -1) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineSyncFailed);
  }
  return 0;
}

int32_t ReadFully(int32_t descriptor, void* buffer, uint32_t count) {
  const int32_t result = NumericCast<int32_t>(count);
  if (count == 0) {
    return 0;
  }
  unsigned char* cursor = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  // With count 10 and reads of 4, 3 and then 0 at end of file, done is 7, the position goes back
  // by 7 and the result is -1.
  while (done < count) {
    // End of file leaves errno alone, so a stale EINTR from an earlier call would make the loop
    // retry forever.
    errno = 0;
    const ssize_t r = read(descriptor, cursor + done, count - done);
    if (r > 0) {
      done += static_cast<uint32_t>(r);
    } else if (errno != EINTR) {
      // End of file or an error: leave the position where the transfer began.
      MoveBack(descriptor, done);
      return -1;
    }
  }
  return result;
}

int32_t WriteFully(int32_t descriptor, const void* bytes, uint32_t count) {
  const int32_t result = NumericCast<int32_t>(count);
  if (count == 0) {
    return 0;
  }
  const unsigned char* cursor = static_cast<const unsigned char*>(bytes);
  uint32_t done = 0;
  while (done < count) {
    // Cleared so that a write returning 0 ends in failure instead of being taken for an
    // interruption.
    errno = 0;
    const ssize_t r = write(descriptor, cursor + done, count - done);
    if (r > 0) {
      done += static_cast<uint32_t>(r);
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return result;
}

bool IsWritableDescriptor(int32_t descriptor) noexcept {
  int flags;
  do {
    flags = fcntl(descriptor, F_GETFL);
  } while (flags == -1 && errno == EINTR);
  if (flags == -1) {
    // Guessing writable costs at most an extra fsync; guessing read-only could skip one that
    // written data needs.
    return true;
  }
  return (flags & O_ACCMODE) != O_RDONLY;
}

int32_t CloseDescriptor(int32_t descriptor) noexcept {
  return detail::CloseDescriptorFor(descriptor, IsRealTimeKernel());
}

int32_t CloseStream(FILE* stream) noexcept {
  return detail::CloseStreamFor(stream, IsRealTimeKernel());
}

namespace detail {

// A failed sync is reported, but the descriptor is closed all the same: giving up
// before close() would leak it, since the owner forgets it whatever the result.
int32_t CloseDescriptorFor(int32_t descriptor, bool realTimeKernel) noexcept {
  FirstFailure failure;
  if (realTimeKernel && IsWritableDescriptor(descriptor)) {
    failure.Note(SyncRetrying(descriptor));
  }
  // Not retried on EINTR: Linux frees the descriptor even then, and a second close could hit a
  // file another thread has just opened.
  failure.Note(close(descriptor));
  return failure.Finish();
}

// As CloseDescriptorFor: every failure is reported and the stream is closed anyway.
int32_t CloseStreamFor(FILE* stream, bool realTimeKernel) noexcept {
  if (!realTimeKernel) {
    return fclose(stream);
  }
  FirstFailure failure;
  const int descriptor = fileno(stream);
  // A stream without a descriptor is noted as a failure, skips the flush and sync, and still
  // reaches fclose.
  failure.Note(descriptor);
  if (descriptor != -1 && IsWritableDescriptor(descriptor)) {
    int r;
    do {
      // Has to precede the fsync, which covers just what has left the stdio buffer for the kernel.
      r = fflush(stream);
    } while (r == EOF && errno == EINTR);
    failure.Note(r == EOF ? -1 : 0);
    failure.Note(SyncRetrying(descriptor));
  }
  failure.Note(fclose(stream));
  return failure.Finish();
}

}  // namespace detail

}  // namespace qv::kep::osdep
