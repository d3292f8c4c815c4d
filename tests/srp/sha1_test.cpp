// Tests of the SRP engine's SHA-1, MGF1 and interleaved hash.
#include "srp/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using srptest::Bytes;
using srptest::sha1;  // Crypto++'s SHA-1, the reference for the engine's
using srptest::textBytes;
using srptest::toHex;

// Digest of message fed in chunks: each cut is the length of the next chunk, the cuts repeat
// until the message is used up. No cuts feeds it at once.
Bytes digestInChunks(const Bytes& message, const std::vector<uint32_t>& cuts) {
  // An empty message skips the loop, so only init and final run.
  Sha1Context context;
  sha1Init(&context);
  size_t done = 0;
  for (size_t k = 0; done < message.size(); ++k) {
    // For a 134-byte message, the cuts {3, 61, 0, 130} give chunks of 3, 61, 0 and then 70, cut
    // down from 130. A zero cut tests an empty update, but a list of zeros alone would never
    // finish.
    size_t chunk = cuts.empty() ? message.size() : cuts[k % cuts.size()];
    if (chunk > message.size() - done) {
      chunk = message.size() - done;
    }
    sha1Update(&context, message.data() + done, static_cast<uint32_t>(chunk));
    done += chunk;
  }
  Bytes digest(kSha1DigestSize);
  sha1Final(digest.data(), &context);
  return digest;
}

Bytes engineSha1(const Bytes& message) {
  return digestInChunks(message, {});
}

struct KnownAnswer {
  const char* name;
  Bytes message;
  const char* digest;
};

