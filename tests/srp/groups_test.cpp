// Tests of the predefined groups, the group configuration file, the prime tests and the group
// generators.
#include "srp/groups.h"

#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "srp/bignum.h"
#include "srp/session.h"
#include "test_support.h"

namespace {

using namespace srpfiles_test;
using CryptoPP::Integer;

struct ExpectedRow {
  int bits;
  int generator;
  // Null where the row is expected to have no name.
  const char* name;
  // Upper-case digits without a prefix, since it is compared as text with what `toHex` returns.
  const char* modulusHex;
};

// The published primes (RFC 2409, RFC 5054, RFC 3526) and the rows made with the safe-prime
// search, in table order.
const ExpectedRow kRows[] = {
    {512, 2, nullptr,
     "ACB486479BCEEA8F96A7D955F325310581FB96522F577A84FCE89C61C298BBFBEE5C6FFA0CCEE762378441D3"
     "928B0B5A5919A854F5F6C2BA22F2453CDE0146BB"},
    {640, 2, nullptr,
     "84F509FFC522C2AB6F6519CD6546927E5C8762DC7F6D1F5F4E304CD4CACCEC47A89C7FC2F94AD45563E17682"
     "9A388947DFD8F3243B03211362AE3D26A47FB89889D2CC3FF452F4FB8157DE4B46E979C3"},
    {768, 2, nullptr,
     "CF13B4F231BB709207D5787D3EBB6589783583C8DA7D67E4362110A31CB57917F7210AAE53A8201C9416D594"
     "98C8AED72AF4CC189D81D7BDBFFEBAD835E5F3F65A75DFE2A19A2E7F5843F2C53B8F69EDCCD69035259167A1"
     "E6D7E4F6BCED7963"},
    {768, 7, "oakley prime 1",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
     "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A63A3620"
     "FFFFFFFFFFFFFFFF"},
    {1024, 2, nullptr,
     "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813"
     "D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885"
     "C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3"},
    {1024, 5, "oakley prime 2",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
     "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
     "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF"},
    {1280, 2, nullptr,
     "8E171045B041DE93C601F0807D51E3A428F565F8C4E76DDAF40FC70CE7584020C3A8FDCA9ADAE75985D2834E"
     "3A73178AD8FEF644D795E8462D575F9A2E2B29F8115340E3156CCF3A8F6F67A18CBD29C9BD599B19D58D498E"
     "FDDC69CC80704782FD2CB258C39B48F17969FA3E923E4A859DA2FEC78D50E215221EE4B489E00109BD749C9B"
     "46158C9E946909340A9E989F7FE943042F0B3E360BBA00A7E5A5AD9B"},
    {1536, 2, nullptr,
     "9DEF3CAFB939277AB1F12A8617A47BBBDBA51DF499AC4C80BEEEA9614B19CC4D5F4F5F556E27CBDE51C6A94B"
     "E4607A291558903BA0D0F84380B655BB9A22E8DCDF028A7CEC67F0D08134B1C8B97989149B609E0BE3BAB63D"
     "47548381DBC5B1FC764E3F4B53DD9DA1158BFD3E2B9C8CF56EDF019539349627DB2FD53D24B7C48665772E43"
     "7D6C7F8CE442734AF7CCB7AE837C264AE3A9BEB87F8A2FE9B8B5292E5A021FFF5E91479E8CE7A28C2442C6F3"
     "15180F93499A234DCF76E3FED135F9BB"},
    {2048, 2, nullptr,
     "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E075"
     "7767A13DD52312AB4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE8"
     "2918A9962F0B93B855F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A"
     "23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748544523B524B0D57D5EA77A2775D2ECFA"
     "032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8"
     "E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73"},
    {3072, 5, "3072-bit MODP prime",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
     "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
     "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA4836"
     "1C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804"
     "F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6"
     "955817183995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64"
     "ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7ABF5AE8CDB0933D71E8C94E04A25619DCEE3D226"
     "1AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
     "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF"},
    {4096, 5, "4096-bit MODP prime",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
     "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
     "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA4836"
     "1C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804"
     "F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6"
     "955817183995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64"
     "ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7ABF5AE8CDB0933D71E8C94E04A25619DCEE3D226"
     "1AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
     "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D788719A10BDBA5B2699C32718"
     "6AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D"
     "99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA993B4EA98"
     "8D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF"},
    {6144, 5, "6144-bit MODP prime",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
     "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
     "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA4836"
     "1C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804"
     "F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6"
     "955817183995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64"
     "ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7ABF5AE8CDB0933D71E8C94E04A25619DCEE3D226"
     "1AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
     "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D788719A10BDBA5B2699C32718"
     "6AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D"
     "99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA993B4EA98"
     "8D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026C1D4DCB2602646DEC9751E763DBA37BD"
     "F8FF9406AD9E530EE5DB382F413001AEB06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBA"
     "CED4BB1BDB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92ECF032EA15D1721D03"
     "F482D7CE6E74FEF6D55E702F46980C82B5A84031900B1C9E59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7"
     "FF585AC54BD407B22B4154AACC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76"
     "F550AA3D8A1FBFF0EB19CCB1A313D55CDA56C9EC2EF29632387FE8D76E3C0468043E8F663F4860EE12BF2D5B"
     "0B7474D6E694F91E6DCC4024FFFFFFFFFFFFFFFF"},
    {8192, 19, "8192-bit MODP prime",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
     "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
     "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA4836"
     "1C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804"
     "F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6"
     "955817183995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64"
     "ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7ABF5AE8CDB0933D71E8C94E04A25619DCEE3D226"
     "1AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
     "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D788719A10BDBA5B2699C32718"
     "6AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D"
     "99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA993B4EA98"
     "8D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026C1D4DCB2602646DEC9751E763DBA37BD"
     "F8FF9406AD9E530EE5DB382F413001AEB06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBA"
     "CED4BB1BDB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92ECF032EA15D1721D03"
     "F482D7CE6E74FEF6D55E702F46980C82B5A84031900B1C9E59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7"
     "FF585AC54BD407B22B4154AACC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76"
     "F550AA3D8A1FBFF0EB19CCB1A313D55CDA56C9EC2EF29632387FE8D76E3C0468043E8F663F4860EE12BF2D5B"
     "0B7474D6E694F91E6DBE115974A3926F12FEE5E438777CB6A932DF8CD8BEC4D073B931BA3BC832B68D9DD300"
     "741FA7BF8AFC47ED2576F6936BA424663AAB639C5AE4F5683423B4742BF1C978238F16CBE39D652DE3FDB8BE"
     "FC848AD922222E04A4037C0713EB57A81A23F0C73473FC646CEA306B4BCBC8862F8385DDFA9D4B7FA2C087E8"
     "79683303ED5BDD3A062B3CF5B3A278A66D2A13F83F44F82DDF310EE074AB6A364597E899A0255DC164F31CC5"
     "0846851DF9AB48195DED7EA1B1D510BD7EE74D73FAF36BC31ECFA268359046F4EB879F924009438B481C6CD7"
     "889A002ED5EE382BC9190DA6FC026E479558E4475677E9AA9E3050E2765694DFC81F56E880B96E7160C980DD"
     "98EDD3DFFFFFFFFFFFFFFFFF"},
};

Integer integerOf(const unsigned char* bytes, int length) {
  return Integer(bytes, static_cast<size_t>(length));
}

// Takes over a number the library allocated, so that it is deleted even when an assertion leaves
// the test early.
std::unique_ptr<Integer> owned(Integer* number) {
  return std::unique_ptr<Integer>(number);
}

std::unique_ptr<Integer> fromWord(uint32_t value) {
  return owned(bigFromWord(value));
}

// Rebuilds a Crypto++ value through its shortest big-endian bytes, so the number under test is
// made by the library's own `bigFromBytes`.
std::unique_ptr<Integer> fromInteger(const Integer& value) {
  std::vector<unsigned char> bytes(value.MinEncodedSize());
  value.Encode(bytes.data(), bytes.size());
  return owned(bigFromBytes(bytes.data(), static_cast<int>(bytes.size())));
}

// Lets a unique_ptr close the reader at the end of a test. A unique_ptr does not call its deleter
// on null, so a failed open needs no special care.
struct GroupReaderDeleter {
  void operator()(GroupFileReader* reader) const { closeGroupFile(reader); }
};
using GroupReaderPtr = std::unique_ptr<GroupFileReader, GroupReaderDeleter>;

class GroupFileTest : public FilesTest {
 protected:
  // Each call rewrites the same file, so a test should be done with one reader before it makes the
  // next.
  GroupReaderPtr readerOf(const std::string& content) {
    writeFile(dir_.file("groups.conf"), content);
    return GroupReaderPtr(openGroupFile(dir_.file("groups.conf").c_str()));
  }
};

// An owned copy of an entry. The reader hands out a pointer to storage of its own, so an entry has
// to be copied before the next one is read.
struct ParsedGroup {
  int index;
  std::string modulusHex;
  std::string generatorHex;
};

// Reads from the current position to the end, so a caller that has already read or searched must
// rewind first to get everything.
std::vector<ParsedGroup> readAll(GroupFileReader* reader) {
  std::vector<ParsedGroup> entries;
  while (const GroupFileEntry* entry = nextGroupFileEntry(reader)) {
    entries.push_back({entry->index, toHex(entry->modulusBytes, entry->modulusLength),
                       toHex(entry->generatorBytes, entry->generatorLength)});
  }
  return entries;
}

// --- Predefined groups -----------------------------------------------------------------------

TEST(PredefinedGroupTest, TableHasThirteenRows) {
  EXPECT_EQ(predefinedGroupCount(), 13);
  // The expected table needs the same length, because the row tests use one index for both tables.
  EXPECT_EQ(sizeof kRows / sizeof kRows[0], 13u);
}

// One instance per row, so that the primality tests of the large rows run side by side.
class PredefinedRowTest : public ::testing::TestWithParam<int> {};

TEST_P(PredefinedRowTest, RowIsItsPublishedOrGeneratedSafePrimeGroup) {
  const int i = GetParam();
  const ExpectedRow& expected = kRows[i];
  const PredefinedGroup* group = predefinedGroup(i);
  ASSERT_NE(group, nullptr);
  // The text holds 6 bits per digit, rounded up: 512 bits take (512 + 5) / 6 = 86 digits and 8192
  // bits take 1366.
  EXPECT_EQ(std::strlen(group->modulusText), static_cast<size_t>((expected.bits + 5) / 6));
  // One digit is enough even for the largest generator, 19, which is written J.
  EXPECT_EQ(std::strlen(group->generatorText), 1u);
  if (expected.name == nullptr) {
    EXPECT_EQ(group->name, nullptr);
  } else {
    ASSERT_NE(group->name, nullptr);
    EXPECT_STREQ(group->name, expected.name);
  }
  EXPECT_EQ(group->modulusLength, expected.bits / 8);
  // The decoded bytes are compared as text with the expected prime, so a single wrong digit in the
  // library's table shows up here.
  EXPECT_EQ(toHex(group->modulusBytes, group->modulusLength), expected.modulusHex);
  ASSERT_EQ(group->generatorLength, 1);
  EXPECT_EQ(group->generatorBytes[0], expected.generator);

  const Integer n = integerOf(group->modulusBytes, group->modulusLength);
  const Integer g = integerOf(group->generatorBytes, group->generatorLength);
  // N is a safe prime when N and this q are both prime; the two primality checks below cover one
  // each.
  const Integer q = (n - 1) / 2;
  EXPECT_EQ(n.BitCount(), static_cast<unsigned>(expected.bits));
  EXPECT_TRUE(CryptoPP::IsPrime(n));
  EXPECT_TRUE(CryptoPP::IsPrime(q));
  // In a safe-prime group, g^2 != 1 and g^q = N - 1 make g of order 2q = N - 1.
  EXPECT_NE(a_exp_b_mod_c(g, 2, n), Integer::One());
  // By Euler's criterion the q-th power is 1 for a square and N - 1 for a non-square, so this also
  // shows that g is not a square modulo N.
  EXPECT_EQ(a_exp_b_mod_c(g, q, n), n - 1);
}

INSTANTIATE_TEST_SUITE_P(AllRows, PredefinedRowTest, ::testing::Range(0, kPredefinedGroupCount));

TEST(PredefinedGroupTest, IndexOutsideTheTableGivesNull) {
  // 13 is the first index past the last row, 12.
  EXPECT_EQ(predefinedGroup(13), nullptr);
  EXPECT_EQ(predefinedGroup(-1), nullptr);
}

TEST(PredefinedGroupTest, RowIsDecodedOnceAndStaysDecoded) {
  PredefinedGroup* first = predefinedGroup(9);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->decoded, 0);
  // Row 9 is the 3072-bit prime, and 3072 / 8 = 384.
  EXPECT_EQ(first->modulusLength, 384);
  ASSERT_EQ(first->generatorLength, 1);
  EXPECT_EQ(first->generatorBytes[0], 0x05);
  const unsigned char* bytes = first->modulusBytes;
  PredefinedGroup* again = predefinedGroup(9);
  EXPECT_EQ(again, first);
  // The same address shows that the second call kept the first decoding; equal bytes alone would
  // not.
  EXPECT_EQ(again->modulusBytes, bytes);
  // The byte pointer looks into the row's counted string and is no separate copy, so it is valid
  // only as long as that string's buffer.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(again->modulusString->data), bytes);
}

