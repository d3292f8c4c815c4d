// The module's base64 codec: its size rules, what the decoder accepts and refuses, and round
// trips against Crypto++'s encoders.
#include "base64.h"

#include <cryptopp/algparam.h>
#include <cryptopp/argnames.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes sequence(int first, int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    bytes.push_back(static_cast<unsigned char>(first + i));
  }
  return bytes;
}

std::string encode(const Bytes& bytes) {
  char* text = encodeBase64(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_NE(text, nullptr);
  std::string result = text ? text : "";
  releaseBase64Buffer(text);
  return result;
}

// Decodes through decodeBase64; the result, and the bytes when there are any.
int32_t decode(const std::string& text, bool urlSafe, Bytes* bytes) {
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  int32_t count = -7;
  int32_t result =
      decodeBase64(text.data(), static_cast<int32_t>(text.size()), urlSafe, &buffer, &count);
  if (result > 0) {
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(count, result);
    bytes->assign(buffer, buffer + count);
  } else {
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count, 0);
    bytes->clear();
  }
  releaseBase64Buffer(buffer);
  return result;
}

struct CodecCase {
  const char* what;
  std::string text;
  bool urlSafe;
  int32_t decoded;  // decodeBase64's result
  Bytes bytes;      // the decoded bytes
  bool encodes;     // encodeBase64(bytes) gives the text back
};

TEST(Base64Test, EdgeCases) {
  const std::string key56 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw==";
  const CodecCase cases[] = {
      {"40-byte session key: 56 characters ending in ==", key56, false, 40, sequence(0, 40), true},
      {"16-byte salt: 24 characters ending in ==", "8PHy8/T19vf4+fr7/P3+/w==", false, 16,
       sequence(0xf0, 16), true},
      {"three bytes, no padding", "QUJD", false, 3, {'A', 'B', 'C'}, true},
      {"= only in the fourth place: two bytes", "QUI=", false, 2, {'A', 'B'}, true},
      {"== : one byte", "QQ==", false, 1, {'A'}, true},
      {"empty text", "", false, -1, {}, false},
      {"padding stripped (length 3)", "QUI", false, -1, {}, false},
      {"padding stripped (length 2)", "QQ", false, -1, {}, false},
      {"length 5", "QUJDQ", false, -1, {}, false},
      {"= third, not fourth, in the last group", "QU=D", false, -1, {}, false},
      {"= third, not fourth, in an inner group", "QU=DQUJD", false, -1, {}, false},
      {"= first", "=QUJ", false, -1, {}, false},
      {"= second", "Q=QJ", false, -1, {}, false},
      {"four =", "====", false, -1, {}, false},
      {"eight =", "========", false, -1, {}, false},
      {"line break at the end", "QUJD\n", false, -1, {}, false},
      {"line break inside", "QUJ\nQUJD", false, -1, {}, false},
      {"CR LF inside", "QU\r\nQUJD", false, -1, {}, false},
      {"space inside", "QU JQUJD", false, -1, {}, false},
      {"leading space", " QUJ", false, -1, {}, false},
      {"byte above 127", "QUJ\xc3", false, -1, {}, false},
      {"NUL inside", std::string("QU\0D", 4), false, -1, {}, false},
      {"URL-safe - and _ with the option", "-_-_", true, 3, {0xfb, 0xff, 0xbf}, false},
      {"URL-safe - and _ without the option", "-_-_", false, -1, {}, false},
      {"+ and / without the option", "+/+/", false, 3, {0xfb, 0xff, 0xbf}, true},
      {"+ and / with the option", "+/+/", true, 3, {0xfb, 0xff, 0xbf}, false},
      {"padded group before the last: shorter result",
       "QQ==QUJD",
       false,
       4,
       {'A', 'A', 'B', 'C'},
       false},
      {"bits left over by padding are not checked", "QR==", false, 1, {'A'}, false},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    EXPECT_EQ(decode(c.text, c.urlSafe, &bytes), c.decoded);
    EXPECT_EQ(bytes, c.bytes);
    if (c.decoded > 0) {
      Bytes into(c.bytes.size() + 3, 0xee);
      EXPECT_EQ(
          decodeBase64Into(c.text.data(), c.text.data() + c.text.size(), into.data(), c.urlSafe),
          c.decoded);
      EXPECT_EQ(Bytes(into.begin(), into.begin() + c.decoded), c.bytes);
    }
    if (c.encodes) {
      EXPECT_EQ(encode(c.bytes), c.text);
      EXPECT_EQ(encodedLength(static_cast<int32_t>(c.bytes.size())),
                static_cast<int32_t>(c.text.size()));
    }
  }
}

