// Tests of the known groups and of the exchange's fast path through them: B, S, K and both
// proofs equal an independent computation by plain Crypto++ arithmetic on random inputs for
// every known group, the look-up finds exactly the known groups, and the registered table is
// bounded.
#include "srp/group_cache.h"

#include <gtest/gtest.h>

#include <cryptopp/nbtheory.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "module_groups.h"
#include "srp/groups.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp/sha1.h"
#include "test_support.h"

namespace {

using CryptoPP::Integer;
using srptest::Bytes;
using srptest::concat;
using srptest::sha1;

// Big-endian bytes of `value`. Length 0 asks for the shortest form; any other length pads with
// leading zeros, so 5 in 3 bytes becomes 00 00 05.
Bytes bytesOf(const Integer& value, size_t length = 0) {
  Bytes bytes(length != 0 ? length : value.MinEncodedSize());
  if (!bytes.empty()) {
    value.Encode(bytes.data(), bytes.size());
  }
  // Crypto++ encodes zero in one byte. The shortest form of zero is wanted as an empty string
  // here, while a requested length keeps its full run of zero bytes.
  if (value.IsZero() && length == 0) {
    bytes.clear();
  }
  return bytes;
}

// Copies the bytes, so the result stays usable after the counted string is released.
Bytes stringBytes(const CountedString* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s->data);
  return Bytes(p, p + s->length);
}

struct Group {
  std::string name;
  Bytes modulus;
  Bytes generator;
};

// Predefined rows come first, then the module's groups. The parameterized test below uses
// positions in this list, so position kPredefinedGroupCount + j is module group j.
std::vector<Group> knownGroups() {
  std::vector<Group> groups;
  for (int i = 0; i < kPredefinedGroupCount; ++i) {
    const PredefinedGroup* row = predefinedGroup(i);
    groups.push_back({"predefined row " + std::to_string(i),
                      Bytes(row->modulusBytes, row->modulusBytes + row->modulusLength),
                      Bytes(row->generatorBytes, row->generatorBytes + row->generatorLength)});
  }
  int index = 0;
  for (const srptest::ModuleGroupText& text : srptest::kModuleGroups) {
    groups.push_back({"module group " + std::to_string(index++), srptest::fromBase64(text.modulus),
                      Bytes{text.generator}});
  }
  return groups;
}

// Runs before every test of the fixture. Registering a group again returns 0 too, so repeated
// calls in one process pass.
void registerModuleGroups() {
  for (const srptest::ModuleGroupText& text : srptest::kModuleGroups) {
    const Bytes n = srptest::fromBase64(text.modulus);
    ASSERT_EQ(registerSrpGroup(n.data(), static_cast<int>(n.size()), &text.generator, 1), 0);
  }
}

// The secret bytes the engine draws, handed in by the test.
Bytes nextSecret;
void secretFromTest(unsigned char* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    // Wraps round if more bytes are asked for than the test supplied. `nextSecret` must not be
    // empty, or the remainder would divide by zero.
    buffer[i] = nextSecret[static_cast<size_t>(i) % nextSecret.size()];
  }
}

Bytes randomBytesOf(std::mt19937_64& random, size_t count) {
  Bytes bytes(count);
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(random());
  }
  return bytes;
}

// What a server must hand out, by plain Crypto++ arithmetic and SHA-1, following SRP-6a.
struct Expected {
  Bytes serverPublic;
  // When set, the premaster, key and proofs keep their empty defaults; only `serverPublic` has
  // been filled in.
  bool keyRefused = false;
  Integer premaster;
  Bytes key;
  // The short forms hash one public value and the key; the full client proof also binds the group,
  // the user name and the salt.
  Bytes shortClientProof, shortServerProof, clientProof, serverProof;
};

