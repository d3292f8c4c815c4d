// The login page's SRP-6a script (examples/docs/srp-login.js), run in headless Chromium from a
// page that zerira-host serves: its arithmetic against the known answers of RFC 5054 and the
// project's C++ client, and its group table against the module's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/scratch_directory.h"
#include "examples/test_support.h"
#include "host_client.h"
#include "srp/rfc5054_vectors.h"
#include "srp_client.h"
#include "srp_groups.h"

namespace {

using examples_test::AttributeOf;

// RFC 5054, Appendix B: SHA-1, the 1024-bit group of its Appendix A.
namespace rfc5054 = srptest::rfc5054;

// Lets a published hex constant match the page's lower-case digits whatever its own case. The
// lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads two digits per byte and keeps leading zero bytes, so "00ff" gives 00 and ff. The bound i +
// 1 drops an unpaired last digit: "abc" gives only ab. A pair that does not start like a number
// makes std::stoi throw.
srpclient::Bytes FromHex(const std::string& hex) {
  srpclient::Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Gives exactly two lower-case digits per byte, so 0x0a becomes "0a" and leading zeros survive;
// the result is compared with the page's attributes as text.
std::string ToHex(const srpclient::Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The page of the test, served with a copy of the script by a host without modules.
class SrpLoginScriptTest : public ::testing::Test {
 protected:
  // The skip comes before anything is created. A skip or a failed assertion here also keeps the
  // test body from running.
  void SetUp() override {
    chromium_ = examples_test::FindChromium();
    if (chromium_.empty()) {
      GTEST_SKIP() << "Chromium is not installed (Debian package chromium; or set "
                      "ZERIRA_CHROMIUM): the login page's script cannot be run";
    }
    ASSERT_TRUE(scratch_.ok());
    std::string docs = scratch_ / "docs";
    ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
    ASSERT_TRUE(examples_test::CopyExampleFile("docs/srp-login.js", docs + "/srp-login.js"));
    ASSERT_TRUE(examples_test::WriteFile(
        docs + "/vectors.html",
        examples_test::ReadFile(std::string(ZERIRA_TEST_PAGES_DIR) + "/vectors.html")));
    // Port 0 leaves the choice of a free port to the system, so the address is taken from
    // baseUrl() once the host has started.
    ASSERT_TRUE(host_.start(
        scratch_, "Listen 127.0.0.1:0\nDocuments " + docs + "\nErrorLog stderr level=2\n", 2))
        << host_.stderrText();
  }

  // The page's #outcome element after it ran on these values.
  std::string Run(const std::string& n, const std::string& g, const std::string& b,
                  const std::string& extra = "") {
    // Nothing is escaped here: hex digits need no escaping, and `extra` must arrive already
    // encoded and start with '&'.
    std::string query = "?N=" + n + "&g=" + g + "&I=" + rfc5054::kUser +
                        "&P=" + rfc5054::kPassword + "&s=" + rfc5054::kSaltHex + "&B=" + b +
                        "&a=" + rfc5054::kSecretAHex + extra;
    // Each load gets a new profile name. DumpDom appends to "<profile>.out", so a reused name
    // would put the earlier DOM first, and AttributeOf would read that one.
    examples_test::ChromiumResult page =
        examples_test::DumpDom(chromium_, host_.baseUrl() + "/vectors.html" + query,
                               scratch_ / ("profile" + std::to_string(++runs_)));
    EXPECT_TRUE(page.finished) << page.log;
    return page.dom;
  }

  std::string chromium_;
  // Declared before host_, so it is destroyed after it: the documents are deleted only once the
  // host object is gone.
  zerira_test::ScratchDirectory scratch_{"srp-login-script"};
  zerira_test::HostProcess host_;
  int runs_ = 0;
};

TEST_F(SrpLoginScriptTest, ComputesTheRfc5054KnownAnswersAndTheProofsOfTheCppClient) {
  std::string dom = Run(rfc5054::kModulusHex, rfc5054::kGeneratorHex, rfc5054::kPublicBHex);
  ASSERT_EQ(AttributeOf(dom, "outcome", "data-state"), "computed") << dom;

  const struct {
    const char* name;
    const char* expected;
  } kCases[] = {{"data-k", rfc5054::kMultiplierHex}, {"data-x", rfc5054::kXHex},
                {"data-v", rfc5054::kVerifierHex},   {"data-a", rfc5054::kPublicAHex},
                {"data-u", rfc5054::kUHex},          {"data-s", rfc5054::kPremasterHex}};
  // The attribute names differ from the query's: data-s holds the premaster secret, not the salt
  // s, and data-a the public A, not the secret a.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AttributeOf(dom, "outcome", c.name), Lower(c.expected));
  }

  // K, M1 and M2 as the project's C++ client (on Crypto++) computes them from the same values.
  srpclient::Group group{srpclient::toInteger(FromHex(rfc5054::kModulusHex)),
                         srpclient::toInteger(FromHex(rfc5054::kGeneratorHex))};
  CryptoPP::Integer A = srpclient::toInteger(FromHex(rfc5054::kPublicAHex));
  CryptoPP::Integer B = srpclient::toInteger(FromHex(rfc5054::kPublicBHex));
  // Derived from the published premaster secret, not from the page's value, so the expected proofs
  // stay independent of the script.
  srpclient::Bytes key =
      srpclient::sessionKey(srpclient::toInteger(FromHex(rfc5054::kPremasterHex)));
  srpclient::Bytes m1 =
      srpclient::clientProof(group, rfc5054::kUser, FromHex(rfc5054::kSaltHex), A, B, key);
  srpclient::Bytes m2 = srpclient::serverProof(A, m1, key);
  // Checked first because AttributeOf returns an empty string for a missing attribute, which an
  // empty key would match.
  ASSERT_EQ(key.size(), 40u);
  EXPECT_EQ(AttributeOf(dom, "outcome", "data-key"), ToHex(key));
  EXPECT_EQ(AttributeOf(dom, "outcome", "data-m1"), ToHex(m1));
  EXPECT_EQ(AttributeOf(dom, "outcome", "data-m2"), ToHex(m2));
}

TEST_F(SrpLoginScriptTest, CarriesTheModulesFiveGroups) {
  std::string dom = Run(rfc5054::kModulusHex, rfc5054::kGeneratorHex, rfc5054::kPublicBHex);
  ASSERT_EQ(AttributeOf(dom, "outcome", "data-state"), "computed") << dom;
  // The texts are compared as they stand, without Lower, so a difference in digit case or leading
  // zeros fails too.
  for (int i = 0; i < kSrpGroupCount; ++i) {
    SCOPED_TRACE("group " + std::to_string(i));
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-group" + std::to_string(i)),
              kSrpGroupTexts[i].modulus);
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-generator" + std::to_string(i)),
              kSrpGroupTexts[i].generator);
  }
}

