// Tests of BinaryFile, the whole-count transfers and the closing functions.
#include "qv/kep/osdep/BinaryFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../test_support.h"
#include "qv/kep/AutoBuffer.h"
#include "qv/kep/Exception.h"

namespace qv::kep::osdep {
namespace {

using testing::Exists;
using testing::Permissions;
using testing::ReadTextFile;
using testing::ScratchDirectory;
using testing::W;
using testing::WriteTextFile;

bool IsOpenDescriptor(int descriptor) {
  // F_GETFD fails on a closed number. Numbers are reused by later opens, so the answer is useful
  // only before something else is opened.
  return fcntl(descriptor, F_GETFD) != -1;
}

class BinaryFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_ / name; }
  ScratchDirectory scratch_;
};

TEST_F(BinaryFileTest, OpenOfMissingFileReturnsMinusOneAndOpenOrThrowRaisesLine250) {
  BinaryFile file;
  // Cleared first so that a value left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(file.Open(W(Path("missing")), ModeRead), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(file.Descriptor(), -1);
  try {
    file.OpenOrThrow(W(Path("missing")), ModeRead);
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 250);
    EXPECT_STREQ(e.file, "qv/kep/osdep/BinaryFile");
    EXPECT_EQ(e.GetOSError(), ENOENT);
    EXPECT_EQ(e.GetCode(), 7u);
  }
  // The last constructor argument decides what a failed open does: false raises, true leaves a
  // closed object whose descriptor is -1.
  EXPECT_THROW(BinaryFile(W(Path("missing")), ModeRead, false), PosixError);
  BinaryFile quiet(W(Path("missing")), ModeRead, true);
  EXPECT_EQ(quiet.Descriptor(), -1);
}

TEST_F(BinaryFileTest, SecondOpenFailsWithEinvalAndKeepsTheFirstFile) {
  WriteTextFile(Path("a"), "first");
  WriteTextFile(Path("b"), "second");
  BinaryFile file(W(Path("a")), ModeRead, false);
  errno = 0;
  // An object that already has a file refuses another one. The read below shows that the first
  // descriptor was neither closed nor replaced.
  EXPECT_EQ(file.Open(W(Path("b")), ModeRead), -1);
  EXPECT_EQ(errno, EINVAL);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "first");
}

TEST_F(BinaryFileTest, ClosedObjectReturnsMinusOneWithoutTouchingErrno) {
  BinaryFile file;
  AutoBuffer buffer;
  char bytes[4] = {};
  // An arbitrary marker: the calls below must fail because the object is closed, without reaching
  // a system call that would set errno.
  errno = 1234;
  EXPECT_EQ(file.Read(bytes, 4), -1);
  EXPECT_EQ(file.Write(bytes, 4), -1);
  EXPECT_EQ(file.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(file.ReadFully(bytes, 4), -1);
  EXPECT_EQ(file.WriteFully(bytes, 4), -1);
  EXPECT_EQ(file.ReadAppend(buffer, 4), -1);
  EXPECT_EQ(file.ReadFullyAppend(buffer, 4), -1);
  EXPECT_EQ(file.ReadBlock(buffer, false), -1);
  EXPECT_EQ(file.WriteBlock(bytes, 4, false), -1);
  EXPECT_EQ(file.Truncate(0), -1);
  EXPECT_EQ(file.Sync(), -1);
  // Closing a closed object counts as success, unlike the other calls here.
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(errno, 1234);
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST_F(BinaryFileTest, CreatedFileGetsPermissions0600AndRoundTripsBytes) {
  // With this mask a file requested with 0666 would end up as 0644, so finding 0600 shows that the
  // narrower mode was asked for. The mask belongs to the whole process and is put back afterwards.
  const mode_t oldMask = umask(022);
  {
    BinaryFile file(W(Path("new")), ModeCreate | ModeReadWrite, false);
    EXPECT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Seek(6, SEEK_SET), 6);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 5), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(file.Read(buffer, 5), 0);
    EXPECT_EQ(file.Seek(0, SEEK_END), 11);
  }
  umask(oldMask);
  EXPECT_EQ(Permissions(Path("new")), 0600u);
  EXPECT_EQ(ReadTextFile(Path("new")), "hello world");
}