Expected expectedExchange(const Group& group, const std::string& user, const Bytes& salt,
                          const Bytes& verifier, const Bytes& secret, const Bytes& clientPublic) {
  Expected e;
  const Integer n(group.modulus.data(), group.modulus.size());
  const Integer g(group.generator.data(), group.generator.size());
  const Integer v(verifier.data(), verifier.size());
  const Integer b(secret.data(), secret.size());
  const Integer a(clientPublic.data(), clientPublic.size());
  const size_t nN = n.MinEncodedSize();
  // k = H(N | g), with g padded to N's length: for a 128-byte N and g = 2 that is 127 zero bytes
  // and then 02.
  const Bytes kHash = sha1(concat({bytesOf(n), bytesOf(g, nN)}));
  const Integer k(kHash.data(), kHash.size());
  const Integer publicB = (k * v + a_exp_b_mod_c(g, b, n)) % n;
  e.serverPublic = bytesOf(publicB);
  // Both public values are padded to N's length for u, although B is handed out in its shortest
  // form.
  const Bytes uHash = sha1(concat({bytesOf(a, nN), bytesOf(publicB, nN)}));
  const Integer u(uHash.data(), uHash.size());
  const Integer r = a_times_b_mod_c(a, a_exp_b_mod_c(v, u, n), n);
  // These three values of A * v^u give a premaster that hardly depends on b: 0 stays 0, 1 stays 1,
  // and N - 1 yields 1 or N - 1 by the parity of b. A = N lands on the first.
  if (r.IsZero() || r == Integer::One() || r + 1 == n) {
    e.keyRefused = true;
    return e;
  }
  e.premaster = a_exp_b_mod_c(r, b, n);
  const Bytes s = bytesOf(e.premaster);
  // The key is 40 bytes: two SHA-1 digests over the premaster followed by a four-byte counter, 0
  // and then 1. The premaster goes in without leading zeros, so a short one changes the hash
  // input's length.
  e.key = concat({sha1(concat({s, Bytes{0, 0, 0, 0}})), sha1(concat({s, Bytes{0, 0, 0, 1}}))});
  // H(N) xor H(g), over the bytes as they are sent; unlike in k above, g is not padded here.
  Bytes hashN = sha1(group.modulus);
  const Bytes hashG = sha1(group.generator);
  for (size_t i = 0; i < hashN.size(); ++i) {
    hashN[i] ^= hashG[i];
  }
  // A enters the proof exactly as the client sent it, neither padded nor reduced, so an A above N
  // is hashed in its original form.
  e.clientProof = sha1(concat(
      {hashN, sha1(Bytes(user.begin(), user.end())), salt, clientPublic, e.serverPublic, e.key}));
  e.serverProof = sha1(concat({clientPublic, e.clientProof, e.key}));
  e.shortClientProof = sha1(concat({e.serverPublic, e.key}));
  e.shortServerProof = sha1(concat({clientPublic, e.key}));
  return e;
}

class GroupCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initSrpLibraryOnce();
    registerModuleGroups();
    // From here on b is whatever `nextSecret` holds, so a test must fill it before it asks for the
    // server's public value.
    setSrpSecretSourceForTesting(secretFromTest);
  }
  void TearDown() override { setSrpSecretSourceForTesting(nullptr); }
};