TEST(PredefinedGroupTest, FirstUseFromManyThreadsDecodesEachRowOnce) {
  // ctest runs each test in a process of its own, where no row is decoded before this.
  constexpr int kThreads = 8;
  // One list per thread, sized before the threads start, so no two threads touch the same list.
  std::vector<std::vector<const unsigned char*>> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds every thread until all exist, so that they meet at row 0 while it is still
      // undecoded.
      while (!go.load()) {
        std::this_thread::yield();
      }
      for (int i = 0; i < kPredefinedGroupCount; ++i) {
        const PredefinedGroup* row = predefinedGroup(i);
        // Records null instead of stopping, since an assertion inside a thread would only leave
        // the lambda; the comparison after the joins catches it.
        seen[static_cast<size_t>(t)].push_back(row != nullptr ? row->modulusBytes : nullptr);
        // The known-group check decodes the rows too: it runs on every exchange.
        if (row != nullptr) {
          checkKnownGroup(row->modulusBytes, row->modulusLength, row->generatorBytes,
                          row->generatorLength);
        }
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int i = 0; i < kPredefinedGroupCount; ++i) {
    SCOPED_TRACE(i);
    // Read after all threads have ended, this is the address that must have been seen throughout.
    // A second decoding that replaced the buffer would leave some thread with another one.
    const PredefinedGroup* row = predefinedGroup(i);
    ASSERT_NE(row, nullptr);
    for (const auto& pointers : seen) {
      EXPECT_EQ(pointers[static_cast<size_t>(i)], row->modulusBytes);
    }
  }
}