TEST(Base64Test, SizeRules) {
  struct {
    int32_t n;
    int32_t encoded;
  } const lengths[] = {{0, 0},
                       {1, 4},
                       {2, 4},
                       {3, 4},
                       {4, 8},
                       {16, 24},
                       {40, 56},
                       {128, 172},
                       {-1, -1},
                       {INT32_MIN, -1},
                       {1610612733, 2147483644},
                       {1610612734, -1},
                       {INT32_MAX, -1}};
  for (const auto& l : lengths) {
    SCOPED_TRACE(l.n);
    EXPECT_EQ(encodedLength(l.n), l.encoded);
  }
  EXPECT_EQ(encode({}), "");
  EXPECT_EQ(encodeBase64(nullptr, -1), nullptr);

  struct {
    const char* text;
    int32_t length;
  } const decoded[] = {{"QUJD", 3}, {"QUI=", 2},     {"QQ==", 1}, {"QU=D", -1},
                       {"====", 1}, {"QUJDQUJD", 6}, {"", -1},    {"QUJ", -1}};
  for (const auto& d : decoded) {
    SCOPED_TRACE(d.text);
    EXPECT_EQ(decodedLength(d.text, static_cast<int32_t>(std::strlen(d.text))), d.length);
  }
}

TEST(Base64Test, DigitsAndValues) {
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned v = 0; v < 64; ++v) {
    EXPECT_EQ(base64Digit(v), static_cast<unsigned char>(alphabet[v]));
    EXPECT_EQ(base64Value(alphabet[v], false), v);
    EXPECT_EQ(base64Value(alphabet[v], true), v);
  }
  EXPECT_EQ(base64Digit(64), 255);
  EXPECT_EQ(base64Digit(1000), 255);
  for (int c = 0; c < 256; ++c) {
    if (std::strchr(alphabet, c) == nullptr || c == 0) {
      SCOPED_TRACE(c);
      unsigned char urlValue = c == '-' ? 62 : c == '_' ? 63 : 255;
      EXPECT_EQ(base64Value(static_cast<char>(c), false), 255);
      EXPECT_EQ(base64Value(static_cast<char>(c), true), urlValue);
    }
  }
}

// A standard encoding by Crypto++, without line breaks.
std::string cryptoppBase64(const Bytes& bytes, bool url) {
  std::string text;
  CryptoPP::StringSink* sink = new CryptoPP::StringSink(text);
  if (url) {
    CryptoPP::Base64URLEncoder encoder(sink);
    encoder.IsolatedInitialize(CryptoPP::MakeParameters(CryptoPP::Name::Pad(), true)(
        CryptoPP::Name::InsertLineBreaks(), false));
    encoder.Put(bytes.data(), bytes.size());
    encoder.MessageEnd();
  } else {
    CryptoPP::Base64Encoder encoder(sink, false);
    encoder.Put(bytes.data(), bytes.size());
    encoder.MessageEnd();
  }
  return text;
}

TEST(Base64Test, RoundTripsAgreeWithCryptopp) {
  CryptoPP::AutoSeededRandomPool rng;
  for (int length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    rng.GenerateBlock(bytes.data(), bytes.size());
    const std::string standard = cryptoppBase64(bytes, false);
    const std::string url = cryptoppBase64(bytes, true);
    EXPECT_EQ(encode(bytes), standard);
    Bytes back;
    EXPECT_EQ(decode(standard, false, &back), length == 0 ? -1 : length);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(decode(standard, true, &back), length == 0 ? -1 : length);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(decode(url, true, &back), length == 0 ? -1 : length);
    EXPECT_EQ(back, bytes);
    if (url.find_first_of("-_") != std::string::npos) {
      EXPECT_EQ(decode(url, false, &back), -1);
    }
  }
}

// Counts the codec's allocations and can refuse them.
struct AllocationProbe {
  static inline size_t lastSize = 0;
  static inline bool refuse = false;
  static void* alloc(size_t size) {
    lastSize = size;
    return refuse ? nullptr : std::malloc(size);
  }
  static void release(void* block) { std::free(block); }
};

class Base64AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Base64Allocator probe{AllocationProbe::alloc, AllocationProbe::release};
    setBase64Allocator(&probe);
    AllocationProbe::refuse = false;
  }
  void TearDown() override { setBase64Allocator(nullptr); }
};

TEST_F(Base64AllocatorTest, BuffersHaveTheirExactSizes) {
  unsigned char* buffer = nullptr;
  int32_t count = 0;
  EXPECT_EQ(decodeBase64("QUI=", 4, false, &buffer, &count), 2);
  EXPECT_EQ(AllocationProbe::lastSize, 2u);
  releaseBase64Buffer(buffer);

  const unsigned char key[40] = {};
  char* text = encodeBase64(key, 40);
  EXPECT_EQ(AllocationProbe::lastSize, 57u);
  releaseBase64Buffer(text);
}

TEST_F(Base64AllocatorTest, NoMemoryGivesNull) {
  AllocationProbe::refuse = true;
  const unsigned char bytes[3] = {1, 2, 3};
  EXPECT_EQ(encodeBase64(bytes, 3), nullptr);
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  int32_t count = 5;
  EXPECT_EQ(decodeBase64("QUJD", 4, false, &buffer, &count), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