// Runs `exchanges` exchanges on `group` with random b, v and A (of the modulus's length, a few
// shorter and a few above N) and compares everything the engine hands out.
void checkExchanges(const Group& group, int exchanges, uint64_t seed) {
  std::mt19937_64 random(seed);
  const std::string user = "alice";
  const Integer n(group.modulus.data(), group.modulus.size());
  int refused = 0;
  for (int i = 0; i < exchanges; ++i) {
    const Bytes salt = randomBytesOf(random, 16);
    nextSecret = randomBytesOf(random, 32);
    // The verifier is reduced below N. The temporary byte vector lives to the end of the full
    // expression, so its data stays valid while the Integer is built.
    const Integer v =
        Integer(randomBytesOf(random, group.modulus.size()).data(), group.modulus.size()) % n;
    const Bytes verifier = bytesOf(v);
    // One exchange in 16 sends an A three bytes shorter than N, which exercises the padding in u:
    // 125 bytes against a 128-byte modulus. The cases at 2 and 3 modulo 64 never coincide with it.
    Bytes clientPublic = randomBytesOf(random, group.modulus.size() - (i % 16 == 1 ? 3 : 0));
    if (i % 64 == 2) {
      clientPublic = bytesOf(n);  // A = N: refused
    } else if (i % 64 == 3) {
      // N + 1 is 1 modulo N, so the product becomes v^u.
      clientPublic = bytesOf(n + 1);  // above N, reduced in the product
      // N + 1 needs an extra byte only when every byte of N is FF; N - 1, which has N's length, is
      // sent instead.
      if (clientPublic.size() > group.modulus.size()) {
        clientPublic = bytesOf(n - 1);
      }
    }
    const Expected expected =
        expectedExchange(group, user, salt, verifier, nextSecret, clientPublic);

    SrpSession* session = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session, nullptr);
    setSrpUsername(session, user.c_str());
    ASSERT_EQ(setSrpParams(session, group.modulus.data(), static_cast<int>(group.modulus.size()),
                           group.generator.data(), static_cast<int>(group.generator.size()),
                           salt.data(), static_cast<int>(salt.size())),
              0);
    ASSERT_EQ(setSrpVerifier(session, verifier.data(), static_cast<int>(verifier.size())), 0);
    CountedString* publicB = nullptr;
    ASSERT_EQ(generateServerPublic(session, &publicB), 0);
    ASSERT_EQ(stringBytes(publicB), expected.serverPublic) << group.name << ", exchange " << i;
    CountedString* key = nullptr;
    const int keyResult = computeSessionKey(session, &key, clientPublic.data(),
                                            static_cast<int>(clientPublic.size()));
    if (expected.keyRefused) {
      ASSERT_EQ(keyResult, -1) << group.name << ", exchange " << i;
      ++refused;
    } else {
      ASSERT_EQ(keyResult, 0) << group.name << ", exchange " << i;
      // The premaster is compared before the key hashed from it, so a failure here points at the
      // arithmetic and a failure on the next line at the hashing.
      ASSERT_EQ(*session->premaster, expected.premaster) << group.name << ", exchange " << i;
      ASSERT_EQ(stringBytes(key), expected.key);
      // Even exchanges prove with the short form, odd ones with the full form. The client's proof
      // has to be verified first, because the server's proof is expected in the same form.
      const bool shortForm = i % 2 == 0;
      const Bytes& proof = shortForm ? expected.shortClientProof : expected.clientProof;
      ASSERT_EQ(verifyClientProof(session, proof.data(), static_cast<int>(proof.size())), 0);
      CountedString* m2 = nullptr;
      ASSERT_EQ(serverProof(session, &m2), 0);
      ASSERT_EQ(stringBytes(m2), shortForm ? expected.shortServerProof : expected.serverProof);
      releaseCountedString(m2);
    }
    releaseCountedString(publicB);
    releaseCountedString(key);
    freeSrpSession(session);
  }
  // Exchange 2 sends A = N, so with three or more exchanges at least one refusal must have been
  // counted.
  EXPECT_GT(refused, 0) << "the refused client values were not tried";
}

// Thousands of exchanges on the 1024-bit groups the module and RFC 5054 use, fewer on the
// larger groups, whose arithmetic costs up to 64 times as much.
int exchangesFor(const Group& group) {
  const size_t bits = group.modulus.size() * 8;
  // Even 70 exchanges reach the special client values twice: A = N at 2 and 66, A = N + 1 at 3 and
  // 67.
  return bits <= 1024 ? 2000 : bits <= 2048 ? 300 : bits <= 4096 ? 70 : 70;
}