TEST_F(BinaryFileTest, ModeExclusiveRefusesAnExistingFile) {
  WriteTextFile(Path("there"), "kept");
  BinaryFile file;
  errno = 0;
  // ModeTruncate is included on purpose: the open must fail before the existing content is cut.
  EXPECT_EQ(file.Open(W(Path("there")), ModeCreate | ModeExclusive | ModeWrite | ModeTruncate), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadTextFile(Path("there")), "kept");
}

TEST_F(BinaryFileTest, ReadFullyThatRunsShortLeavesThePositionWhereItWas) {
  WriteTextFile(Path("f"), "0123456789");
  BinaryFile file(W(Path("f")), ModeRead, false);
  ASSERT_EQ(file.Seek(4, SEEK_SET), 4);
  char buffer[16] = {};
  // Six bytes are left after position 4 and ten are wanted. The call consumes them, fails and goes
  // back to 4, so the plain read below still gets all six.
  EXPECT_EQ(file.ReadFully(buffer, 10), -1);
  EXPECT_EQ(file.Seek(0, SEEK_CUR), 4);
  EXPECT_EQ(file.Read(buffer, 16), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.ReadFully(buffer, 0), 0);
}

TEST_F(BinaryFileTest, WholeCountTransfersRejectCountsAbove2147483647BeforeTransferring) {
  BinaryFile file(W(Path("f")), ModeCreate | ModeReadWrite, false);
  char small[4] = {'a', 'b', 'c', 'd'};
  // The file has content at position 0, so a read that wrongly started would move the position and
  // be noticed below.
  ASSERT_EQ(file.WriteFully(small, 4), 4);
  ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
  AutoBuffer buffer;
  // 2147483648, one more than the largest signed 32-bit value. The raise comes from the numeric
  // conversion unit, before the transfer begins.
  const uint32_t huge = 0x80000000u;
  // The buffers are far smaller than the counts: nothing may be read or written.
  for (int which = 0; which < 5; ++which) {
    SCOPED_TRACE(which);
    try {
      switch (which) {
        case 0:
          file.ReadFully(small, huge);
          break;
        case 1:
          file.WriteFully(small, huge);
          break;
        case 2:
          ReadFully(file.Descriptor(), small, 0xFFFFFFFFu);
          break;
        case 3:
          WriteFully(file.Descriptor(), small, 0xFFFFFFFFu);
          break;
        default:
          file.ReadFullyAppend(buffer, huge);
          break;
      }
      ADD_FAILURE() << "no exception";
    } catch (const exception::OutOfRange& e) {
      EXPECT_EQ(e.line, 112);
      EXPECT_STREQ(e.file, "qv/kep/NumericCast");
    }
    // Checked after each case, because a moved position would also show a partial transfer.
    EXPECT_EQ(file.Seek(0, SEEK_CUR), 0);
  }
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(ReadTextFile(Path("f")), "abcd");
}

TEST(DescriptorTransferTest, ReadFullyCollectsBytesThatArriveSeparately) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The pauses make it likely that a single read returns just the first segment; ReadFully must
  // keep reading until it has all ten bytes.
  std::thread writer([&] {
    for (const char* segment : {"abc", "defg", "hij"}) {
      usleep(2000);
      // A fatal assertion returns from the enclosing function without a value, which works here
      // because the lambda returns void.
      ASSERT_EQ(write(pipeEnds[1], segment, std::strlen(segment)),
                static_cast<ssize_t>(std::strlen(segment)));
    }
  });
  char buffer[10] = {};
  EXPECT_EQ(ReadFully(pipeEnds[0], buffer, 10), 10);
  // The thread must be finished before the main thread writes to the same end and closes it.
  writer.join();
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  EXPECT_EQ(WriteFully(pipeEnds[1], "xyz", 3), 3);
  // With the write end closed, a read on the drained pipe reports end of file; while it stayed
  // open, the last ReadFully would wait forever.
  close(pipeEnds[1]);
  EXPECT_EQ(ReadFully(pipeEnds[0], buffer, 3), 3);
  EXPECT_EQ(ReadFully(pipeEnds[0], buffer, 1), -1);  // end of file
  close(pipeEnds[0]);
}