TEST(CheckKnownGroupTest, MatchesEveryRowByteForByteOnly) {
  for (int i = 0; i < predefinedGroupCount(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const PredefinedGroup* group = predefinedGroup(i);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(checkKnownGroup(group->modulusBytes, group->modulusLength, group->generatorBytes,
                              group->generatorLength),
              0);
    // The session argument may be null for this verifier, as the bytes alone decide.
    EXPECT_EQ(builtinParamVerify(nullptr, group->modulusBytes, group->modulusLength,
                                 group->generatorBytes, group->generatorLength),
              0);

    // A leading zero leaves the number unchanged, but the comparison is by bytes, so the group is
    // refused. `findKnownGroup` differs here: it goes by value.
    Bytes padded(1, 0);
    padded.insert(padded.end(), group->modulusBytes, group->modulusBytes + group->modulusLength);
    EXPECT_EQ(checkKnownGroup(padded.data(), static_cast<int>(padded.size()), group->generatorBytes,
                              group->generatorLength),
              -1);
    const unsigned char paddedGenerator[2] = {0, group->generatorBytes[0]};
    EXPECT_EQ(checkKnownGroup(group->modulusBytes, group->modulusLength, paddedGenerator, 2), -1);
    Bytes changed(group->modulusBytes, group->modulusBytes + group->modulusLength);
    // Flipping bit 1 keeps the length and the odd last byte, so nothing but the content can give
    // the change away.
    changed.back() ^= 2;
    EXPECT_EQ(checkKnownGroup(changed.data(), static_cast<int>(changed.size()),
                              group->generatorBytes, group->generatorLength),
              -1);
    // 3 is no row's generator; the table uses 2, 5, 7 and 19.
    const unsigned char otherGenerator = 3;
    EXPECT_EQ(checkKnownGroup(group->modulusBytes, group->modulusLength, &otherGenerator, 1), -1);
  }
}

// --- Group configuration file ----------------------------------------------------------------

TEST_F(GroupFileTest, LinesParseOrAreSkipped) {
  // A line is index:modulus:generator, with numbers in base 64 using the digits 0-9, A-Z, a-z, '.'
  // and '/'. So 3/ is 3 * 64 + 63 = 255 = FF, and G00 is 16 * 4096 = 65536 = 010000.
  struct Case {
    const char* label;
    std::string content;
    std::vector<ParsedGroup> expected;
  };
  // In the 20-digit case the first 15 characters are thirteen zeros and 42, so the index is 42 and
  // the remaining 12345 is dropped. Skipped lines do not end the read: valid lines after them are
  // still returned.
  const Case cases[] = {
      {"index 0 skipped, leading zeros read", "0:3/:2\n007:3/:2\n", {{7, "FF", "02"}}},
      {"modulus of value zero skipped", "5:0:2\n6:G00:5\n", {{6, "010000", "05"}}},
      {"CRLF line ends", "3:3/:2\r\n4:3/:3\r\n", {{3, "FF", "02"}, {4, "FF", "03"}}},
      {"last line without a line feed", "3:3/:2\n4:G00:7", {{3, "FF", "02"}, {4, "010000", "07"}}},
      {"empty lines skipped", "\n\r\n3:3/:2\n\n", {{3, "FF", "02"}}},
      {"text after a third colon ignored", "3:3/:2:whatever:else\n", {{3, "FF", "02"}}},
      {"index of 20 digits keeps 15", "00000000000004212345:3/:2\n", {{42, "FF", "02"}}},
      {"negative, empty and text index skipped",
       "-1:3/:2\n:3/:2\nab:3/:2\n8:3/:2\n",
       {{8, "FF", "02"}}},
      {"empty or missing fields skipped", "3::2\n3:3/:\n3:3/\n3\n9:3/:2\n", {{9, "FF", "02"}}},
      {"generator of value zero skipped", "3:3/:00\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GroupReaderPtr reader = readerOf(c.content);
    ASSERT_NE(reader, nullptr);
    const std::vector<ParsedGroup> got = readAll(reader.get());
    // The sizes have to agree before the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].index, c.expected[i].index);
      EXPECT_EQ(got[i].modulusHex, c.expected[i].modulusHex);
      EXPECT_EQ(got[i].generatorHex, c.expected[i].generatorHex);
    }
    // A reader at its end keeps returning null when it is asked again.
    EXPECT_EQ(nextGroupFileEntry(reader.get()), nullptr);
  }
}

TEST_F(GroupFileTest, LongModulusFieldIsReadWhole) {
  const PredefinedGroup* group = predefinedGroup(12);
  ASSERT_NE(group, nullptr);
  // The modulus field alone has 1366 digits, which a short fixed line buffer would cut. J is the
  // digit for 19, the row's generator.
  GroupReaderPtr reader = readerOf(std::string("12:") + group->modulusText + ":J\n");
  ASSERT_NE(reader, nullptr);
  const GroupFileEntry* entry = nextGroupFileEntry(reader.get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->index, 12);
  ASSERT_EQ(entry->modulusLength, 1024);
  EXPECT_EQ(std::memcmp(entry->modulusBytes, group->modulusBytes, 1024), 0);
  EXPECT_EQ(entry->generatorBytes[0], 19);
}

TEST_F(GroupFileTest, FindStopsAtAnEmptyLineThatNextReadsPast) {
  GroupReaderPtr reader = readerOf("1:3/:2\n\n7:G00:5\n");
  ASSERT_NE(reader, nullptr);
  // Index 7 is in the file, but a search gives up at the empty line before it.
  EXPECT_EQ(findGroupFileEntry(reader.get(), 7), nullptr);
  // The failed search does not have to be rewound: a search begins at the top by itself.
  const GroupFileEntry* first = findGroupFileEntry(reader.get(), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->index, 1);
  // The sequential read does need the rewind, because a search moves the same file position.
  rewindGroupFile(reader.get());
  const std::vector<ParsedGroup> all = readAll(reader.get());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].index, 7);
}