TEST_F(GroupCacheTest, EveryKnownGroupIsFound) {
  for (const Group& group : knownGroups()) {
    SCOPED_TRACE(group.name);
    const Integer n(group.modulus.data(), group.modulus.size());
    const Integer g(group.generator.data(), group.generator.size());
    const KnownGroup* known = findKnownGroup(&n, &g);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->modulus, n);
    EXPECT_EQ(known->generator, g);
    // A second look-up must return the same object, not an equal copy.
    EXPECT_EQ(findKnownGroup(&n, &g), known) << "built once";
    // The multiplier is recomputed as H(N | g) with g padded to N's length, the same rule
    // `expectedExchange` uses for k.
    const Bytes k = sha1(concat({group.modulus, bytesOf(g, group.modulus.size())}));
    EXPECT_EQ(known->multiplier, Integer(k.data(), k.size()));
  }
}

TEST_F(GroupCacheTest, OtherGroupsAreNotKnown) {
  const PredefinedGroup* row = predefinedGroup(4);
  const Integer n(row->modulusBytes, static_cast<size_t>(row->modulusLength));
  const Integer g3(3);
  // N - 2 is still odd and has the same length, so it can only be turned away by its value.
  const Integer other = n - 2;
  const Integer two(2);
  EXPECT_EQ(findKnownGroup(&n, &g3), nullptr) << "known N, other g";
  EXPECT_EQ(findKnownGroup(&other, &two), nullptr) << "other N";
  EXPECT_EQ(findKnownGroup(nullptr, &two), nullptr);
  EXPECT_EQ(findKnownGroup(&n, nullptr), nullptr);
}

// A leading zero byte does not change the numbers, so such a group is the known one.
TEST_F(GroupCacheTest, GroupsAreKnownByValue) {
  const PredefinedGroup* row = predefinedGroup(4);
  const Bytes padded =
      concat({Bytes{0}, Bytes(row->modulusBytes, row->modulusBytes + row->modulusLength)});
  const Integer n(padded.data(), padded.size());
  const Integer g(2);
  EXPECT_NE(findKnownGroup(&n, &g), nullptr);
}

TEST_F(GroupCacheTest, FirstUseFromManyThreadsBuildsOneGroup) {
  // ctest runs each test in a process of its own, where row 6 (1280 bits) is first built here.
  const PredefinedGroup* row = predefinedGroup(6);
  const Integer n(row->modulusBytes, static_cast<size_t>(row->modulusLength));
  const Integer g(row->generatorBytes, static_cast<size_t>(row->generatorLength));
  constexpr int kThreads = 8;
  std::vector<const KnownGroup*> found(kThreads, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The threads spin until all have been started, so that their first look-ups overlap as far
      // as possible.
      while (!go.load()) {
        std::this_thread::yield();
      }
      // Each thread writes its own element of a vector that was sized beforehand, so the writes
      // need no lock. The main thread reads them after the joins.
      found[static_cast<size_t>(t)] = findKnownGroup(&n, &g);
    });
  }
  go.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  ASSERT_NE(found[0], nullptr);
  for (const KnownGroup* group : found) {
    EXPECT_EQ(group, found[0]);
  }
}

// Registers what the table must refuse and fills it; the number of checks that failed.
int fillRegisteredTable() {
  std::mt19937_64 random(7);
  int failures = 0;
  // An even modulus of full length: 127 bytes C5 and a final 02. The generator pointer is aimed at
  // that last byte, so g is 2.
  const Bytes even = concat({Bytes(127, 0xC5), Bytes{0x02}});
  failures += registerSrpGroup(even.data(), 128, even.data() + 127, 1) != -1;
  const Bytes small = {0x7F, 0xFF, 0xFF, 0xFF};  // below the smallest modulus accepted
  const unsigned char two = 2;
  failures += registerSrpGroup(small.data(), 4, &two, 1) != -1;
  // The module's five are registered by the fixture; the same again is accepted.
  const Bytes n0 = srptest::fromBase64(srptest::kModuleGroups[0].modulus);
  failures += registerSrpGroup(n0.data(), 128, &srptest::kModuleGroups[0].generator, 1) != 0;
  // So is a predefined group, without taking a place.
  const PredefinedGroup* row = predefinedGroup(4);
  failures += registerSrpGroup(row->modulusBytes, row->modulusLength, &two, 1) != 0;
  int accepted = 0;
  for (int i = 0; i < kMaxRegisteredGroups + 3; ++i) {
    Bytes odd = randomBytesOf(random, 64);
    // The top bit makes the modulus exactly 512 bits long and the low bit makes it odd. Random odd
    // numbers are mostly composite, yet they are expected to be accepted: registration is no
    // primality test.
    odd[0] |= 0x80;
    odd[63] |= 1;
    accepted += registerSrpGroup(odd.data(), 64, &two, 1) == 0;
  }
  // Five places are already taken by the module's groups. Had the repeated group or the predefined
  // row used a place as well, fewer than kMaxRegisteredGroups - 5 of these would fit.
  failures += accepted != kMaxRegisteredGroups - 5;
  return failures;
}