TEST_F(BinaryFileTest, AppendingReadsGrowTheBufferByExactlyWhatWasRead) {
  WriteTextFile(Path("f"), "abcdef");
  BinaryFile file(W(Path("f")), ModeRead, false);
  AutoBuffer buffer;
  EXPECT_EQ(file.ReadAppend(buffer, 4), 4);
  EXPECT_EQ(buffer.Size(), 4u);
  // Ten bytes are requested and two remain. The buffer must end at 6, without keeping the space
  // reserved for the request.
  EXPECT_EQ(file.ReadAppend(buffer, 10), 2);
  ASSERT_EQ(buffer.Size(), 6u);
  EXPECT_EQ(std::memcmp(buffer.Data(), "abcdef", 6), 0);
  EXPECT_EQ(file.ReadAppend(buffer, 10), 0);
  EXPECT_EQ(buffer.Size(), 6u);

  ASSERT_EQ(file.Seek(2, SEEK_SET), 2);
  // Four bytes remain after position 2, so the whole-count version fails. It must undo both
  // effects, the growth of the buffer and the move of the position; the plain append above keeps a
  // short read.
  EXPECT_EQ(file.ReadFullyAppend(buffer, 10), -1);
  EXPECT_EQ(buffer.Size(), 6u);
  EXPECT_EQ(file.Seek(0, SEEK_CUR), 2);
  EXPECT_EQ(file.ReadFullyAppend(buffer, 4), 4);
  ASSERT_EQ(buffer.Size(), 10u);
  EXPECT_EQ(std::memcmp(buffer.Data(), "abcdefcdef", 10), 0);
}

TEST_F(BinaryFileTest, BlocksRoundTripWithAndWithoutSwap) {
  BinaryFile file(W(Path("blocks")), ModeCreate | ModeReadWrite, false);
  // A block is a four-byte length followed by the data, and the result counts both: 4 + 5 = 9,
  // then 6, then 4, for 19 bytes in the file.
  EXPECT_EQ(file.WriteBlock("hello", 5, false), 9);
  EXPECT_EQ(file.WriteBlock("ab", 2, true), 6);
  EXPECT_EQ(file.WriteBlock("", 0, false), 4);
  const std::string raw = ReadTextFile(Path("blocks"));
  ASSERT_EQ(raw.size(), 19u);
  int32_t hostLength;
  std::memcpy(&hostLength, raw.data(), 4);
  EXPECT_EQ(hostLength, 5);
  // The second block starts at offset 9, so its length is in bytes 9 to 12. Reversing them by hand
  // must give 2 in the host's byte order.
  const unsigned char swapped[4] = {
      static_cast<unsigned char>(raw[12]), static_cast<unsigned char>(raw[11]),
      static_cast<unsigned char>(raw[10]), static_cast<unsigned char>(raw[9])};
  int32_t swappedLength;
  std::memcpy(&swappedLength, swapped, 4);
  EXPECT_EQ(swappedLength, 2);

  ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
  AutoBuffer buffer;
  // The swap flag is not stored in the file, so each read has to pass the one used for writing.
  // Only the data is appended, 5 + 2 + 0 = 7 bytes.
  EXPECT_EQ(file.ReadBlock(buffer, false), 9);
  EXPECT_EQ(file.ReadBlock(buffer, true), 6);
  EXPECT_EQ(file.ReadBlock(buffer, false), 4);
  ASSERT_EQ(buffer.Size(), 7u);
  EXPECT_EQ(std::memcmp(buffer.Data(), "helloab", 7), 0);
  EXPECT_EQ(file.ReadBlock(buffer, false), -1);  // end of file
  EXPECT_EQ(buffer.Size(), 7u);
}