TEST_F(GroupFileTest, FindReadsLineEndsLikeTheSequentialRead) {
  struct Case {
    const char* label;
    std::string content;
    int index;
    bool found;
    const char* modulusHex;
    const char* generatorHex;
  };
  // The last two cases share one line. Its index is cut to 15 digits, so it is found as 42 and not
  // as 4212345, the number its full text would give.
  const Case cases[] = {
      {"CRLF line", "1:3/:2\r\n2:G00:5\r\n3:3/:7", 2, true, "010000", "05"},
      {"last line without a line feed", "1:3/:2\r\n2:G00:5\r\n3:3/:7", 3, true, "FF", "07"},
      {"index absent", "1:3/:2\r\n2:G00:5\r\n3:3/:7", 4, false, "", ""},
      {"empty CRLF line ends the search", "1:3/:2\r\n\r\n5:3/:2\n", 5, false, "", ""},
      {"index of 20 digits keeps 15", "00000000000004212345:3/:2\n", 42, true, "FF", "02"},
      {"digits beyond the 15th ignored", "00000000000004212345:3/:2\n", 4212345, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GroupReaderPtr reader = readerOf(c.content);
    ASSERT_NE(reader, nullptr);
    const GroupFileEntry* entry = findGroupFileEntry(reader.get(), c.index);
    // An absent index is complete with the null check; there is no entry whose fields could be
    // compared.
    if (!c.found) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->index, c.index);
    EXPECT_EQ(toHex(entry->modulusBytes, entry->modulusLength), c.modulusHex);
    EXPECT_EQ(toHex(entry->generatorBytes, entry->generatorLength), c.generatorHex);
  }
}

TEST_F(GroupFileTest, FindSkipsMalformedLinesOfTheIndexAndMissingIndexes) {
  // Three lines carry index 7. The first has no modulus and is passed over, the second is
  // returned, and the third is not reached, because the first well-formed match wins.
  GroupReaderPtr reader = readerOf("7::2\n2:3/:2\n7:G00:5\n7:3/:3\n");
  ASSERT_NE(reader, nullptr);
  const GroupFileEntry* entry = findGroupFileEntry(reader.get(), 7);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->index, 7);
  EXPECT_EQ(toHex(entry->modulusBytes, entry->modulusLength), "010000");
  EXPECT_EQ(toHex(entry->generatorBytes, entry->generatorLength), "05");
  EXPECT_EQ(findGroupFileEntry(reader.get(), 3), nullptr);
  // The search starts from the top every time.
  ASSERT_NE(findGroupFileEntry(reader.get(), 2), nullptr);
  ASSERT_NE(findGroupFileEntry(reader.get(), 7), nullptr);
}