// All three values are 0 modulo N. 2N catches a check that only compares B with 0 and N instead of
// reducing it.
TEST_F(SrpLoginScriptTest, AbandonsTheExchangeWhenBIsAMultipleOfN) {
  const struct {
    const char* name;
    std::string b;
  } kCases[] = {{"B = N", rfc5054::kModulusHex}, {"B = 0", "00"}, {"B = 2N", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string b = c.b;
    // An empty b marks the case whose value is computed here; for the 1024-bit N, 2N needs 1025
    // bits.
    if (b.empty()) {
      CryptoPP::Integer twice = srpclient::toInteger(FromHex(rfc5054::kModulusHex)) * 2;
      b = ToHex(srpclient::minimalBytes(twice));
    }
    std::string dom = Run(rfc5054::kModulusHex, rfc5054::kGeneratorHex, b);
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-state"), "failed") << dom;
    // The message ties the failure to the check of B; another error would also leave the state
    // "failed".
    EXPECT_NE(examples_test::TextOf(dom, "outcome").find("invalid B"), std::string::npos) << dom;
  }
}

// Accepted values come back as the four fields joined by spaces, refused ones as "null". The
// refusals cover an index of 5 or 12, missing, empty, repeated or reordered fields, a space after
// a comma, and two headers joined by ", ".
TEST_F(SrpLoginScriptTest, ParsesTheAuthParamsHeaderStrictly) {
  const struct {
    const char* value;
    const char* parsed;
  } kCases[] = {
      {"N=3,s=QUJD,B=QUI=,ss=ZmY0Mg==", "3 QUJD QUI= ZmY0Mg=="},
      {"N=0,s=QQ==,B=QUJD,ss=a+b/c=", "0 QQ== QUJD a+b/c="},
      {"N=5,s=QQ==,B=QUJD,ss=x", "null"},
      {"N=12,s=QQ==,B=QUJD,ss=x", "null"},
      {"N=,s=QQ==,B=QUJD,ss=x", "null"},
      {"N=1,s=QQ==,B=QUJD", "null"},
      {"N=1,s=QQ==,B=QUJD,ss=", "null"},
      {"N=1,B=QUJD,s=QQ==,ss=x", "null"},
      {"N=1, s=QQ==,B=QUJD,ss=x", "null"},
      {"N=1,s=QQ==,B=,ss=x", "null"},
      {"N=1,s=QQ==,B=QUJD,ss=x,ss=y", "null"},
      {"N=1,s=QQ==,B=QUJD,ss=x, N=2,s=QQ==,B=QUJD,ss=y", "null"},
      {"N=1,s=QQ==,s=QUJD,B=QUJD,ss=x", "null"},
      {"", "null"},
  };
  std::string extra;
  // All cases share one page load: the H parameter at position i is answered in data-parse i, so
  // both loops must follow the table's order.
  for (const auto& c : kCases) {
    extra += "&H=";
    for (unsigned char ch : std::string(c.value)) {
      static const char kDigits[] = "0123456789ABCDEF";
      // Escaping matters most for '+', which form decoding would turn into a space: "a+b/c=" is
      // sent as "a%2Bb%2Fc%3D".
      extra += std::isalnum(ch) ? std::string(1, static_cast<char>(ch))
                                : std::string{'%', kDigits[ch >> 4], kDigits[ch & 15]};
    }
  }
  std::string dom = Run(rfc5054::kModulusHex, rfc5054::kGeneratorHex, rfc5054::kPublicBHex, extra);
  // A case the page did not answer reads as an empty string, which differs from "null", so it
  // fails rather than passing as a refusal.
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    SCOPED_TRACE(kCases[i].value);
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-parse" + std::to_string(i)), kCases[i].parsed);
  }
}

}  // namespace