TEST_F(BinaryFileTest, InvalidBlocksLeaveThePositionAndTheBufferAsTheyWere) {
  struct Case {
    const char* name;
    int32_t length;
    const char* data;
  };
  // The second case is the smallest length that cannot be reported: 0x7FFFFFFC + 4 is 2147483648,
  // one above the signed 32-bit maximum.
  const Case cases[] = {
      {"negative length", -1, "abc"},
      {"length whose result would overflow", 0x7FFFFFFC, "abc"},
      {"largest length", 0x7FFFFFFF, "abc"},
      {"data shorter than the length", 10, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two leading bytes make the block start at 2, so going back to the start of the file
    // instead of the start of the block would be caught.
    std::string content("xy");
    content.append(reinterpret_cast<const char*>(&c.length), 4);
    content.append(c.data);
    WriteTextFile(Path("bad"), content);
    BinaryFile file(W(Path("bad")), ModeRead, false);
    ASSERT_EQ(file.Seek(2, SEEK_SET), 2);
    AutoBuffer buffer;
    EXPECT_EQ(file.ReadBlock(buffer, false), -1);
    EXPECT_EQ(file.Seek(0, SEEK_CUR), 2);
    EXPECT_EQ(buffer.Size(), 0u);
  }
}

TEST_F(BinaryFileTest, WriteBlockRefusesLengthsItCannotReportAndWritesNothing) {
  BinaryFile file(W(Path("f")), ModeCreate | ModeReadWrite, false);
  const char tiny[1] = {'z'};
  EXPECT_EQ(file.WriteBlock(tiny, -5, false), -1);
  // Far larger than the data given: refused before anything is read or written.
  EXPECT_EQ(file.WriteBlock(tiny, 0x7FFFFFFC, false), -1);
  EXPECT_EQ(file.WriteBlock(tiny, 0x7FFFFFFF, true), -1);
  // Seeking to the end gives the file's size; 0 means that not even a length was written before
  // the refusal.
  EXPECT_EQ(file.Seek(0, SEEK_END), 0);
}

TEST_F(BinaryFileTest, TruncateAndSyncSucceedOrRaiseTheirLines) {
  WriteTextFile(Path("f"), "abcdef");
  {
    BinaryFile file(W(Path("f")), ModeReadWrite, false);
    EXPECT_EQ(file.Truncate(3), 0);
    EXPECT_EQ(file.Sync(), 0);
    try {
      // A negative size makes the system call fail with EINVAL. The exception takes its text from
      // that error number.
      file.Truncate(-1);
      ADD_FAILURE() << "no exception";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.line, 501);
      EXPECT_STREQ(e.file, "qv/kep/osdep/BinaryFile");
      EXPECT_EQ(e.GetOSError(), EINVAL);
      EXPECT_STREQ(e.what(), "Invalid argument");
    }
  }
  EXPECT_EQ(ReadTextFile(Path("f")), "abc");

  // fsync is refused on a FIFO.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Opened for both reading and writing, because on Linux this does not wait for another process
  // to open the other end.
  BinaryFile fifo(W(Path("fifo")), ModeReadWrite, false);
  try {
    fifo.Sync();
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 457);
    EXPECT_STREQ(e.file, "qv/kep/osdep/BinaryFile");
    EXPECT_EQ(e.GetOSError(), EINVAL);
  }
}

TEST_F(BinaryFileTest, CloseForgetsTheDescriptor) {
  BinaryFile file(W(Path("f")), ModeCreate | ModeWrite, false);
  const int descriptor = file.Descriptor();
  ASSERT_NE(descriptor, -1);
  EXPECT_EQ(file.Close(), 0);
  // The number may soon belong to another file, so the object must drop it. The open at the end
  // shows that a closed object can be used again.
  EXPECT_EQ(file.Descriptor(), -1);
  EXPECT_FALSE(IsOpenDescriptor(descriptor));
  EXPECT_EQ(file.Open(W(Path("f")), ModeRead), 0);
}