TEST_F(GroupFileTest, LastEntryIsTheLastWellFormedLine) {
  // The malformed lines after the last good one leave nothing of theirs in the result.
  GroupReaderPtr reader = readerOf("1:3/:2\n2:G00:5\n3:3/:\n4::\n");
  ASSERT_NE(reader, nullptr);
  const GroupFileEntry* last = lastGroupFileEntry(reader.get());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->index, 2);
  EXPECT_EQ(toHex(last->modulusBytes, last->modulusLength), "010000");

  // The only line with content has index 0, which does not count as an entry, so there is no last
  // one. This rewrites the file of the first reader, which is no longer used.
  GroupReaderPtr empty = readerOf("0:3/:2\n\n");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(lastGroupFileEntry(empty.get()), nullptr);
}

TEST_F(GroupFileTest, ClearedEntryPointsAtTheReadersStrings) {
  GroupReaderPtr reader = readerOf("4:3/:2\n");
  ASSERT_NE(reader, nullptr);
  // Reading a line first fills the entry, so that the zeros checked below come from the clearing.
  ASSERT_NE(nextGroupFileEntry(reader.get()), nullptr);
  const GroupFileEntry* entry = clearGroupFileEntry(reader.get());
  // Clearing returns the reader's own entry, so pointers obtained earlier from the same reader now
  // see the cleared values too.
  EXPECT_EQ(entry, &reader->entry);
  EXPECT_EQ(entry->index, 0);
  EXPECT_EQ(entry->modulusLength, 0);
  EXPECT_EQ(entry->generatorLength, 0);
  // Clearing sets the lengths to zero but leaves the pointers aimed at the reader's strings, not
  // at null.
  EXPECT_EQ(entry->modulusBytes, reinterpret_cast<unsigned char*>(reader->modulus->data));
  EXPECT_EQ(entry->generatorBytes, reinterpret_cast<unsigned char*>(reader->generator->data));
}

TEST_F(GroupFileTest, WrittenLinesReadBackEqual) {
  unsigned char ff = 0xFF;
  unsigned char two = 0x02;
  // The fields in order are index, modulus length and bytes, generator length and bytes. The entry
  // only points at the two local bytes, which must outlive it.
  GroupFileEntry small = {3, 1, &ff, 1, &two};
  FILE* out = std::fopen(dir_.file("written.conf").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(writeGroupFileEntry(&small, out), 0);
  std::vector<GroupFileEntry> rows;
  for (int i = 0; i < predefinedGroupCount(); ++i) {
    const PredefinedGroup* group = predefinedGroup(i);
    ASSERT_NE(group, nullptr);
    // The index is the row number plus one, because a line with index 0 would be skipped when read
    // back. The entries borrow the rows' decoded bytes.
    rows.push_back({i + 1, group->modulusLength, group->modulusBytes, group->generatorLength,
                    group->generatorBytes});
    EXPECT_EQ(writeGroupFileEntry(&rows.back(), out), 0);
  }
  // The file is closed before it is read, so that buffered lines have reached it.
  std::fclose(out);
  const std::string content = readFile(dir_.file("written.conf"));
  // FF must be written as 3/ again, and a row's modulus must come out as its original text,
  // without added leading zeros.
  const std::string firstLines =
      std::string("3:3/:2\n1:") + predefinedGroup(0)->modulusText + ":2\n";
  EXPECT_EQ(content.substr(0, firstLines.size()), firstLines);

  GroupReaderPtr reader(openGroupFile(dir_.file("written.conf").c_str()));
  ASSERT_NE(reader, nullptr);
  const GroupFileEntry* first = nextGroupFileEntry(reader.get());
  ASSERT_NE(first, nullptr);
  // The comparison ignores the index, so the loop below checks the indexes separately.
  EXPECT_EQ(compareGroupFileEntries(first, &small), 0);
  for (const GroupFileEntry& row : rows) {
    SCOPED_TRACE("row " + std::to_string(row.index - 1));
    const GroupFileEntry* entry = nextGroupFileEntry(reader.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->index, row.index);
    EXPECT_EQ(compareGroupFileEntries(entry, &row), 0);
  }
}

TEST(GroupEntryCompareTest, OrdersByLengthsThenBytes) {
  unsigned char a[2] = {1, 2};
  unsigned char b[2] = {1, 3};
  unsigned char g2 = 2;
  unsigned char g5 = 5;
  // The same number as `g5` but one byte longer. Its first byte, 0, is below 2, so an order by
  // bytes would put it first, while the order by length puts it last.
  unsigned char g05[2] = {0, 5};
  const GroupFileEntry base = {1, 2, a, 1, &g2};
  const GroupFileEntry shorter = {1, 1, a, 1, &g2};
  const GroupFileEntry otherIndex = {9, 2, a, 1, &g2};
  const GroupFileEntry longerGenerator = {1, 2, a, 2, g05};
  const GroupFileEntry biggerModulus = {1, 2, b, 1, &g2};
  const GroupFileEntry biggerGenerator = {1, 2, a, 1, &g5};
  // Entries that differ only in their index count as equal.
  EXPECT_EQ(compareGroupFileEntries(&base, &otherIndex), 0);
  // A difference in length gives exactly 1 or -1, with the modulus lengths looked at before any
  // bytes.
  EXPECT_EQ(compareGroupFileEntries(&base, &shorter), 1);
  EXPECT_EQ(compareGroupFileEntries(&base, &longerGenerator), -1);
  // When the lengths agree, the bytes decide and only the sign of the result is promised.
  EXPECT_LT(compareGroupFileEntries(&base, &biggerModulus), 0);
  EXPECT_GT(compareGroupFileEntries(&biggerModulus, &base), 0);
  EXPECT_LT(compareGroupFileEntries(&base, &biggerGenerator), 0);
}

// --- The system reader -----------------------------------------------------------------------

TEST(SystemGroupFileTest, ProductionFileIsEtcTpasswdConf) {
  EXPECT_STREQ(kSystemGroupFile, "/etc/tpasswd.conf");
  // A null path selects the production file again. No test here opens that file; only its name is
  // checked.
  setSystemGroupFilePath(nullptr);
  EXPECT_STREQ(systemGroupFilePath(), "/etc/tpasswd.conf");
}

// Points the system reader at a path inside the test's directory. The file itself is not created,
// so each test starts with it missing.
class SystemGroupFileSeamTest : public GroupFileTest {
 protected:
  void SetUp() override {
    GroupFileTest::SetUp();
    path_ = dir_.file("tpasswd.conf");
    // The path is kept in a member, so the characters handed over stay valid until `TearDown`
    // resets the setting.
    setSystemGroupFilePath(path_.c_str());
  }
  void TearDown() override {
    // The setting goes back first, while `path_` and the base fixture are still in place.
    setSystemGroupFilePath(nullptr);
    GroupFileTest::TearDown();
  }
  std::string path_;
};

TEST_F(SystemGroupFileSeamTest, MissingFileFailsAndALaterCallTriesAgain) {
  EXPECT_EQ(openSystemGroupFile(), -1);
  EXPECT_EQ(nextSystemGroupEntry(), nullptr);
  EXPECT_EQ(findSystemGroupEntry(1), nullptr);
  rewindSystemGroupFile();  // nothing to rewind, nothing happens
  // A null path or stream means the system file, which does not exist yet, so both opens fail.
  EXPECT_EQ(openGroupFile(nullptr), nullptr);
  EXPECT_EQ(openGroupFileStream(nullptr), nullptr);

  writeFile(path_, "1:3/:2\n2:G00:5\n");
  // The failed attempt is not remembered, so the file written since is opened. Opening once more
  // while it is open also reports success.
  EXPECT_EQ(openSystemGroupFile(), 0);
  EXPECT_EQ(openSystemGroupFile(), 0);
  const GroupFileEntry* second = findSystemGroupEntry(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(toHex(second->generatorBytes, second->generatorLength), "05");
  // The search left the position behind entry 2, the last line, so a sequential read finds nothing
  // until the rewind.
  EXPECT_EQ(nextSystemGroupEntry(), nullptr);
  rewindSystemGroupFile();
  const GroupFileEntry* first = nextSystemGroupEntry();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->index, 1);
  closeSystemGroupFile();
  // Closing a second time has nothing to do and must be harmless.
  closeSystemGroupFile();
}

TEST_F(SystemGroupFileSeamTest, NullPathOpensTheSystemFileAndClosesIt) {
  writeFile(path_, "3:3/:2\n");
  GroupReaderPtr byPath(openGroupFile(nullptr));
  ASSERT_NE(byPath, nullptr);
  // The reader opened this stream itself, so it also has to close it. A stream handed in by the
  // caller, as in the test below, is left open.
  EXPECT_EQ(byPath->closeOnRelease, 1);
  GroupReaderPtr byStream(openGroupFileStream(nullptr));
  ASSERT_NE(byStream, nullptr);
  EXPECT_EQ(byStream->closeOnRelease, 1);
  const GroupFileEntry* entry = nextGroupFileEntry(byStream.get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->index, 3);
}

TEST_F(GroupFileTest, ReaderOnAGivenStreamLeavesItOpen) {
  FILE* stream = openContent(dir_, "given.conf", "3:3/:2\n");
  ASSERT_NE(stream, nullptr);
  GroupFileReader* reader = openGroupFileStream(stream);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->closeOnRelease, 0);
  ASSERT_NE(nextGroupFileEntry(reader), nullptr);
  // Releases the reader only; the stream still belongs to the test, which reads from it and closes
  // it afterwards.
  closeGroupFile(reader);
  rewind(stream);
  EXPECT_EQ(std::fgetc(stream), '3');
  std::fclose(stream);
}

