// The login page's SRP-6a script (examples/docs/srp-login.js), run in headless Chromium from a
// page that zerira-host serves: its arithmetic against the known answers of RFC 5054 and the
// project's C++ client, and its group table against the module's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/scratch_directory.h"
#include "examples/test_support.h"
#include "srp_client.h"
#include "srp_groups.h"

namespace {

using examples_test::AttributeOf;

// RFC 5054, Appendix B: SHA-1, the 1024-bit group of its Appendix A.
constexpr char kN[] =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D6"
    "92C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529"
    "F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3";
constexpr char kG[] = "02";
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "password123";
constexpr char kSalt[] = "BEB25379D1A8581EB5A727673A2441EE";
constexpr char kK[] = "7556AA045AEF2CDD07ABAF0F665C3E818913186F";
constexpr char kX[] = "94B7555AABE9127CC58CCF4993DB6CF84D16C124";
constexpr char kV[] =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA472"
    "9FDC59F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF"
    "87B2B9DA6E04E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB";
constexpr char kSecretA[] = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
constexpr char kA[] =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2"
    "CF1B6E0BFCF99F921530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530"
    "E69F66615261EEF54073CA11CF5858F0EDFDFE15EFEAB349EF5D76988A3672FAC47B0769447B";
constexpr char kB[] =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A98165223"
    "6F99D9B681CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C60"
    "59F388838E7A00030B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58";
constexpr char kU[] = "CE38B9593487DA98554ED47D70A7AE5F462EF019";
constexpr char kS[] =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F"
    "67809F0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210D"
    "CC1F10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

srpclient::Bytes FromHex(const std::string& hex) {
  srpclient::Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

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
    ASSERT_TRUE(host_.Start(scratch_.path(),
                            "Listen 127.0.0.1:0\nDocuments " + docs + "\nErrorLog stderr level=2\n",
                            {}))
        << host_.log();
  }

  // The page's #outcome element after it ran on these values.
  std::string Run(const std::string& n, const std::string& g, const std::string& b) {
    std::string query = "?N=" + n + "&g=" + g + "&I=" + kUser + "&P=" + kPassword + "&s=" + kSalt +
                        "&B=" + b + "&a=" + kSecretA;
    examples_test::ChromiumResult page =
        examples_test::DumpDom(chromium_, host_.Url("/vectors.html" + query),
                               scratch_ / ("profile" + std::to_string(++runs_)));
    EXPECT_TRUE(page.finished) << page.log;
    return page.dom;
  }

  std::string chromium_;
  zerira_test::ScratchDirectory scratch_{"srp-login-script"};
  examples_test::HostProcess host_;
  int runs_ = 0;
};

TEST_F(SrpLoginScriptTest, ComputesTheRfc5054KnownAnswersAndTheProofsOfTheCppClient) {
  std::string dom = Run(kN, kG, kB);
  ASSERT_EQ(AttributeOf(dom, "outcome", "data-state"), "computed") << dom;

  const struct {
    const char* name;
    const char* expected;
  } kCases[] = {{"data-k", kK}, {"data-x", kX}, {"data-v", kV},
                {"data-a", kA}, {"data-u", kU}, {"data-s", kS}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AttributeOf(dom, "outcome", c.name), Lower(c.expected));
  }

  // K, M1 and M2 as the project's C++ client (on Crypto++) computes them from the same values.
  srpclient::Group group{srpclient::toInteger(FromHex(kN)), srpclient::toInteger(FromHex(kG))};
  CryptoPP::Integer A = srpclient::toInteger(FromHex(kA));
  CryptoPP::Integer B = srpclient::toInteger(FromHex(kB));
  srpclient::Bytes key = srpclient::sessionKey(srpclient::toInteger(FromHex(kS)));
  srpclient::Bytes m1 = srpclient::clientProof(group, kUser, FromHex(kSalt), A, B, key);
  srpclient::Bytes m2 = srpclient::serverProof(A, m1, key);
  ASSERT_EQ(key.size(), 40u);
  EXPECT_EQ(AttributeOf(dom, "outcome", "data-key"), ToHex(key));
  EXPECT_EQ(AttributeOf(dom, "outcome", "data-m1"), ToHex(m1));
  EXPECT_EQ(AttributeOf(dom, "outcome", "data-m2"), ToHex(m2));
}

TEST_F(SrpLoginScriptTest, CarriesTheModulesFiveGroups) {
  std::string dom = Run(kN, kG, kB);
  ASSERT_EQ(AttributeOf(dom, "outcome", "data-state"), "computed") << dom;
  for (int i = 0; i < kSrpGroupCount; ++i) {
    SCOPED_TRACE("group " + std::to_string(i));
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-group" + std::to_string(i)),
              kSrpGroupTexts[i].modulus);
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-generator" + std::to_string(i)),
              kSrpGroupTexts[i].generator);
  }
}

TEST_F(SrpLoginScriptTest, AbandonsTheExchangeWhenBIsAMultipleOfN) {
  const struct {
    const char* name;
    std::string b;
  } kCases[] = {{"B = N", kN}, {"B = 0", "00"}, {"B = 2N", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string b = c.b;
    if (b.empty()) {
      CryptoPP::Integer twice = srpclient::toInteger(FromHex(kN)) * 2;
      b = ToHex(srpclient::minimalBytes(twice));
    }
    std::string dom = Run(kN, kG, b);
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-state"), "failed") << dom;
    EXPECT_NE(examples_test::TextOf(dom, "outcome").find("invalid B"), std::string::npos) << dom;
  }
}

}  // namespace