std::vector<KnownAnswer> fipsVectors() {
  return {
      {"empty", {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", textBytes("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"448 bits", textBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"million a", Bytes(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
}

TEST(Sha1, KnownAnswersFedAtOnceByteByByteAndInAwkwardChunks) {
  // The sizes sit around two limits. A tail of 55 bytes plus the 0x80 byte and the 8-byte length
  // exactly fills a 64-byte block, while 56 needs another block; 63 to 65 straddle the block
  // itself.
  const std::vector<std::vector<uint32_t>> feeds = {
      {}, {1}, {55}, {56}, {63}, {64}, {65}, {55, 56, 63, 64, 65}, {3, 61, 0, 130}};
  for (const KnownAnswer& vector : fipsVectors()) {
    for (const auto& cuts : feeds) {
      // The label shows only the first cut, so {55} and {55, 56, 63, 64, 65} read the same in a
      // failure message.
      SCOPED_TRACE(std::string(vector.name) + ", chunks of " +
                   (cuts.empty() ? std::string("all") : std::to_string(cuts[0])) + "..");
      EXPECT_EQ(toHex(digestInChunks(vector.message, cuts)), vector.digest);
    }
  }
}

TEST(Sha1, SplitOnceAroundTheBlockBoundaryMatchesWholeMessage) {
  // 134 bytes make two full blocks and 6 more, so the splits fall around the ends of both blocks
  // and leave data for the second update each time.
  const Bytes message = textBytes(std::string(130, 'x') + "tail");
  const std::string whole = toHex(sha1(message));
  for (uint32_t split : {55u, 56u, 63u, 64u, 65u, 127u, 128u, 129u}) {
    SCOPED_TRACE(split);
    Sha1Context context;
    sha1Init(&context);
    sha1Update(&context, message.data(), split);
    sha1Update(&context, message.data() + split, static_cast<uint32_t>(message.size() - split));
    unsigned char digest[kSha1DigestSize];
    sha1Final(digest, &context);
    EXPECT_EQ(toHex(digest, sizeof digest), whole);
  }
}

TEST(Sha1, LengthsAroundThePaddingBoundaryMatchCryptopp) {
  // 119 and 120 repeat the 55 and 56 cases one block later: 64 + 55 still pads within the second
  // block, 64 + 56 spills into a third.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    SCOPED_TRACE(length);
    Bytes message(length);
    for (size_t i = 0; i < length; ++i) {
      // The bytes wrap modulo 256 but never repeat within these lengths, as 7 is odd, so swapped
      // or misplaced bytes change the digest.
      message[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    EXPECT_EQ(toHex(engineSha1(message)), toHex(sha1(message)));
  }
}

TEST(Sha1, RandomMessagesUpTo300BytesMatchCryptopp) {
  // A fixed seed keeps the messages the same from run to run, so a failing length can be
  // reproduced.
  std::mt19937 generator(20261231);
  std::uniform_int_distribution<int> byte(0, 255);
  // Starts at 1 because digestInChunks would loop forever on a single cut of 0.
  std::uniform_int_distribution<int> chunkLength(1, 70);
  for (size_t length = 0; length <= 300; ++length) {
    SCOPED_TRACE(length);
    Bytes message(length);
    for (auto& b : message) {
      b = static_cast<unsigned char>(byte(generator));
    }
    const std::string expected = toHex(sha1(message));
    EXPECT_EQ(toHex(engineSha1(message)), expected);
    EXPECT_EQ(toHex(digestInChunks(message, {static_cast<uint32_t>(chunkLength(generator))})),
              expected);
  }
}

TEST(Sha1, FinalWipesTheContextSoReuseWithoutInitGivesAnotherDigest) {
  Sha1Context context;
  sha1Init(&context);
  const Bytes first = textBytes("first message");
  sha1Update(&context, first.data(), static_cast<uint32_t>(first.size()));
  unsigned char digest[kSha1DigestSize];
  sha1Final(digest, &context);

  EXPECT_EQ(context.count[0], 0u);
  EXPECT_EQ(context.count[1], 0u);
  for (unsigned char b : context.buffer) {
    ASSERT_EQ(b, 0);
  }

  const Bytes second = textBytes("abc");
  // No sha1Init comes first, on purpose: the chaining state is then not SHA-1's starting value,
  // and the result must differ from the known digest of "abc".
  sha1Update(&context, second.data(), static_cast<uint32_t>(second.size()));
  sha1Final(digest, &context);
  EXPECT_NE(toHex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, TransformOfOnePaddedBlockGivesTheDigestOfAbc) {
  // The padding is done by hand, since sha1Transform takes a raw block. The initializer sets the
  // remaining bytes to zero, and 0x80 is the marker bit after the message.
  unsigned char block[kSha1BlockSize] = {'a', 'b', 'c', 0x80};
  // The length is a big-endian 64-bit number in the last 8 bytes; 3 bytes * 8 = 24 fits in the
  // lowest one.
  block[63] = 24;  // bit length
  Sha1Context context;
  sha1Init(&context);
  sha1Transform(&context, block);
  EXPECT_EQ(context.state[0], 0xA9993E36u);
  EXPECT_EQ(context.state[4], 0x9CD0D89Du);
}

// Takes a by value, so the caller's block stays intact and can be used in several expected
// results.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Mgf1Sha1, BlocksAreSha1OfSeedAndBigEndianCounter) {
  const Bytes seed = {0x5e, 0x00, 0xff, 0x13, 0x37};
  const Bytes block0 = sha1(concat(seed, {0, 0, 0, 0}));
  const Bytes block1 = sha1(concat(seed, {0, 0, 0, 1}));
  const Bytes block2 = sha1(concat(seed, {0, 0, 0, 2}));

  struct Case {
    uint32_t length;
    Bytes expected;
  };
  // The lengths cover part of a block, one block, two blocks, and two blocks plus 5 bytes, where
  // the third digest must be cut short.
  const Case cases[] = {
      {1, Bytes(block0.begin(), block0.begin() + 1)},
      {20, block0},
      {40, concat(block0, block1)},
      {45, concat(concat(block0, block1), Bytes(block2.begin(), block2.begin() + 5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes output(c.length + 4, 0xAA);  // guard bytes after the output
    mgf1Sha1(output.data(), c.length, seed.data(), static_cast<uint32_t>(seed.size()));
    EXPECT_EQ(toHex(output.data(), c.length), toHex(c.expected));
    EXPECT_EQ(toHex(output.data() + c.length, 4), "aaaaaaaa");
  }
}

TEST(Mgf1Sha1, ZeroLengthWritesNothing) {
  unsigned char output[4] = {1, 2, 3, 4};
  const unsigned char seed[1] = {9};
  mgf1Sha1(output, 0, seed, 1);
  EXPECT_EQ(toHex(output, 4), "01020304");
}

TEST(Sha1Interleave, HalvesRunBackFromTheEndAndSkipLeadingZeros) {
  const unsigned char b0 = 0x11, b1 = 0x22, b2 = 0x33, b3 = 0x44;
  struct Case {
    const char* name;
    Bytes input;
    Bytes evenHalf;
    Bytes oddHalf;
  };
  // Leading zeros go first, then one more byte if the rest is odd in length; the halves take
  // alternate bytes from the end. {0, 5, 0, 7, 0} becomes 5, 0, 7, 0, read backwards as 0, 7, 0,
  // 5, giving {0, 0} and {7, 5}. One byte alone is dropped, so both halves are empty.
  const Case cases[] = {
      {"two zeros then four bytes", {0, 0, b0, b1, b2, b3}, {b3, b1}, {b2, b0}},
      {"three bytes drop the first", {b0, b1, b2}, {b2}, {b1}},
      {"five bytes", {0x01, b0, b1, b2, b3}, {b3, b1}, {b2, b0}},
      {"one byte", {b0}, {}, {}},
      {"zeros only", {0, 0, 0}, {}, {}},
      {"zero inside is kept", {0, 0x05, 0, 0x07, 0}, {0, 0}, {0x07, 0x05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes even = sha1(c.evenHalf);
    const Bytes odd = sha1(c.oddHalf);
    Bytes expected(40);
    // The two 20-byte digests alternate byte by byte: even[0], odd[0], even[1], and so on up to
    // odd[19] at index 39.
    for (size_t i = 0; i < 20; ++i) {
      expected[2 * i] = even[i];
      expected[2 * i + 1] = odd[i];
    }
    Bytes output(40);
    EXPECT_EQ(sha1Interleave(output.data(), c.input.data(), static_cast<uint32_t>(c.input.size())),
              output.data());
    EXPECT_EQ(toHex(output), toHex(expected));
  }
}

}  // namespace