// --- Primes ----------------------------------------------------------------------------------

TEST(PrimeTest, SmallPrimeFactorFindsTheFirstOddPrimeUpTo251) {
  const struct {
    uint32_t value;
    // A result of 1 means that no odd prime up to 251 divides the value. Hence 2 and 1024 give 1,
    // a small prime gives itself, and 253 = 11 * 23 gives its smaller factor.
    int factor;
  } cases[] = {{7, 7},    {9, 3}, {15, 3}, {253, 11}, {251, 251},
               {257, 1},  {1, 1}, {2, 1},  {1024, 1}, {65521u * 251u, 251},
               {66049, 1}};  // 66049 = 257^2
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto x = fromWord(c.value);
    EXPECT_EQ(smallPrimeFactor(x.get()), c.factor);
  }
}

TEST(PrimeTest, ProbablePrimeCountsSmallPrimesAndPseudoprimesAsComposite) {
  const struct {
    uint32_t value;
    // Expected result: 1 for probably prime, 0 for composite. Primes up to 251 give 0, since the
    // trial division finds each of them as its own factor; 257 is the first prime that passes.
    int prime;
  } cases[] = {{7, 0},
               {251, 0},
               {257, 1},
               {263, 1},
               {65537, 1},
               {1, 0},
               {4, 0},
               {66049, 0},
               // 2^x mod x = 2 for this composite without a factor up to 251.
               {164737, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto x = fromWord(c.value);
    EXPECT_EQ(isProbablePrime(x.get()), c.prime);
  }
  auto mersenne = fromInteger(Integer::Power2(127) - 1);
  EXPECT_EQ(isProbablePrime(mersenne.get()), 1);
  // A product of two large primes. Neither has a factor up to 251, so trial division lets it
  // through and the power test has to reject it.
  auto composite = fromInteger((Integer::Power2(127) - 1) * (Integer::Power2(61) - 1));
  EXPECT_EQ(isProbablePrime(composite.get()), 0);
}

class PrimeSearchTest : public FilesTest {
 protected:
  // The generators work in a reader's strings; the reader's file is not read.
  std::string emptyFile() {
    writeFile(dir_.file("empty.conf"), "");
    return dir_.file("empty.conf");
  }
};

TEST_F(PrimeSearchTest, SophieGermainPrimeLiesInTheRange) {
  // The range is half open: 2^62 is allowed and 2^63 is not, so each q has exactly 63 bits.
  const Integer low = Integer::Power2(62);
  const Integer high = Integer::Power2(63);
  auto lower = fromInteger(low);
  auto upper = fromInteger(high);
  for (int run = 0; run < 3; ++run) {
    auto result = fromWord(0);
    ASSERT_EQ(findSophieGermainPrime(result.get(), lower.get(), upper.get()), 0);
    const Integer& q = *result;
    EXPECT_GE(q, low);
    EXPECT_LT(q, high);
    EXPECT_TRUE(CryptoPP::IsPrime(q));
    EXPECT_TRUE(CryptoPP::IsPrime(2 * q + 1));
    // A large q must not be divisible by 2, 3 or 5, and neither may 2q + 1. The first rule leaves
    // 1, 7, 11, 13, 17, 19, 23 and 29 modulo 30. The second excludes q = 1 mod 3 (1, 7, 13, 19)
    // and q = 2 mod 5 (7, 17), which leaves 11, 23 and 29.
    const long residue = q.Modulo(30);
    EXPECT_TRUE(residue == 11 || residue == 23 || residue == 29) << residue;
  }
}

TEST_F(PrimeSearchTest, ExhaustedRangeEndsTheProcess) {
  // The forked child exits from inside the search; the parent's fixture cleans up.
  ::testing::FLAGS_gtest_death_test_style = "fast";
  // Every odd number of [24, 26) has a small factor; the other ranges are empty.
  const struct {
    uint32_t lower;
    uint32_t upper;
  } ranges[] = {{24, 26}, {30, 30}, {40, 30}};
  // In [24, 26) the one odd number is 25 = 5 * 5.
  for (const auto& range : ranges) {
    SCOPED_TRACE(std::to_string(range.lower) + " to " + std::to_string(range.upper));
    auto lower = fromWord(range.lower);
    auto upper = fromWord(range.upper);
    auto result = fromWord(0);
    // The search does not return an error when it runs out of candidates: it prints the message
    // and ends the process with status 1. A caller therefore has to pass a range that contains
    // such a prime.
    EXPECT_EXIT(findSophieGermainPrime(result.get(), lower.get(), upper.get()),
                ::testing::ExitedWithCode(1), "Prime generation failed!");
  }
}

TEST_F(PrimeSearchTest, SafePrimeGroupHasTheSmallestGenerator) {
  GroupReaderPtr reader(openGroupFile(emptyFile().c_str()));
  ASSERT_NE(reader, nullptr);
  for (int bits : {64, 160, 256}) {
    SCOPED_TRACE(bits);
    // The result is the reader's own entry and is overwritten by the next round, so everything
    // needed from it is converted within this round.
    const GroupFileEntry* entry = generateSafePrimeGroup(reader.get(), bits);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &reader->entry);
    EXPECT_EQ(entry->index, 1);
    const Integer n = integerOf(entry->modulusBytes, entry->modulusLength);
    const Integer g = integerOf(entry->generatorBytes, entry->generatorLength);
    const Integer q = (n - 1) / 2;
    EXPECT_EQ(n.BitCount(), static_cast<unsigned>(bits));
    EXPECT_EQ(entry->modulusLength, bits / 8);
    EXPECT_EQ(entry->generatorLength, 1);
    EXPECT_TRUE(CryptoPP::IsPrime(n));
    EXPECT_TRUE(CryptoPP::IsPrime(q));
    // N - 1 and not 1, so g generates the whole group of order N - 1 and not just the half of
    // order q.
    EXPECT_EQ(a_exp_b_mod_c(g, q, n), n - 1);
    // Each smaller candidate must have q-th power 1, so its order divides q and it is no full
    // generator. That makes g the smallest possible.
    for (Integer smaller = 2; smaller < g; ++smaller) {
      EXPECT_EQ(a_exp_b_mod_c(smaller, q, n), Integer::One());
    }
  }
}

