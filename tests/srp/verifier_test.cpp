// Tests of the verifier file: field readers, readers, new entries, password checks, rewriting
// and the system lookup with a whole SRP-6a exchange.
#include "srp/verifier.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/sha.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "srp/groups.h"
#include "srp/radix64.h"
#include "srp/server.h"
#include "srp/session.h"
#include "test_support.h"

namespace {

using namespace srpfiles_test;
using CryptoPP::Integer;
using srptest::concat;
using srptest::sha1;
using srptest::textBytes;

using namespace srptest::rfc5054;  // the RFC 5054 known answers

// Row 4 of the predefined table is that group.
constexpr int kRfcRow = 4;

// Lets ReaderPtr close whatever it holds with closeVerifierFile, for readers on a file and for
// entry builders alike. unique_ptr skips the deleter for a null pointer, so a failed open needs no
// extra care.
struct ReaderDeleter {
  void operator()(VerifierFileReader* reader) const { closeVerifierFile(reader); }
};
using ReaderPtr = std::unique_ptr<VerifierFileReader, ReaderDeleter>;

// The buffer has room for every digit and two characters more: n bytes need (8n + 5) / 6 digits
// rounded down, so 3 bytes give 29 / 6 = 4 and 16 bytes give 133 / 6 = 22. The result becomes a
// std::string before the buffer is destroyed.
std::string radix64Of(const Bytes& bytes) {
  std::vector<char> text((8 * bytes.size() + 5) / 6 + 2);
  return bytesToRadix64(text.data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Takes the pointer and int length that the entries hold. The count must not be negative, as it is
// added to the pointer to form the end of the range.
std::string radix64Of(const unsigned char* bytes, int count) {
  return radix64Of(Bytes(bytes, bytes + count));
}

// Big-endian bytes of the value. With length 0 the shortest form is used; a larger length pads
// with zero bytes on the left, which the SRP-6a hashes of k and u need for g, A and B.
Bytes bytesOf(const Integer& value, size_t length = 0) {
  Bytes bytes(length != 0 ? length : value.MinEncodedSize());
  value.Encode(bytes.data(), bytes.size());
  return bytes;
}

// The row picks the group in the predefined table, while the index is just the number that
// verifier lines use to refer to it. The two are independent: rowEntry(kRfcRow, 7) is row 4 stored
// under index 7.
GroupFileEntry rowEntry(int row, int index) {
  const PredefinedGroup* group = predefinedGroup(row);
  return {index, group->modulusLength, group->modulusBytes, group->generatorLength,
          group->generatorBytes};
}

// One line of the group file in the form index:modulus:generator, with the numbers in the text
// form the table already holds.
std::string groupLine(int row, int index) {
  const PredefinedGroup* group = predefinedGroup(row);
  return std::to_string(index) + ":" + group->modulusText + ":" + group->generatorText + "\n";
}

// An entry copied out as plain values. The reader's entry points into the reader's own buffers, so
// it can't be kept while further lines are read.
struct ParsedUser {
  std::string name;
  std::string verifierHex;
  std::string saltHex;
  int index;
};

// Reads from the reader's present position to the end and copies each entry before asking for the
// next. Malformed lines are passed over inside nextVerifierEntry, so a null result means that no
// entry is left.
std::vector<ParsedUser> readAll(VerifierFileReader* reader) {
  std::vector<ParsedUser> users;
  while (const VerifierEntry* entry = nextVerifierEntry(reader)) {
    users.push_back({entry->name, toHex(entry->verifierBytes, entry->verifierLength),
                     toHex(entry->saltBytes, entry->saltLength), entry->index});
  }
  return users;
}

// Adds a verifier file with given content to the scratch directory of the base fixture.
class VerifierFileTest : public FilesTest {
 protected:
  // Each call overwrites the same "tpasswd" file, so a reader from an earlier call in the same
  // test must be finished with by then. The content is on disk before the open, because writeFile
  // closes its stream when it returns.
  ReaderPtr readerOf(const std::string& content) {
    writeFile(dir_.file("tpasswd"), content);
    return ReaderPtr(openVerifierFile(dir_.file("tpasswd").c_str()));
  }
};

// The system readers redirected to files of the test's directory.
class SystemFilesTest : public VerifierFileTest {
 protected:
  // The base class comes first because it checks the scratch directory and sets the entropy hooks.
  // The paths are stored in members before their c_str() is handed over, so the pointers stay
  // valid for the whole test. Neither file exists until a test writes it.
  void SetUp() override {
    VerifierFileTest::SetUp();
    verifierPath_ = dir_.file("tpasswd");
    groupPath_ = dir_.file("tpasswd.conf");
    setSystemVerifierFilePath(verifierPath_.c_str());
    setSystemGroupFilePath(groupPath_.c_str());
  }
  // Undoes SetUp in reverse order. The null paths take the system readers off the test's files
  // while the member strings still exist.
  void TearDown() override {
    setSystemVerifierFilePath(nullptr);
    setSystemGroupFilePath(nullptr);
    VerifierFileTest::TearDown();
  }

  // A verifier line for name and password in the group of `row`, stored under `index`.
  std::string userLine(const char* name, const char* password, int row, int index,
                       const Bytes* salt = nullptr) {
    // The entry returned below lives inside this builder, so the line has to be put together
    // before the function returns.
    ReaderPtr builder(newVerifierEntryBuilder());
    EXPECT_NE(builder, nullptr);
    const GroupFileEntry group = rowEntry(row, index);
    const VerifierEntry* entry = makeVerifierEntry(
        builder.get(), name, password, salt != nullptr ? static_cast<int>(salt->size()) : 0,
        salt != nullptr ? salt->data() : nullptr, &group);
    // ASSERT_NE can't be used in a function that returns a value, so a failure is recorded here
    // and the empty line returned below keeps the null entry from being read.
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) {
      return "";
    }
    // The caller's name is written rather than entry->name, which is cut to 31 characters. The
    // index is the one the group file must also hold for a lookup to succeed.
    return std::string(name) + ":" + radix64Of(entry->verifierBytes, entry->verifierLength) + ":" +
           radix64Of(entry->saltBytes, entry->saltLength) + ":" + std::to_string(index) + "\n";
  }

  // Both are paths in the scratch directory; tests also add ".bak" and ".sav" to the first to look
  // at the files a rewrite leaves.
  std::string verifierPath_;
  std::string groupPath_;
};

// --- Field readers ---------------------------------------------------------------------------

TEST_F(VerifierFileTest, ReadFieldKeepsSizeMinusOneCharactersAndConsumesTheColon) {
  // The first field has 19 characters, so a buffer of 16 keeps 15 and a terminator. The other four
  // are read and dropped with the colon, which is why the next read begins at "next".
  FILE* stream = openContent(dir_, "fields", "1234567890123456789:next\r\nline");
  ASSERT_NE(stream, nullptr);
  char buffer[16];
  EXPECT_EQ(readField(stream, buffer, sizeof buffer), 15);
  EXPECT_STREQ(buffer, "123456789012345");
  EXPECT_EQ(readField(stream, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "next");
  // The carriage return stays on the stream and stops the next field at once.
  EXPECT_EQ(readField(stream, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::fgetc(stream), '\r');
  // The carriage return was taken by fgetc above, so this consumes just the line feed and leaves
  // the stream at "line".
  EXPECT_EQ(skipLine(stream), 0);
  EXPECT_EQ(readField(stream, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "line");
  // A length of 0 alone doesn't tell an empty field from the end of the file. The -1 of skipLine
  // does.
  EXPECT_EQ(readField(stream, buffer, sizeof buffer), 0);
  EXPECT_EQ(skipLine(stream), -1);
  std::fclose(stream);
}

TEST_F(VerifierFileTest, ReadFieldIntoTakesAWholeLongField) {
  // Far longer than the fixed buffers used for the other fields, so the counted string has to grow
  // while reading.
  const std::string longField(5000, 'z');
  FILE* stream = openContent(dir_, "fields", longField + ":x\n");
  ASSERT_NE(stream, nullptr);
  // Starts with text in it to show that a read replaces the old content instead of adding to it.
  CountedString* string = newCountedStringFromText("old content");
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(readFieldInto(stream, string), 5000);
  EXPECT_EQ(std::string(string->data, static_cast<size_t>(string->length)), longField);
  EXPECT_EQ(readFieldInto(stream, string), 1);
  EXPECT_STREQ(string->data, "x");
  // The stream now stands at the line feed. The field is empty, the string's length drops to 0,
  // and the line feed is left for the caller to consume.
  EXPECT_EQ(readFieldInto(stream, string), 0);
  EXPECT_EQ(string->length, 0);
  EXPECT_EQ(std::fgetc(stream), '\n');
  clearReleaseCountedString(string);
  std::fclose(stream);
}

// --- Readers ---------------------------------------------------------------------------------

TEST_F(VerifierFileTest, LinesParseOrAreSkipped) {
  // 26 letters, 10 digits and 4 capitals make 40 characters, 9 more than a stored name keeps.
  const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  struct Case {
    const char* label;
    std::string content;
    std::vector<ParsedUser> expected;
  };
  // In this radix 64 text "3/" is 3 * 64 + 63 = 255, or FF, and "G00" is 16 * 4096 = 65536, or
  // 010000. The lines under "empty or zero fields" each break one rule, and the two "ok" lines
  // show that a negative index is refused where a positive one is taken.
  const Case cases[] = {
      {"fields decoded", "u1:3/:G00:1\n", {{"u1", "FF", "010000", 1}}},
      {"index 0 skipped", "u1:3/:G00:0\nu2:3/:G00:2\n", {{"u2", "FF", "010000", 2}}},
      {"CRLF line ends",
       "u1:3/:G00:1\r\nu2:G00:3/:2\r\n",
       {{"u1", "FF", "010000", 1}, {"u2", "010000", "FF", 2}}},
      {"last line without a line feed",
       "u1:3/:G00:1\nu2:3/:1:3",
       {{"u1", "FF", "010000", 1}, {"u2", "FF", "01", 3}}},
      {"empty lines skipped", "\n\r\nu1:3/:G00:1\n\n", {{"u1", "FF", "010000", 1}}},
      {"text after the fourth field ignored",
       "u1:3/:G00:1:extra:fields\n",
       {{"u1", "FF", "010000", 1}}},
      {"long name keeps 31 characters",
       name40 + ":3/:G00:1\n",
       {{name40.substr(0, 31), "FF", "010000", 1}}},
      {"empty or zero fields skipped",
       ":3/:G00:1\nu::G00:1\nu:3/::1\nu:3/:G00:\nu:0:G00:1\nu:3/:0:1\nu:3/:G00:x\nu:3/:G00\n"
       "ok:3/:G00:-4\nok:3/:G00:4\n",
       {{"ok", "FF", "010000", 4}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReaderPtr reader = readerOf(c.content);
    ASSERT_NE(reader, nullptr);
    const std::vector<ParsedUser> got = readAll(reader.get());
    // Has to be fatal, since the loop below uses the same position in both lists.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expected[i].name);
      EXPECT_EQ(got[i].verifierHex, c.expected[i].verifierHex);
      EXPECT_EQ(got[i].saltHex, c.expected[i].saltHex);
      EXPECT_EQ(got[i].index, c.expected[i].index);
    }
  }
}

TEST_F(VerifierFileTest, FindMatchesTheExactNameAndStopsAtAnEmptyLine) {
  const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  // The long name is cut to 31 characters when read. "bad" stands here three times: malformed,
  // then with index 2, then with index 3. The empty line before "later" separates the search from
  // the sequential read.
  ReaderPtr reader = readerOf("bad:3/::1\n" + name40 + ":3/:G00:1\nbad:G00:G00:2\nbad:3/:1:3\n" +
                              "\nlater:3/:G00:1\n");
  ASSERT_NE(reader, nullptr);
  // The stored name has 31 characters, so the full 40 don't match it. This search runs on to the
  // empty line, yet the next one finds a line before that point, so each search starts again from
  // the top.
  EXPECT_EQ(findVerifierEntry(reader.get(), name40.c_str()), nullptr);
  const VerifierEntry* truncated = findVerifierEntry(reader.get(), name40.substr(0, 31).c_str());
  ASSERT_NE(truncated, nullptr);
  EXPECT_EQ(std::string(truncated->name), name40.substr(0, 31));
  // The first well-formed line of the name wins; the malformed one before it is skipped.
  const VerifierEntry* bad = findVerifierEntry(reader.get(), "bad");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->index, 2);
  EXPECT_STREQ(bad->name, "bad");
  // The name points into the reader's own buffer, so a caller that needs it after another read
  // must copy it.
  EXPECT_EQ(bad->name, reader->name);
  // The line is well formed, but the search ends at the empty line before it.
  EXPECT_EQ(findVerifierEntry(reader.get(), "later"), nullptr);
  EXPECT_EQ(findVerifierEntry(reader.get(), "nobody"), nullptr);
  // The searches leave the position somewhere in the file, so the sequential read needs an
  // explicit rewind. It then passes over the empty line and returns four entries: the cut name,
  // two of "bad" and "later".
  rewindVerifierFile(reader.get());
  EXPECT_EQ(readAll(reader.get()).size(), 4u);
}

TEST_F(VerifierFileTest, FindReadsLineEndsLikeTheSequentialRead) {
  struct Case {
    const char* label;
    std::string content;
    const char* name;
    bool found;
    const char* verifierHex;
    const char* saltHex;
    int index;
  };
  // In the last case the field keeps the first 15 of 20 digits: thirteen zeros followed by 42. The
  // digits 12345 are dropped, so the index is 42 and not 4212345.
  const Case cases[] = {
      {"CRLF line", "a:3/:G00:1\r\nb:G00:3/:2\r\nc:3/:1:3", "b", true, "010000", "FF", 2},
      {"last line without a line feed", "a:3/:G00:1\r\nb:G00:3/:2\r\nc:3/:1:3", "c", true, "FF",
       "01", 3},
      {"empty CRLF line ends the search", "a:3/:G00:1\r\n\r\nz:3/:1:1\n", "z", false, "", "", 0},
      {"index of 20 digits keeps 15", "a:3/:1:00000000000004212345\n", "a", true, "FF", "01", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReaderPtr reader = readerOf(c.content);
    ASSERT_NE(reader, nullptr);
    const VerifierEntry* entry = findVerifierEntry(reader.get(), c.name);
    if (!c.found) {
      EXPECT_EQ(entry, nullptr);
      // There is no entry to compare when the search is expected to fail.
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, c.name);
    EXPECT_EQ(toHex(entry->verifierBytes, entry->verifierLength), c.verifierHex);
    EXPECT_EQ(toHex(entry->saltBytes, entry->saltLength), c.saltHex);
    EXPECT_EQ(entry->index, c.index);
  }
}

TEST_F(VerifierFileTest, SaltsLongerThanTwelveBytesAreReadWhole) {
  // 16 and 32 bytes, and the most the 43-character field can decode to (33 bytes).
  Bytes salt16(16);
  // 32 bytes are 256 bits and take 43 digits, so this salt just fills the field.
  Bytes salt32(32);
  for (size_t i = 0; i < salt32.size(); ++i) {
    // The cast wraps the value from i = 16 on, where 0xF0 + 16 becomes 0x00. Zero bytes inside a
    // salt are harmless to its text; both salts start with a nonzero byte.
    salt32[i] = static_cast<unsigned char>(0xF0 + i);
    if (i < salt16.size()) {
      salt16[i] = static_cast<unsigned char>(0x80 + i);
    }
  }
  // With '/' worth 63, this is 43 * 6 = 258 one bits: 2 bits for the first byte, giving 03, and 32
  // bytes of FF.
  const std::string field43(43, '/');
  ReaderPtr reader = readerOf("a:3/:" + radix64Of(salt16) + ":1\nb:3/:" + radix64Of(salt32) +
                              ":2\nc:3/:" + field43 + ":3\nd:3/:" + field43 + "zzz:4\n");
  ASSERT_NE(reader, nullptr);
  const std::vector<ParsedUser> users = readAll(reader.get());
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[0].saltHex, toHex(salt16.data(), 16));
  EXPECT_EQ(users[1].saltHex, toHex(salt32.data(), 32));
  EXPECT_EQ(users[2].saltHex, "03" + std::string(64, 'F'));
  // Digits beyond the 43rd are dropped.
  EXPECT_EQ(users[3].saltHex, users[2].saltHex);
  // The surplus digits are consumed together with the colon, so the index that follows is still
  // read from the right place.
  EXPECT_EQ(users[3].index, 4);
}

TEST_F(VerifierFileTest, ReaderOnAGivenStreamLeavesItOpen) {
  FILE* stream = openContent(dir_, "given", "u:3/:1:1\n");
  ASSERT_NE(stream, nullptr);
  // The caller keeps ownership of a stream it passes in. The reader records that as closeOnRelease
  // 0, and closing the reader releases just the reader.
  VerifierFileReader* reader = openVerifierFileStream(stream);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->closeOnRelease, 0);
  ASSERT_NE(nextVerifierEntry(reader), nullptr);
  closeVerifierFile(reader);
  // Using the stream again after the reader is gone shows that it was left open.
  rewind(stream);
  EXPECT_EQ(std::fgetc(stream), 'u');
  std::fclose(stream);
  EXPECT_EQ(openVerifierFile(dir_.file("missing").c_str()), nullptr);
}

// --- New entries -----------------------------------------------------------------------------

TEST_F(VerifierFileTest, NewEntryWithTheRfcSaltHasTheRfcVerifier) {
  ReaderPtr builder(newVerifierEntryBuilder());
  ASSERT_NE(builder, nullptr);
  // A builder is the reader type without a file, used as storage for the entry it makes.
  EXPECT_EQ(builder->stream, nullptr);
  // The index 7 differs from the table row 4, so a mix-up of the two would show in the entry.
  const GroupFileEntry group = rowEntry(kRfcRow, 7);
  const Bytes salt = fromHex(kSaltHex);
  const VerifierEntry* entry = makeVerifierEntry(
      builder.get(), kUser, kPassword, static_cast<int>(salt.size()), salt.data(), &group);
  ASSERT_NE(entry, nullptr);
  // The result is the builder's own entry, not a separate allocation. It ends with the builder,
  // and the next entry made with the same builder takes its place.
  EXPECT_EQ(entry, &builder->entry);
  EXPECT_STREQ(entry->name, kUser);
  EXPECT_EQ(entry->index, 7);
  EXPECT_EQ(toHex(entry->saltBytes, entry->saltLength), kSaltHex);
  // Name, password, salt and group all come from the RFC, so the verifier can be compared with the
  // published value.
  EXPECT_EQ(toHex(entry->verifierBytes, entry->verifierLength), kVerifierHex);
}

TEST_F(VerifierFileTest, NewEntryDrawsATenByteSaltWithoutALeadingZero) {
  ReaderPtr builder(newVerifierEntryBuilder());
  ASSERT_NE(builder, nullptr);
  const GroupFileEntry group = rowEntry(0, 1);
  // The salt is drawn at random, so a single run would say little about its first byte.
  for (int run = 0; run < 50; ++run) {
    const VerifierEntry* entry =
        makeVerifierEntry(builder.get(), "user", "secret", 0, nullptr, &group);
    ASSERT_NE(entry, nullptr);
    // Length 0 together with a null salt asks makeVerifierEntry to draw one.
    ASSERT_EQ(entry->saltLength, kNewSaltLength);
    EXPECT_NE(entry->saltBytes[0], 0);
    unsigned char decoded[kSaltBufferSize];
    // The text form holds the salt as a number, and a number has no leading zero bytes. A salt
    // that began with one would decode shorter and give another hash at the password check.
    EXPECT_EQ(radix64ToBytes(decoded, radix64Of(entry->saltBytes, entry->saltLength).c_str()),
              kNewSaltLength);
  }
}

TEST_F(VerifierFileTest, NewEntryKeeps31NameCharactersButHashesTheWholeName) {
  const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  const Bytes salt = {1, 2, 3};
  const GroupFileEntry group = rowEntry(0, 1);
  // Two builders are needed because an entry lives in its builder, and both entries have to exist
  // at the comparison below.
  ReaderPtr longBuilder(newVerifierEntryBuilder());
  ReaderPtr shortBuilder(newVerifierEntryBuilder());
  const VerifierEntry* whole =
      makeVerifierEntry(longBuilder.get(), name40.c_str(), "pw", 3, salt.data(), &group);
  const VerifierEntry* cut = makeVerifierEntry(shortBuilder.get(), name40.substr(0, 31).c_str(),
                                               "pw", 3, salt.data(), &group);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::string(whole->name), name40.substr(0, 31));
  // The stored names are equal, but the password hash took in the full name each time, so the
  // verifiers differ.
  EXPECT_NE(toHex(whole->verifierBytes, whole->verifierLength),
            toHex(cut->verifierBytes, cut->verifierLength));

  // v = g^x mod N with x = SHA-1(salt | SHA-1(name ":" password)).
  const Integer n(group.modulusBytes, static_cast<size_t>(group.modulusLength));
  // The hash is worked out here with Crypto++ from all 40 characters, which shows that the engine
  // doesn't hash the cut name it stores.
  const Bytes x = sha1(concat({salt, sha1(textBytes(name40 + ":pw"))}));
  // The generator of table row 0 is 2, so it's written out directly.
  const Integer v = a_exp_b_mod_c(Integer(2), Integer(x.data(), x.size()), n);
  EXPECT_EQ(toHex(whole->verifierBytes, whole->verifierLength),
            toHex(bytesOf(v).data(), static_cast<int>(bytesOf(v).size())));
}

TEST_F(VerifierFileTest, GivenSaltIsTakenUpTo32BytesAndRefusedBeyond) {
  ReaderPtr builder(newVerifierEntryBuilder());
  ASSERT_NE(builder, nullptr);
  const GroupFileEntry group = rowEntry(0, 1);
  // The eight extra bytes put real data behind the refused lengths as well, so the length itself
  // is what is refused.
  Bytes salt(kSaltBufferSize + 8, 0xA5);
  // 32 bytes need at most 43 digits, which the salt field can hold. 33 bytes can need (264 + 5) /
  // 6 = 44, and the reader would drop the last digit.
  for (int length : {1, 12, 16, 31, 32}) {
    SCOPED_TRACE(length);
    const VerifierEntry* entry =
        makeVerifierEntry(builder.get(), "u", "p", length, salt.data(), &group);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(toHex(entry->saltBytes, entry->saltLength), toHex(salt.data(), length));
  }
  for (int length : {33, 40, -1}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(makeVerifierEntry(builder.get(), "u", "p", length, salt.data(), &group), nullptr);
  }
}

TEST_F(VerifierFileTest, WriterGivesTheExactLine) {
  unsigned char verifier = 0xFF;
  unsigned char salt[] = {0x01, 0x00, 0x00};
  char name[] = "u1";
  // The same three salt bytes are used with two lengths. All three make 65536, written "G00"; the
  // first alone makes "1". Leading zero digits are not written.
  const VerifierEntry entries[] = {{name, 1, &verifier, 3, salt, 1},
                                   {name, 1, &verifier, 1, salt, 12345}};
  FILE* out = std::fopen(dir_.file("exact").c_str(), "w");
  ASSERT_NE(out, nullptr);
  for (const VerifierEntry& entry : entries) {
    EXPECT_EQ(writeVerifierEntry(&entry, out), 0);
  }
  // Closing flushes the buffered text, so it must come before the file is read back.
  std::fclose(out);
  EXPECT_EQ(readFile(dir_.file("exact")), "u1:3/:G00:1\nu1:3/:1:12345\n");
}

TEST_F(VerifierFileTest, WrittenEntryReadsBackEqual) {
  ReaderPtr builder(newVerifierEntryBuilder());
  ASSERT_NE(builder, nullptr);
  // A different table row from the other entry tests, with an index that again differs from the
  // row.
  const GroupFileEntry group = rowEntry(8, 3);
  // The longest salt a new entry accepts.
  const Bytes salt(32, 0xFE);
  const VerifierEntry* made =
      makeVerifierEntry(builder.get(), "carol", "pass:word", 32, salt.data(), &group);
  ASSERT_NE(made, nullptr);
  FILE* out = std::fopen(dir_.file("written").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(writeVerifierEntry(made, out), 0);
  std::fclose(out);
  const std::string content = readFile(dir_.file("written"));
  EXPECT_EQ(content, "carol:" + radix64Of(made->verifierBytes, made->verifierLength) + ":" +
                         radix64Of(salt) + ":3\n");

  // Reads through a separate reader, so nothing held in the builder can hide a writing error.
  ReaderPtr reader(openVerifierFile(dir_.file("written").c_str()));
  ASSERT_NE(reader, nullptr);
  const VerifierEntry* read = nextVerifierEntry(reader.get());
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->name, "carol");
  EXPECT_EQ(read->index, 3);
  EXPECT_EQ(toHex(read->verifierBytes, read->verifierLength),
            toHex(made->verifierBytes, made->verifierLength));
  EXPECT_EQ(toHex(read->saltBytes, read->saltLength), toHex(salt.data(), 32));
}

// --- System readers and password checks ------------------------------------------------------

TEST(SystemVerifierFileTest, ProductionFileIsEtcTpasswd) {
  EXPECT_STREQ(kSystemVerifierFile, "/etc/tpasswd");
  // A null path restores the built-in one. This test has no fixture, so the path is set back here
  // before it is read.
  setSystemVerifierFilePath(nullptr);
  EXPECT_STREQ(systemVerifierFilePath(), "/etc/tpasswd");
}

TEST_F(SystemFilesTest, LookupsJoinTheUserWithItsGroup) {
  // Neither file has been written yet: the open reports -1 and the lookups give null.
  EXPECT_EQ(openSystemVerifierFile(), -1);
  EXPECT_EQ(findSystemUser("alice"), nullptr);
  EXPECT_EQ(openVerifierFile(nullptr), nullptr);
  // Row 4 is stored under index 2 and row 0 under index 5, so a lookup that took the index for a
  // table row would return the wrong group.
  writeFile(groupPath_, groupLine(kRfcRow, 2) + groupLine(0, 5));
  writeFile(verifierPath_, "alice:3/:G00:2\nbob:G00:3/:5\norphan:3/:1:9\n");
  EXPECT_EQ(openSystemVerifierFile(), 0);

  const SystemUser* bob = findSystemUser("bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_STREQ(bob->user.name, "bob");
  EXPECT_EQ(bob->user.index, 5);
  EXPECT_EQ(bob->group.index, 5);
  EXPECT_EQ(bob->group.modulusLength, predefinedGroup(0)->modulusLength);
  EXPECT_EQ(toHex(bob->user.saltBytes, bob->user.saltLength), "FF");
  // The user's line is sound, but no group line has index 9. A lookup needs both halves and
  // reports this like an unknown user.
  EXPECT_EQ(findSystemUser("orphan"), nullptr);
  EXPECT_EQ(findSystemUser("nobody"), nullptr);

  // The searches above moved the position, so the sequential read has to start again.
  rewindSystemVerifierFile();
  const SystemUser* first = nextSystemUser();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->user.name, "alice");
  // 128 bytes are 1024 bits, the size of the RFC group that index 2 refers to.
  EXPECT_EQ(first->group.modulusLength, 128);
  const SystemUser* second = nextSystemUser();
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->user.name, "bob");
  EXPECT_EQ(nextSystemUser(), nullptr);  // orphan's group is missing

  // A null path means the system file. The reader opened the file itself, so it also has to close
  // it, hence closeOnRelease 1.
  ReaderPtr byNull(openVerifierFile(nullptr));
  ASSERT_NE(byNull, nullptr);
  EXPECT_EQ(byNull->closeOnRelease, 1);
  ReaderPtr byNullStream(openVerifierFileStream(nullptr));
  ASSERT_NE(byNullStream, nullptr);
  EXPECT_EQ(byNullStream->closeOnRelease, 1);
  // The plain reader doesn't look up groups, so it also returns "orphan", which nextSystemUser
  // left out.
  EXPECT_EQ(readAll(byNullStream.get()).size(), 3u);
  // The system reader is shared by the whole process, so it is closed here rather than left open
  // on a file of this test's directory.
  closeSystemVerifierFile();
}

TEST_F(SystemFilesTest, PasswordCheckAgainstAMadeEntry) {
  writeFile(groupPath_, groupLine(kRfcRow, 1) + groupLine(0, 2));
  // A salt longer than the drawn ones, so both kinds are put through the password check.
  const Bytes salt16(16, 0x5A);
  writeFile(verifierPath_, userLine("alice", "password123", kRfcRow, 1) +
                               userLine("bob", "hunter2", 0, 2, &salt16) +
                               userLine("lost", "pw", 0, 7));
  // The check has three results: 1 for a match, 0 for a wrong password and -1 when no comparison
  // is possible. Callers must not treat the result as a plain true or false, because -1 counts as
  // true.
  EXPECT_EQ(checkVerifierPassword("alice", "password123"), 1);
  EXPECT_EQ(checkVerifierPassword("alice", "password124"), 0);
  EXPECT_EQ(checkVerifierPassword("alice", ""), 0);
  EXPECT_EQ(checkVerifierPassword("bob", "hunter2"), 1);
  EXPECT_EQ(checkVerifierPassword("bob", "password123"), 0);
  EXPECT_EQ(checkVerifierPassword("lost", "pw"), -1);  // index 7 has no group line
  EXPECT_EQ(checkVerifierPassword("nobody", "pw"), -1);
  const std::string missing = dir_.file("missing");
  // The new path takes effect at the next check, even though alice was found through the old one a
  // moment ago.
  setSystemVerifierFilePath(missing.c_str());
  EXPECT_EQ(checkVerifierPassword("alice", "password123"), -1);
}

TEST_F(SystemFilesTest, PasswordCheckWithTheLongestStoredSalt) {
  writeFile(groupPath_, groupLine(0, 1));
  // A 43-digit salt field decodes to 33 bytes.
  const Bytes salt = fromHex("03" + std::string(64, 'F'));
  // makeVerifierEntry refuses salts over 32 bytes, so the verifier for this 33-byte salt is
  // computed here and the line written by hand.
  const GroupFileEntry group = rowEntry(0, 1);
  const Integer n(group.modulusBytes, static_cast<size_t>(group.modulusLength));
  const Bytes x = sha1(concat({salt, sha1(textBytes("dave:pw"))}));
  const Integer v = a_exp_b_mod_c(Integer(2), Integer(x.data(), x.size()), n);
  writeFile(verifierPath_, "dave:" + radix64Of(bytesOf(v)) + ":" + std::string(43, '/') + ":1\n");
  // Passes when all 33 salt bytes enter the hash. Dropping a single one would give a different x
  // and so a different verifier.
  EXPECT_EQ(checkVerifierPassword("dave", "pw"), 1);
  EXPECT_EQ(checkVerifierPassword("dave", "pW"), 0);
}

// --- Rewriting -------------------------------------------------------------------------------

class RewriteTest : public SystemFilesTest {
 protected:
  // An entry for name in row 0 under index 1, with a one-byte salt.
  const VerifierEntry* entryFor(const char* name, const char* password) {
    // Replacing the builder frees the entry from an earlier call, so a test can hold just one
    // result of this function at a time.
    builder_.reset(newVerifierEntryBuilder());
    group_ = rowEntry(0, 1);
    // This variable is gone when the function returns, while lineOf reads the salt later. The
    // entry therefore has to hold its own copy.
    const unsigned char salt = 0x42;
    return makeVerifierEntry(builder_.get(), name, password, 1, &salt, &group_);
  }

  // The line a rewrite is expected to write. It takes name and index from the entry itself, so it
  // shows a cut name as it is stored.
  std::string lineOf(const VerifierEntry* entry) {
    return std::string(entry->name) + ":" + radix64Of(entry->verifierBytes, entry->verifierLength) +
           ":" + radix64Of(entry->saltBytes, entry->saltLength) + ":" +
           std::to_string(entry->index) + "\n";
  }

  // Owns the entry that entryFor returned last.
  ReaderPtr builder_;
  // A member so that the group passed to makeVerifierEntry exists as long as the entry does.
  GroupFileEntry group_{};
};

TEST_F(RewriteTest, PutReplacesTheFirstLineOfTheUserAndKeepsTheOldFileAsBak) {
  // One file with several cases: two lines for "u", a malformed line between them and a last line
  // without a line feed.
  const std::string old = "a:3/:1:1\nu:3/:2:1\nbroken::1:1\nu:3/:3:1\nz:3/:4:1";
  writeFile(verifierPath_, old);
  // The mode is set explicitly, so the check at the end doesn't depend on the umask of the test
  // run.
  ASSERT_EQ(chmod(verifierPath_.c_str(), 0640), 0);
  const VerifierEntry* entry = entryFor("u", "new");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(putVerifierEntry(verifierPath_.c_str(), entry), 0);
  // The new line takes the place of the first "u" and the second one stays. The malformed line is
  // gone and the last line has gained its line feed.
  EXPECT_EQ(readFile(verifierPath_), "a:3/:1:1\n" + lineOf(entry) + "u:3/:3:1\nz:3/:4:1\n");
  // The backup is the old file byte for byte, including the malformed line that the rewrite
  // dropped.
  EXPECT_EQ(readFile(verifierPath_ + ".bak"), old);
  // The new content is written to ".sav" first, so a successful rewrite must leave no such file
  // behind.
  EXPECT_FALSE(exists(verifierPath_ + ".sav"));
  struct stat status;
  ASSERT_EQ(stat(verifierPath_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(RewriteTest, PutAppendsANewUserAndNullPathMeansTheSystemFile) {
  writeFile(groupPath_, groupLine(0, 1));
  writeFile(verifierPath_, "a:3/:1:1\n");
  ASSERT_EQ(chmod(verifierPath_.c_str(), 0600), 0);
  // An open system reader is forgotten, so the lookup sees the new file.
  EXPECT_EQ(findSystemUser("newbie"), nullptr);
  const VerifierEntry* entry = entryFor("newbie", "pw");
  ASSERT_NE(entry, nullptr);
  // The null path leads to the same file that the system reader above still has open.
  ASSERT_EQ(putVerifierEntry(nullptr, entry), 0);
  EXPECT_EQ(readFile(verifierPath_), "a:3/:1:1\n" + lineOf(entry));
  EXPECT_EQ(readFile(verifierPath_ + ".bak"), "a:3/:1:1\n");
  struct stat status;
  ASSERT_EQ(stat(verifierPath_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(findSystemUser("newbie"), nullptr);
  // The new line must also find its group and verify, which needs index 1 in the group file.
  EXPECT_EQ(checkVerifierPassword("newbie", "pw"), 1);
}

TEST_F(RewriteTest, PutWithoutAnEntryOnlyDropsMalformedLines) {
  // A carriage return, an empty line and a line without a salt. The rewrite writes the two good
  // lines with plain line feeds and drops the rest.
  writeFile(verifierPath_, "a:3/:1:1\r\n\nbad:3/::1\nb:3/:2:2\n");
  ASSERT_EQ(putVerifierEntry(verifierPath_.c_str(), nullptr), 0);
  EXPECT_EQ(readFile(verifierPath_), "a:3/:1:1\nb:3/:2:2\n");
}

TEST_F(RewriteTest, DeleteRemovesEveryLineOfTheUser) {
  const std::string old = "u:3/:1:1\na:3/:2:1\nu:3/:3:1\n";
  writeFile(verifierPath_, old);
  // Unlike a put, which replaces the first line of a user, a delete takes out both lines, so no
  // older verifier of that user comes back into force.
  ASSERT_EQ(deleteVerifierUser(verifierPath_.c_str(), "u"), 0);
  EXPECT_EQ(readFile(verifierPath_), "a:3/:2:1\n");
  EXPECT_EQ(readFile(verifierPath_ + ".bak"), old);
  EXPECT_FALSE(exists(verifierPath_ + ".sav"));
  // A user who isn't in the file is no error: the call returns 0 and the lines stay as they were.
  ASSERT_EQ(deleteVerifierUser(nullptr, "nobody"), 0);
  EXPECT_EQ(readFile(verifierPath_), "a:3/:2:1\n");
}

TEST_F(RewriteTest, EntryFromTheSystemReaderCanBePutBack) {
  writeFile(groupPath_, groupLine(0, 1));
  writeFile(verifierPath_, "a:3/:1:1\nb:3/:2:1\n");
  const SystemUser* user = findSystemUser("b");
  ASSERT_NE(user, nullptr);
  // The entry comes from the open system reader, which a put forgets. The put must therefore have
  // finished with the entry before it lets that reader go.
  ASSERT_EQ(putVerifierEntry(nullptr, &user->user), 0);
  EXPECT_EQ(readFile(verifierPath_), "a:3/:1:1\nb:3/:2:1\n");
}

TEST_F(RewriteTest, MissingFileIsNotCreated) {
  const VerifierEntry* entry = entryFor("u", "pw");
  ASSERT_NE(entry, nullptr);
  // A rewrite needs an existing file to start from. With none it returns -1 and creates neither
  // the file nor its ".sav" and ".bak" companions.
  EXPECT_EQ(putVerifierEntry(verifierPath_.c_str(), entry), -1);
  EXPECT_EQ(deleteVerifierUser(verifierPath_.c_str(), "u"), -1);
  EXPECT_FALSE(exists(verifierPath_));
  EXPECT_FALSE(exists(verifierPath_ + ".sav"));
  EXPECT_FALSE(exists(verifierPath_ + ".bak"));
}

TEST_F(RewriteTest, PlantedSaveLinkIsNotFollowed) {
  const std::string victim = dir_.file("victim");
  writeFile(victim, "precious\n");
  writeFile(verifierPath_, "a:3/:1:1\n");
  // The link has the name the rewrite uses for its new copy. Opening that name for plain writing
  // would truncate the file the link points to.
  ASSERT_EQ(symlink(victim.c_str(), (verifierPath_ + ".sav").c_str()), 0);
  const VerifierEntry* entry = entryFor("u", "pw");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(putVerifierEntry(verifierPath_.c_str(), entry), 0);
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_EQ(readFile(verifierPath_), "a:3/:1:1\n" + lineOf(entry));
  struct stat status;
  // lstat looks at the name itself, whereas stat would follow a link and report the regular file
  // behind it.
  ASSERT_EQ(lstat(verifierPath_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_FALSE(exists(verifierPath_ + ".sav"));

  // A stale regular ".sav" file is replaced too.
  writeFile(verifierPath_ + ".sav", "stale\n");
  // An ordinary leftover must not stop the rewrite, and none of its text may reach the result.
  ASSERT_EQ(deleteVerifierUser(verifierPath_.c_str(), "a"), 0);
  EXPECT_EQ(readFile(verifierPath_), lineOf(entry));
  EXPECT_FALSE(exists(verifierPath_ + ".sav"));
}

TEST_F(RewriteTest, FailedWriteLeavesTheFileAsItWas) {
  // Fill the file past what the process may write, so the ".sav" copy cannot be written.
  std::string old;
  // The 200 lines take 10 * 13 + 90 * 14 + 100 * 15 = 2890 bytes, well over the limit of 512 set
  // below.
  for (int i = 0; i < 200; ++i) {
    old += "user" + std::to_string(i) + ":3/:1:1\n";
  }
  writeFile(verifierPath_, old);
  writeFile(verifierPath_ + ".bak", "previous backup\n");
  const VerifierEntry* entry = entryFor("u", "pw");
  ASSERT_NE(entry, nullptr);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
  // with an error that the engine can report.
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering the soft limit alone lets the process raise it again afterwards; a lowered hard limit
  // could not be raised without privilege.
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both results are kept and checked after the limit is restored, because output of the test
  // itself could run into the limit too.
  const int put = putVerifierEntry(verifierPath_.c_str(), entry);
  const int removed = deleteVerifierUser(verifierPath_.c_str(), "user1");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);

  EXPECT_EQ(put, -1);
  EXPECT_EQ(removed, -1);
  EXPECT_EQ(readFile(verifierPath_), old);
  // The old backup survives, so the rewrite may replace it only once the new copy is complete.
  EXPECT_EQ(readFile(verifierPath_ + ".bak"), "previous backup\n");
  EXPECT_FALSE(exists(verifierPath_ + ".sav"));
}

TEST_F(RewriteTest, ReadErrorLeavesTheFileAndTheBackupAsTheyWere) {
  // A directory opens for reading but every read of it fails.
  const std::string unreadable = dir_.file("unreadable");
  ASSERT_EQ(mkdir(unreadable.c_str(), 0700), 0);
  // Gives the failing rewrite a backup it could spoil.
  writeFile(unreadable + ".bak", "previous backup\n");
  const VerifierEntry* entry = entryFor("u", "pw");
  ASSERT_NE(entry, nullptr);
  // A read error must not be taken for the end of the file. Otherwise the rewrite would go on with
  // an empty list of users and write just the new one.
  EXPECT_EQ(putVerifierEntry(unreadable.c_str(), entry), -1);
  EXPECT_EQ(deleteVerifierUser(unreadable.c_str(), "u"), -1);
  EXPECT_EQ(readFile(unreadable + ".bak"), "previous backup\n");
  EXPECT_FALSE(exists(unreadable + ".sav"));
}

// --- The system lookup and a whole exchange --------------------------------------------------

TEST(SystemLookupTest, LookupObjectIsStaticAndNamed) {
  SrpServerLookup* lookup = systemServerLookup();
  ASSERT_NE(lookup, nullptr);
  // The same object is returned again, so callers don't own it and must not free it.
  EXPECT_EQ(lookup, systemServerLookup());
  ASSERT_NE(lookup->method, nullptr);
  EXPECT_STREQ(lookup->method->name, "SRP/VEZ system lookup");
  EXPECT_EQ(lookup->data, nullptr);
  // The lookup keeps no data of its own, so init and finish have nothing to set up or release and
  // report success.
  EXPECT_EQ(lookup->method->init(lookup), 0);
  EXPECT_EQ(lookup->method->finish(lookup), 0);
}

// Frees a session at the end of its scope, also when a failed ASSERT leaves the test early.
struct SessionDeleter {
  void operator()(SrpSession* session) const { freeSrpSession(session); }
};
using SessionPtr = std::unique_ptr<SrpSession, SessionDeleter>;

// The secret source is a plain function pointer and can't carry data, so the bytes reach it
// through this variable. It must point at live bytes before the source is installed.
const unsigned char* rfcSecret = nullptr;

// Copies as many bytes as the engine asks for, so rfcSecret must have at least that many behind
// it.
void injectRfcSecret(unsigned char* buffer, int count) {
  std::memcpy(buffer, rfcSecret, static_cast<size_t>(count));
}

class SystemExchangeTest : public SystemFilesTest {
 protected:
  // Runs after a failed ASSERT as well, so a fixed secret can't leak into later tests. It is taken
  // out before the base class resets the paths.
  void TearDown() override {
    setSrpSecretSourceForTesting(nullptr);
    SystemFilesTest::TearDown();
  }
};

TEST_F(SystemExchangeTest, UnknownUserOrGroupFailsTheLookup) {
  writeFile(groupPath_, groupLine(kRfcRow, 1));
  writeFile(verifierPath_,
            userLine("alice", "password123", kRfcRow, 1) + userLine("lost", "pw", kRfcRow, 3));
  // Three ways to fail: no such user, a user whose index 3 has no group line, and an empty name.
  for (const char* name : {"nobody", "lost", ""}) {
    SCOPED_TRACE(name);
    SessionPtr session(newSrpSession(srp6aServerMethod()));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(setSrpUsernameSystem(session.get(), name), -1);
    // A failed lookup still leaves the system lookup set in the session, so the -1 comes from the
    // search and not from a lookup that was never installed.
    EXPECT_EQ(session->serverLookup, systemServerLookup());
  }
}

// A parameter check that refuses every group. The 7 is an unusual value that would be easy to spot
// if it were passed on to the caller.
int refuseWithSeven(SrpSession*, const unsigned char*, int, const unsigned char*, int) {
  return 7;
}

TEST_F(SystemExchangeTest, RefusedParametersFailTheLookupWithMinusOne) {
  // Group 1 has a one-byte modulus, below the minimum; group 2 is sound but the session's
  // check refuses it with its own code.
  writeFile(groupPath_, "1:3/:2\n" + groupLine(kRfcRow, 2));
  // Both users have sound lines, so it is the group, not the user, that makes the lookup fail.
  writeFile(verifierPath_, "short:3/:G00:1\n" + userLine("alice", "password123", kRfcRow, 2));
  SessionPtr tooShort(newSrpSession(srp6aServerMethod()));
  ASSERT_NE(tooShort, nullptr);
  EXPECT_EQ(setSrpUsernameSystem(tooShort.get(), "short"), -1);

  SessionPtr refused(newSrpSession(srp6aServerMethod()));
  ASSERT_NE(refused, nullptr);
  ASSERT_EQ(setSrpParamVerifyCallback(refused.get(), refuseWithSeven), 0);
  // The callback's 7 arrives as -1, so callers have a single failure value to test for.
  EXPECT_EQ(setSrpUsernameSystem(refused.get(), "alice"), -1);

  // The same user without the callback succeeds, which shows that the refusal above came from the
  // callback alone.
  SessionPtr accepted(newSrpSession(srp6aServerMethod()));
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(setSrpUsernameSystem(accepted.get(), "alice"), 0);
}

// The client side of an SRP-6a exchange, computed from the password.
struct Client {
  // The client's public value in its shortest form; the hash for u pads it to the width of N.
  Bytes A;
  // The shared secret before hashing, also without leading zero bytes.
  Bytes S;
  // 40 bytes: SHA-1 of S followed by a four-byte 0, then SHA-1 of S followed by a four-byte 1.
  Bytes K;
  Bytes fullProof;   // H(H(N) xor H(g) | H(I) | s | A | B | K)
  Bytes shortProof;  // H(B | K)
};

// Works independently of the engine, with Crypto++ arithmetic and SHA-1, so an error in the server
// code can't cancel itself out. B is what the server sent and a is the client's secret exponent.
Client clientSide(const PredefinedGroup* group, const std::string& user,
                  const std::string& password, const Bytes& salt, const Integer& a,
                  const Bytes& B) {
  const Bytes nBytes(group->modulusBytes, group->modulusBytes + group->modulusLength);
  const Bytes gBytes(group->generatorBytes, group->generatorBytes + group->generatorLength);
  // Length of N in bytes. The hashes for k and u pad their numbers to it, and without the padding
  // they would differ whenever a number is shorter than N.
  const size_t width = nBytes.size();
  const Integer n(nBytes.data(), nBytes.size());
  const Integer g(gBytes.data(), gBytes.size());
  const Integer b(B.data(), B.size());
  Client client;
  const Integer A = a_exp_b_mod_c(g, a, n);
  client.A = bytesOf(A);
  // k = H(N | g), with g padded. A one-byte g in a 128-byte group is hashed as 127 zero bytes and
  // g.
  const Bytes kHash = sha1(concat({nBytes, bytesOf(g, width)}));
  const Bytes uHash = sha1(concat({bytesOf(A, width), bytesOf(b, width)}));
  const Bytes xHash = sha1(concat({salt, sha1(textBytes(user + ":" + password))}));
  const Integer k(kHash.data(), kHash.size());
  const Integer u(uHash.data(), uHash.size());
  const Integer x(xHash.data(), xHash.size());
  // S = (B - k g^x)^(a + u x) mod N
  const Integer base = (b + n * k - k * a_exp_b_mod_c(g, x, n) % n) % n;
  // The base above stays positive because n * k is added while the subtracted product, already
  // reduced mod n, is less than n. The exponent a + u * x is used unreduced.
  client.S = bytesOf(a_exp_b_mod_c(base, a + u * x, n));
  client.K =
      concat({sha1(concat({client.S, {0, 0, 0, 0}})), sha1(concat({client.S, {0, 0, 0, 1}}))});
  Bytes hnXorHg = sha1(nBytes);
  // Here g is hashed in its own bytes, without the padding used for k.
  const Bytes hg = sha1(gBytes);
  for (size_t i = 0; i < hnXorHg.size(); ++i) {
    hnXorHg[i] ^= hg[i];
  }
  // Both proofs hash B exactly as the server sent it, not a re-encoded number.
  client.fullProof = sha1(concat({hnXorHg, sha1(textBytes(user)), salt, client.A, B, client.K}));
  client.shortProof = sha1(concat({B, client.K}));
  return client;
}

// Copies the bytes out, so the counted string can be released or cleared straight after.
Bytes bytesOf(const CountedString* string) {
  return Bytes(string->data, string->data + string->length);
}

TEST_F(SystemExchangeTest, WholeSrp6aExchangeFromTheSystemFiles) {
  const Bytes salt = fromHex(kSaltHex);
  // Index 4 happens to equal the table row, and another group stands before it, so the lookup has
  // to go by the index and not take the first line.
  writeFile(groupPath_, groupLine(0, 1) + groupLine(kRfcRow, 4));
  writeFile(verifierPath_,
            userLine("bob", "other", 0, 1) + userLine(kUser, kPassword, kRfcRow, 4, &salt));
  // This vector has to last until the server has drawn its secret, since rfcSecret just points
  // into it.
  const Bytes b = fromHex(kSecretBHex);
  rfcSecret = b.data();
  // Must be in place before generateServerPublic, which is where the server's secret is needed.
  setSrpSecretSourceForTesting(injectRfcSecret);

  SessionPtr session(newSrpSession(srp6aServerMethod()));
  ASSERT_NE(session, nullptr);
  // Set before the user name, because looking up the user hands the group to this check.
  ASSERT_EQ(setSrpParamVerifyCallback(session.get(), defaultParamVerify), 0);
  ASSERT_EQ(setSrpUsernameSystem(session.get(), kUser), 0);
  ASSERT_NE(session->salt, nullptr);
  EXPECT_EQ(toHex(bytesOf(session->salt).data(), session->salt->length), kSaltHex);
  CountedString* serverPublic = nullptr;
  ASSERT_EQ(generateServerPublic(session.get(), &serverPublic), 0);
  ASSERT_NE(serverPublic, nullptr);
  const Bytes B = bytesOf(serverPublic);
  releaseCountedString(serverPublic);
  // With the secret fixed, B has a single right value, the one published in the RFC.
  EXPECT_EQ(toHex(B.data(), static_cast<int>(B.size())), kPublicBHex);

  const Bytes aBytes = fromHex(kSecretAHex);
  const Client client = clientSide(predefinedGroup(kRfcRow), kUser, kPassword, salt,
                                   Integer(aBytes.data(), aBytes.size()), B);
  // Tests the client code of this file against the RFC first, so a later mismatch of keys points
  // at the server.
  EXPECT_EQ(toHex(client.S.data(), static_cast<int>(client.S.size())), kPremasterHex);

  CountedString* key = nullptr;
  ASSERT_EQ(
      computeSessionKey(session.get(), &key, client.A.data(), static_cast<int>(client.A.size())),
      0);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(bytesOf(key), client.K);
  // The key is secret, so its bytes are wiped on release; the public values above are just
  // released.
  clearReleaseCountedString(key);
  ASSERT_EQ(verifyClientProof(session.get(), client.fullProof.data(),
                              static_cast<int>(client.fullProof.size())),
            0);
  CountedString* proof = nullptr;
  ASSERT_EQ(serverProof(session.get(), &proof), 0);
  ASSERT_NE(proof, nullptr);
  // The server answers with H(A | client proof | K), which it can form only with the same key K.
  EXPECT_EQ(bytesOf(proof), sha1(concat({client.A, client.fullProof, client.K})));
  releaseCountedString(proof);
}

TEST_F(SystemExchangeTest, RightAndWrongPasswordsWithADrawnSalt) {
  writeFile(groupPath_, groupLine(kRfcRow, 4));
  // No salt is given, so one is drawn. The client below takes it from the session, as a real
  // client gets it from the server.
  writeFile(verifierPath_, userLine("erin", "right", kRfcRow, 4));
  for (const char* password : {"right", "wrong"}) {
    SCOPED_TRACE(password);
    SessionPtr session(newSrpSession(srp6aServerMethod()));
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(setSrpUsernameSystem(session.get(), "erin"), 0);
    CountedString* serverPublic = nullptr;
    ASSERT_EQ(generateServerPublic(session.get(), &serverPublic), 0);
    const Bytes B = bytesOf(serverPublic);
    releaseCountedString(serverPublic);
    const Client client = clientSide(predefinedGroup(kRfcRow), "erin", password,
                                     bytesOf(session->salt), Integer(12345678), B);
    CountedString* key = nullptr;
    // Succeeds for the wrong password as well: the server can't tell at this point, and just the
    // proof below decides.
    ASSERT_EQ(
        computeSessionKey(session.get(), &key, client.A.data(), static_cast<int>(client.A.size())),
        0);
    // Compared before the key is cleared on the next line.
    const bool sameKey = bytesOf(key) == client.K;
    clearReleaseCountedString(key);
    // This test sends the short proof H(B | K) and the exchange above the full one, so
    // verifyClientProof has to accept both forms.
    const int verdict = verifyClientProof(session.get(), client.shortProof.data(),
                                          static_cast<int>(client.shortProof.size()));
    // Made a std::string so that the characters are compared and not two pointers.
    if (std::string(password) == "right") {
      EXPECT_TRUE(sameKey);
      EXPECT_EQ(verdict, 0);
    } else {
      EXPECT_FALSE(sameKey);
      EXPECT_NE(verdict, 0);
    }
  }
}

// --- Salts, indexes and names that must not change ---------------------------------------------

TEST_F(VerifierFileTest, GivenSaltThatItsTextWouldLoseIsRefused) {
  ReaderPtr builder(newVerifierEntryBuilder());
  ASSERT_NE(builder, nullptr);
  const GroupFileEntry group = rowEntry(0, 1);
  const Bytes zeroFirst = fromHex("00BC52B09B2ACA6EBD38912020D4F906");
  const Bytes zeros(10, 0);
  const unsigned char one = 1;
  // Length 0 asks for a drawn salt only together with a null pointer. With a pointer it is refused
  // rather than quietly replaced by a random salt.
  EXPECT_EQ(makeVerifierEntry(builder.get(), "u", "p", 0, &one, &group), nullptr);
  // As a number these 16 bytes equal the 15 that follow the zero. The text would decode to those
  // 15, and the password hash would no longer match.
  EXPECT_EQ(makeVerifierEntry(builder.get(), "u", "p", 16, zeroFirst.data(), &group), nullptr);
  EXPECT_EQ(makeVerifierEntry(builder.get(), "u", "p", 10, zeros.data(), &group), nullptr);
  EXPECT_EQ(makeVerifierEntry(builder.get(), "u", "p", 1, zeros.data(), &group), nullptr);
  // The same bytes without the leading zero are accepted, so the zero was the cause of the
  // refusal.
  EXPECT_NE(makeVerifierEntry(builder.get(), "u", "p", 15, zeroFirst.data() + 1, &group), nullptr);
}

TEST_F(VerifierFileTest, SaltsTheEngineWritesReadBackUnchanged) {
  ReaderPtr builder(newVerifierEntryBuilder());
  ASSERT_NE(builder, nullptr);
  const GroupFileEntry group = rowEntry(0, 1);
  for (int length : {10, 16, 32}) {
    // The values lie around digit boundaries. A 10-byte salt has 80 bits, or 13 digits and 2 bits,
    // so a first byte of 0x3F fits into 13 digits and 0x40 needs a fourteenth. 16 bytes, 21 digits
    // and 2 bits, split at the same place.
    for (unsigned first : {0x01u, 0x03u, 0x04u, 0x3Fu, 0x40u, 0xFFu}) {
      SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(first));
      Bytes salt(static_cast<size_t>(length));
      salt[0] = static_cast<unsigned char>(first);
      for (size_t i = 1; i < salt.size(); ++i) {
        salt[i] = static_cast<unsigned char>(i * 37 + first);
      }
      // A zero second byte too: the text then starts with fewer significant bits.
      salt[1] = 0;
      const VerifierEntry* made =
          makeVerifierEntry(builder.get(), "u", "pw", length, salt.data(), &group);
      ASSERT_NE(made, nullptr);
      FILE* out = std::fopen(dir_.file("salts").c_str(), "w");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(writeVerifierEntry(made, out), 0);
      // The text must be flushed before the new reader opens the file. Each round overwrites the
      // same file.
      std::fclose(out);
      ReaderPtr reader(openVerifierFile(dir_.file("salts").c_str()));
      ASSERT_NE(reader, nullptr);
      const VerifierEntry* read = nextVerifierEntry(reader.get());
      ASSERT_NE(read, nullptr);
      // Compares length and content together, since a lost or added byte changes the hex text.
      EXPECT_EQ(toHex(read->saltBytes, read->saltLength), toHex(salt.data(), length));
    }
  }
}

TEST_F(VerifierFileTest, IndexBeyond32BitsIsAMalformedLine) {
  // 4294967297 is 2^32 + 1 and would become index 1 if cut to 32 bits. 2147483648 is one more than
  // an int holds. The third has 15 digits, the most the index field keeps.
  ReaderPtr reader = readerOf(
      "wrap:3/:1:4294967297\nbig:3/:1:2147483648\nhuge:3/:1:999999999999999\n"
      "top:3/:1:2147483647\nok:3/:1:1\n");
  ASSERT_NE(reader, nullptr);
  const std::vector<ParsedUser> users = readAll(reader.get());
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "top");
  // The largest int is still a valid index, so the limit itself is included.
  EXPECT_EQ(users[0].index, 2147483647);
  EXPECT_EQ(users[1].name, "ok");
  EXPECT_EQ(findVerifierEntry(reader.get(), "wrap"), nullptr);
  EXPECT_EQ(findVerifierEntry(reader.get(), "big"), nullptr);
  ASSERT_NE(findVerifierEntry(reader.get(), "top"), nullptr);
}

TEST_F(VerifierFileTest, NameHoldingANulByteIsAMalformedLine) {
  using namespace std::string_literals;
  // The s suffix makes a std::string with its full length. A plain literal turned into a string
  // would end at the first NUL byte.
  const std::string content = "alice\0evil:3/:1:1\n\0:3/:1:1\nbob:3/:2:1\nalice:G00:3:1\n"s;
  ReaderPtr reader = readerOf(content);
  ASSERT_NE(reader, nullptr);
  const std::vector<ParsedUser> users = readAll(reader.get());
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "bob");
  EXPECT_EQ(users[1].name, "alice");
  // The search passes over both NUL lines (neither ends it) to the real alice.
  const VerifierEntry* alice = findVerifierEntry(reader.get(), "alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(toHex(alice->verifierBytes, alice->verifierLength), "010000");
  EXPECT_NE(findVerifierEntry(reader.get(), "bob"), nullptr);
  // The name that is a lone NUL would look empty as C text, so this makes sure an empty search
  // name doesn't match it.
  EXPECT_EQ(findVerifierEntry(reader.get(), ""), nullptr);

  // Rewrites the file under the first reader, which isn't used again after this point.
  ReaderPtr onlyNul = readerOf("alice\0evil:3/:1:1\n"s);
  ASSERT_NE(onlyNul, nullptr);
  // Compared as C text the stored name would equal "alice", so the lookup would hand out the
  // verifier of a different name.
  EXPECT_EQ(findVerifierEntry(onlyNul.get(), "alice"), nullptr);
}

TEST_F(RewriteTest, RewriteNeverTurnsANulNameIntoAnother) {
  using namespace std::string_literals;
  // Read as C text this name is "root". If the rewrite kept the line, it would write the verifier
  // out under that name and create a user who wasn't there.
  writeFile(verifierPath_, "root\0x:3/:1:1\nb:3/:2:1\n"s);
  const VerifierEntry* entry = entryFor("c", "pw");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(putVerifierEntry(verifierPath_.c_str(), entry), 0);
  EXPECT_EQ(readFile(verifierPath_), "b:3/:2:1\n" + lineOf(entry));
  ASSERT_EQ(deleteVerifierUser(verifierPath_.c_str(), "b"), 0);
  // After deleting "b" just the new entry is left, so the dropped line doesn't return in a second
  // rewrite.
  EXPECT_EQ(readFile(verifierPath_), lineOf(entry));
}

// Lines written by another program that writes this format; user8's 16-byte salt begins with a
// zero byte, written as a leading '0' digit. Passwords are "pw" and the digits of the name.
constexpr char kPeerGroupLine[] =
    "2:dUyyhxav9tgnyIg65wHxkzkb7VIPh4o0lkwfOKiPp4rVJrzLRYVBtb76gKlaO7ef5LYGEw3G.4E0jbMxcYBetDy2Y"
    "dpiP/3GWJInoBbvYHIRO9uBuxgsFKTKWu7RnR7yTau/IrFTdQ4LY/q.AvoCzMxV0PKvD9Odso/LFIItn8PbTov3VMn/"
    "ZEH2SqhtpBUkWtmcIkEflhX/YY/fkBKfBbe27/zUaKUUZEUYZ2H2nlCL60.JIPeZJSzsu/xHDVcx:2\n";
// All four users share group index 2, the one in the line above. A salt like that of user8 can
// come in only through a stored line, because makeVerifierEntry refuses a leading zero byte.
constexpr char kPeerVerifierLines[] =
    "user1:WvmiDoFJsre7M5Ela9corpg5hkCbYR944cgksnLm7mPaOMOnarAs2IKuyk/PYeIt/X8BNQMtyqvp2VyVn7/sDmc"
    "5amERPP6zcQLAa2XOLFVZH11pcwZbmRJog5QAJ5nB.XGVCWamjjpqjNNeD0H3ZZw3byHW.ACI0RimZ7ucBIvzWtmwlX0W"
    "cUC2gK1MqcMxJdImV6zOrRV6cMk1edEVhgjfDTGvkZbg3UrhjXw5Nh9jybYbpIjJi7rb4Y7JCgSx:3TbR9dbNd4Lwa9qx"
    "qzTFbs:2\n"
    "user2:N777BbhOSgkWAzz7p8d1ebXXOG2fw17uJH96r6rPBu5NkVg8WrDDx60tvb37w4SZvWwHxaaa/E2NGYEV3FjF9uz"
    "OoT8esCPsKVngAy9WrozWxuLMjj/DvKb6j8Ebq7UEPp8EryMcT.qEvN6Te3dpTJFD5majsIWL4m0EY2Sg2TB0Qfupu4Qt"
    "R8v8P2re59CYKralL3gcqnVbum71E7L/ECMXK46NkP7gPhNJPXrJR.h89ivavt7BaeilMuc8Qwfx:10y8DDa0xBkljTfq"
    "wfvuPy:2\n"
    "user3:Q5I/IhYnnHZv/zFb50OZPnQRl/ZR/HPQN5g8c2ddxL0YsD.mU2VrIvz3/wkunhnCzMVxqwe3Aax/50XYmvx73C4"
    "twbvqv2cC5pAgCJ7Ch78mT4x5KeKckFlQ9R4k6iVo1S3.mxKQOoGPm8YOLJ8a8r9VZHZhqJNDZj.tg7GPVaHKcQAkdiHc"
    "FxkuP4k1NeHaA2NxCNnsyYcvypH62HeDG0nS96Wq66a39nv7x28uKU9GMvsv1RWmZaAYXnos4ixK:hBPFk5zKfdD8wPu3"
    "xWQcV:2\n"
    "user8:boLWDSHESbOKMBbxNsIiT8lOfInCw3FjYO3rnDS2F8epsJk9Qccnok2ZwpLOYoqyfh41AhJJNvdwxsFHLJxi9c6"
    "PJkh6ir3IlWjsjMA9A2SeDeFZGUeb9Mp0HT6fKzAFK1uI2wsXVNnAV7xvgqstqbk8vuwA6MXO2AkuRy01PA1CpJo6RzuP"
    "NyRX9CxFB63zBra9DezAHlnZBkNTFNTXo8oDbZ9keGKgJyYl9ZlL4RWWWmqT27TaBGMiQ1lZxzaL:0l5AmcohARhquaI0"
    "WrFa6:2\n";

TEST_F(SystemFilesTest, PeerWrittenLinesVerifyWithTheirSaltBytes) {
  struct Case {
    const char* name;
    const char* password;
    const char* saltHex;
  };
  // The expected salts are 16 bytes each. For user8 the leading 00 counts: the hash runs over the
  // salt bytes, so 15 bytes would give a different verifier.
  const Case cases[] = {
      {"user1", "pw1", "DD95B2679579C457A909D3BD3D74F976"},
      {"user2", "pw2", "40F0834D900ECBBAFB5DA74EA9E7867C"},
      {"user3", "pw3", "2B2D93EE17D5299CD23A6780FB81A99F"},
      {"user8", "pw8", "00BC52B09B2ACA6EBD38912020D4F906"},
  };
  writeFile(groupPath_, kPeerGroupLine);
  writeFile(verifierPath_, kPeerVerifierLines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SystemUser* user = findSystemUser(c.name);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(toHex(user->user.saltBytes, user->user.saltLength), c.saltHex);
    // 192 bytes are 1536 bits, so the group comes from the file's line and not from the 1024-bit
    // RFC row.
    EXPECT_EQ(user->group.modulusLength, 192);
    EXPECT_EQ(checkVerifierPassword(c.name, c.password), 1);
    EXPECT_EQ(checkVerifierPassword(c.name, "pw9"), 0);
    // The session gets the same salt bytes, to hand to the client.
    SessionPtr session(newSrpSession(srp6aServerMethod()));
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(setSrpUsernameSystem(session.get(), c.name), 0);
    // The client hashes the salt it is sent. If the session dropped the zero byte of user8, client
    // and server would reach different keys even with the right password.
    EXPECT_EQ(toHex(bytesOf(session->salt).data(), session->salt->length), c.saltHex);
  }
  // A rewrite keeps the peer's users verifiable.
  ASSERT_EQ(putVerifierEntry(nullptr, nullptr), 0);
  // The rewrite writes each line anew, so the zero byte of user8 must survive both the reading and
  // the writing for the check to pass again.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " after a rewrite");
    EXPECT_EQ(checkVerifierPassword(c.name, c.password), 1);
  }
}

}  // namespace