TEST(DescriptorHelpersTest, IsWritableDescriptorFollowsTheAccessMode) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_FALSE(IsWritableDescriptor(pipeEnds[0]));
  EXPECT_TRUE(IsWritableDescriptor(pipeEnds[1]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_TRUE(IsWritableDescriptor(-1));  // cannot be asked
}

// On a real-time kernel a writable descriptor is synced before it is closed. A pipe's
// write end refuses fsync, which shows both that the sync happened and that the
// descriptor is closed anyway.
TEST(DescriptorHelpersTest, CloseDescriptorClosesEvenWhenTheSyncFails) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  errno = 0;
  // The second argument stands in for the kernel check, so both paths can be tested on any
  // machine. The result and errno come from the refused sync, although the close itself worked.
  EXPECT_EQ(detail::CloseDescriptorFor(pipeEnds[1], true), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(IsOpenDescriptor(pipeEnds[1]));
  // The read end is not writable: no sync, a plain close.
  EXPECT_EQ(detail::CloseDescriptorFor(pipeEnds[0], true), 0);
  EXPECT_FALSE(IsOpenDescriptor(pipeEnds[0]));
}

TEST(DescriptorHelpersTest, CloseDescriptorOnAnOrdinaryKernelIsAPlainClose) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(detail::CloseDescriptorFor(pipeEnds[1], false), 0);
  EXPECT_EQ(CloseDescriptor(pipeEnds[0]), 0);
  EXPECT_FALSE(IsOpenDescriptor(pipeEnds[0]));
  errno = 0;
  // The number is no longer open and nothing has taken it since, so the second close fails with
  // EBADF.
  EXPECT_EQ(CloseDescriptor(pipeEnds[0]), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(BinaryFileTest, CloseDescriptorSyncsAWritableFileOnARealTimeKernel) {
  const int descriptor = open(Path("f").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_NE(descriptor, -1);
  ASSERT_EQ(write(descriptor, "x", 1), 1);
  // Unlike a pipe, a regular file accepts fsync, so both steps succeed and the result is 0.
  EXPECT_EQ(detail::CloseDescriptorFor(descriptor, true), 0);
  EXPECT_FALSE(IsOpenDescriptor(descriptor));
}

TEST(DescriptorHelpersTest, CloseStreamClosesEvenWhenASyncStepFails) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  FILE* writing = fdopen(pipeEnds[1], "w");
  ASSERT_NE(writing, nullptr);
  // The text stays in the stream's buffer until it is flushed, so the four bytes read from the
  // pipe later show that the flush took place despite the failed sync.
  ASSERT_GE(fputs("data", writing), 0);
  errno = 0;
  EXPECT_EQ(detail::CloseStreamFor(writing, true), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(IsOpenDescriptor(pipeEnds[1]));
  char received[8] = {};
  EXPECT_EQ(read(pipeEnds[0], received, sizeof received), 4);  // flushed before the close
  // The stream takes over the descriptor, so closing the stream also closes the pipe's read end
  // and no separate close is needed.
  FILE* reading = fdopen(pipeEnds[0], "r");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(detail::CloseStreamFor(reading, true), 0);
  EXPECT_FALSE(IsOpenDescriptor(pipeEnds[0]));
}

TEST(DescriptorHelpersTest, CloseStreamWithoutDescriptorReportsFailureButClosesTheStream) {
  char memory[16];
  // A memory stream has no descriptor behind it, so the sync step cannot be carried out and the
  // result is -1.
  FILE* stream = fmemopen(memory, sizeof memory, "w");
  ASSERT_NE(stream, nullptr);
  // A leak of the stream would show under the leak checker.
  EXPECT_EQ(detail::CloseStreamFor(stream, true), -1);
  FILE* plain = fmemopen(memory, sizeof memory, "r");
  ASSERT_NE(plain, nullptr);
  // Without the real-time step no descriptor is needed, so the same kind of stream closes with 0.
  EXPECT_EQ(detail::CloseStreamFor(plain, false), 0);
}

}  // namespace
}  // namespace qv::kep::osdep