TEST_F(PrimeSearchTest, TwoPrimeGroupHasACompositeModulusOfTheSize) {
  GroupReaderPtr reader(openGroupFile(emptyFile().c_str()));
  ASSERT_NE(reader, nullptr);
  // 127 is neither even nor a multiple of 8, so the requested length must be met to the bit and
  // not rounded to bytes.
  for (int bits : {64, 127, 256}) {
    SCOPED_TRACE(bits);
    const GroupFileEntry* entry = generateTwoPrimeGroup(reader.get(), bits);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->index, 1);
    const Integer n = integerOf(entry->modulusBytes, entry->modulusLength);
    const Integer g = integerOf(entry->generatorBytes, entry->generatorLength);
    EXPECT_EQ(n.BitCount(), static_cast<unsigned>(bits));
    // Here the modulus is meant to be composite. Together with the odd check below this excludes a
    // prime and a modulus with the factor 2.
    EXPECT_FALSE(CryptoPP::IsPrime(n));
    EXPECT_TRUE(n.IsOdd());
    EXPECT_GE(g, Integer(2));
    // The group's order is not known to the test, so it checks only that g is neither 1 nor
    // another square root of 1.
    EXPECT_NE(a_exp_b_mod_c(g, 2, n), Integer::One());
  }
}

// --- Parameter checks ------------------------------------------------------------------------

struct ParamCase {
  const char* label;
  Integer n;
  Integer g;
  // 0 when the parameters must be accepted, -1 when they must be refused.
  int expected;
};