TEST_F(GroupCacheTest, RegistrationIsCheckedAndBounded) {
  // In a child process, so that filling the table leaves this process's table as it was.
  EXPECT_EXIT(std::exit(fillRegisteredTable()), ::testing::ExitedWithCode(0), "");
}

TEST_F(GroupCacheTest, Rfc5054GroupGivesTheKnownAnswers) {
  const PredefinedGroup* row = predefinedGroup(4);
  const Integer n(row->modulusBytes, static_cast<size_t>(row->modulusLength));
  const Integer g(2);
  ASSERT_NE(findKnownGroup(&n, &g), nullptr) << "the RFC 5054 group takes the fast path";
  namespace rfc = srptest::rfc5054;
  const Bytes modulus = srptest::fromHex(rfc::kModulusHex);
  const Bytes salt = srptest::fromHex(rfc::kSaltHex);
  const Bytes verifier = srptest::fromHex(rfc::kVerifierHex);
  const Bytes clientPublic = srptest::fromHex(rfc::kPublicAHex);
  // With b fixed to the RFC's value, B, u and the premaster become constants that can be compared
  // with the published ones.
  nextSecret = srptest::fromHex(rfc::kSecretBHex);
  SrpSession* session = newSrpSession(srp6aServerMethod());
  setSrpUsername(session, rfc::kUser);
  const unsigned char two = 2;
  setSrpParams(session, modulus.data(), static_cast<int>(modulus.size()), &two, 1, salt.data(),
               static_cast<int>(salt.size()));
  setSrpVerifier(session, verifier.data(), static_cast<int>(verifier.size()));
  CountedString* publicB = nullptr;
  ASSERT_EQ(generateServerPublic(session, &publicB), 0);
  EXPECT_EQ(stringBytes(publicB), srptest::fromHex(rfc::kPublicBHex));
  // No key is asked for here: a null output is accepted, and the results are read from the session
  // instead.
  ASSERT_EQ(computeSessionKey(session, nullptr, clientPublic.data(),
                              static_cast<int>(clientPublic.size())),
            0);
  EXPECT_EQ(bytesOf(*session->scrambler), srptest::fromHex(rfc::kUHex));
  EXPECT_EQ(bytesOf(*session->premaster), srptest::fromHex(rfc::kPremasterHex));
  releaseCountedString(publicB);
  freeSrpSession(session);
}

class KnownGroupExchangeTest : public GroupCacheTest, public ::testing::WithParamInterface<int> {};

TEST_P(KnownGroupExchangeTest, FastPathEqualsPlainArithmetic) {
  // The list is built anew for each instance, and the parameter is the position in it.
  const Group group = knownGroups()[static_cast<size_t>(GetParam())];
  const Integer n(group.modulus.data(), group.modulus.size());
  const Integer g(group.generator.data(), group.generator.size());
  ASSERT_NE(findKnownGroup(&n, &g), nullptr);
  checkExchanges(group, exchangesFor(group), 1000 + static_cast<uint64_t>(GetParam()));
}

// The 5 stands for the module's groups at the end of `knownGroups`. It has to change together with
// kModuleGroups, as does the 5 in `fillRegisteredTable`.
INSTANTIATE_TEST_SUITE_P(AllKnownGroups, KnownGroupExchangeTest,
                         ::testing::Range(0, kPredefinedGroupCount + 5));

}  // namespace