TEST(DefaultParamVerifyTest, AcceptsSafePrimeGroupsWithAFullGenerator) {
  const Integer safePrime =
      integerOf(predefinedGroup(0)->modulusBytes, predefinedGroup(0)->modulusLength);
  const Integer half = (safePrime - 1) / 2;
  // The smallest generators above 2 of order N - 1 and of order q.
  Integer full = 3;
  // Modulo a safe prime half of the nonzero values are non-squares, so the loop ends after a few
  // steps. It starts above 2, because 2 is already the row's own generator.
  while (a_exp_b_mod_c(full, half, safePrime) != safePrime - 1) {
    ++full;
  }
  Integer ofOrderQ = 3;
  // Ends at 4 at the latest: 4^q = 2^(2q) = 2^(N - 1) = 1 by Fermat's theorem.
  while (a_exp_b_mod_c(ofOrderQ, half, safePrime) != Integer::One()) {
    ++ofOrderQ;
  }
  // 2^127 - 1 is prime but (N - 1) / 2 = 2^126 - 1 is not.
  const Integer mersenne = Integer::Power2(127) - 1;
  // The first case is settled by comparing bytes with the known rows; the second has the same N
  // but another g, so it must pass the arithmetic checks. Among the refused generators, 4 is a
  // square and has order q, N - 1 has order 2, and N is 0 modulo N.
  const ParamCase cases[] = {
      {"known row with its generator", safePrime, 2, 0},
      {"same prime, another full generator", safePrime, full, 0},
      {"generator of order q", safePrime, ofOrderQ, -1},
      {"square of a generator", safePrime, 4, -1},
      {"generator N - 1", safePrime, safePrime - 1, -1},
      {"generator N", safePrime, safePrime, -1},
      {"generator above N", safePrime, safePrime + 2, -1},
      {"prime N with composite half", mersenne, 3, -1},
      {"composite N", safePrime * 3, 2, -1},
      {"safe prime 23 with generator 5", 23, 5, -1},  // 23 is a small prime: composite here
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.label);
    SrpSession session{};
    auto n = fromInteger(c.n);
    auto g = fromInteger(c.g);
    // The session only borrows the numbers. `n` and `g` keep ownership and free them at the end of
    // the round.
    session.modulus = n.get();
    session.generator = g.get();
    // The check gets each number twice, in the session and as bytes, so the bytes are made from
    // the same values.
    std::vector<unsigned char> nBytes(c.n.MinEncodedSize());
    c.n.Encode(nBytes.data(), nBytes.size());
    std::vector<unsigned char> gBytes(c.g.MinEncodedSize());
    c.g.Encode(gBytes.data(), gBytes.size());
    EXPECT_EQ(defaultParamVerify(&session, nBytes.data(), static_cast<int>(nBytes.size()),
                                 gBytes.data(), static_cast<int>(gBytes.size())),
              c.expected);
  }
}

TEST(DefaultParamVerifyTest, KnownGroupIsAcceptedWithoutAPrimalityTest) {
  // The session holds a composite modulus: only the byte comparison can accept.
  SrpSession session{};
  // 15 = 3 * 5, so an acceptance that relied on the session's numbers would fail.
  auto n = fromWord(15);
  auto g = fromWord(2);
  session.modulus = n.get();
  session.generator = g.get();
  for (int i = 0; i < predefinedGroupCount(); ++i) {
    SCOPED_TRACE(i);
    const PredefinedGroup* group = predefinedGroup(i);
    EXPECT_EQ(defaultParamVerify(&session, group->modulusBytes, group->modulusLength,
                                 group->generatorBytes, group->generatorLength),
              0);
  }
}

TEST_F(PrimeSearchTest, GeneratedSafePrimeGroupPassesTheDefaultCheck) {
  GroupReaderPtr reader(openGroupFile(emptyFile().c_str()));
  ASSERT_NE(reader, nullptr);
  // The table has no 192-bit row, so this group can pass only through the primality and generator
  // checks.
  const GroupFileEntry* entry = generateSafePrimeGroup(reader.get(), 192);
  ASSERT_NE(entry, nullptr);
  SrpSession session{};
  // The session gets numbers of its own, built from the entry's bytes; the entry still belongs to
  // the reader.
  auto n = owned(bigFromBytes(entry->modulusBytes, entry->modulusLength));
  auto g = owned(bigFromBytes(entry->generatorBytes, entry->generatorLength));
  session.modulus = n.get();
  session.generator = g.get();
  EXPECT_EQ(defaultParamVerify(&session, entry->modulusBytes, entry->modulusLength,
                               entry->generatorBytes, entry->generatorLength),
            0);
  // Confirms that the acceptance above did not come from the byte comparison.
  EXPECT_EQ(checkKnownGroup(entry->modulusBytes, entry->modulusLength, entry->generatorBytes,
                            entry->generatorLength),
            -1);
}

TEST_F(GroupFileTest, IndexBeyond32BitsIsAMalformedLine) {
  // 4294967297 is 2^32 + 1: cut to 32 bits it would read as index 1.
  GroupReaderPtr reader =
      readerOf("4294967297:3/:2\n2147483648:3/:3\n99999999999999:3/:5\n2147483647:G00:7\n1:1:2\n");
  ASSERT_NE(reader, nullptr);
  const std::vector<ParsedGroup> got = readAll(reader.get());
  // Three of the five lines overflow and are skipped, which leaves the largest index and the real
  // line for 1.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].index, 2147483647);
  EXPECT_EQ(got[0].modulusHex, "010000");
  EXPECT_EQ(got[1].index, 1);
  EXPECT_EQ(got[1].modulusHex, "01");
  // The search for index 1 passes over the overflowing line to the real one.
  const GroupFileEntry* one = findGroupFileEntry(reader.get(), 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(toHex(one->modulusBytes, one->modulusLength), "01");
  const GroupFileEntry* top = findGroupFileEntry(reader.get(), 2147483647);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(toHex(top->modulusBytes, top->modulusLength), "010000");

  // With the overflowing line alone, nothing may be found: not under 1, its low 32 bits, and not
  // under 0 either.
  GroupReaderPtr only = readerOf("4294967297:3/:2\n");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(findGroupFileEntry(only.get(), 1), nullptr);
  EXPECT_EQ(findGroupFileEntry(only.get(), 0), nullptr);
  EXPECT_EQ(nextGroupFileEntry(only.get()), nullptr);
}

}  // namespace
