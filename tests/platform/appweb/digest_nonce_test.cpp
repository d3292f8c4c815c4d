// Digest nonces of the server: forged, expired and replayed nonces are refused with a fresh
// challenge, in process so that the test controls the nonce clock and the counts.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "appweb.h"
#include "platform/in_process_host.h"

namespace zerira_test {
namespace {

std::string field(const std::string& challenge, const std::string& name) {
  size_t at = challenge.find(name + "=\"");
  if (at == std::string::npos)
    return "";
  at += name.size() + 2;
  return challenge.substr(at, challenge.find('"', at) - at);
}

std::string md5(const std::string& text) {
  return mprGetMD5(text.c_str());
}

struct Credentials {
  std::string nonce, nc = "00000001", uri, response, realm = "ZERira", cnonce = "0a4f113b";
};

std::string authorization(const Credentials& c, bool qop) {
  std::string value = "Digest username=\"alice\", realm=\"" + c.realm + "\", nonce=\"" + c.nonce +
                      "\", uri=\"" + c.uri + "\", response=\"" + c.response + "\"";
  if (qop)
    value += ", qop=auth, nc=" + c.nc + ", cnonce=\"" + c.cnonce + "\"";
  return value;
}

Credentials sign(const std::string& nonce, const std::string& uri, bool qop,
                 const std::string& password = "secret") {
  Credentials c;
  c.nonce = nonce;
  c.uri = uri;
  std::string ha1 = md5("alice:ZERira:" + password), ha2 = md5("GET:" + uri);
  c.response = qop ? md5(ha1 + ":" + nonce + ":" + c.nc + ":" + c.cnonce + ":auth:" + ha2)
                   : md5(ha1 + ":" + nonce + ":" + ha2);
  return c;
}

appweb::host::ResponseOutput get(const std::string& uri, const std::string& auth) {
  return serveInProcess("GET", uri, {{"Authorization", auth}});
}

std::string freshNonce(const std::string& path) {
  appweb::host::ResponseOutput out = get(path, "Digest username=\"alice\"");
  EXPECT_EQ(out.status, 401);
  return field(responseHeader(out, "WWW-Authenticate"), "nonce");
}

class DigestNonceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inProcessHost()); }
  void TearDown() override { appweb::host::setNonceClockOffset(0); }
};

TEST_F(DigestNonceTest, GoodResponseIsAcceptedAndItsCountOnlyOnce) {
  std::string nonce = freshNonce("/digest/t/info");
  ASSERT_EQ(nonce.size(), 64u);
  EXPECT_NE(nonce, freshNonce("/digest/t/info"));
  Credentials c = sign(nonce, "/digest/t/info", true);
  appweb::host::ResponseOutput first = get(c.uri, authorization(c, true));
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("user=alice type=digest"), std::string::npos) << first.body;
  appweb::host::ResponseOutput replay = get(c.uri, authorization(c, true));
  EXPECT_EQ(replay.status, 401);
  std::string challenge = responseHeader(replay, "WWW-Authenticate");
  EXPECT_EQ(challenge.find("stale=true"), std::string::npos);
  EXPECT_FALSE(field(challenge, "nonce").empty());
  // The next count of the same nonce is a new request.
  Credentials next = c;
  next.nc = "00000002";
  std::string ha1 = md5("alice:ZERira:secret"), ha2 = md5("GET:" + c.uri);
  next.response = md5(ha1 + ":" + nonce + ":00000002:" + c.cnonce + ":auth:" + ha2);
  EXPECT_EQ(get(c.uri, authorization(next, true)).status, 200);
}

TEST_F(DigestNonceTest, RefusalsTable) {
  std::string nonce = freshNonce("/digest/t/info");
  struct Case {
    const char* name;
    Credentials credentials;
    bool qop;
    const char* path;
  };
  Credentials good = sign(nonce, "/digest/t/info", true);
  Credentials forged = good;
  forged.nonce[40] = forged.nonce[40] == 'a' ? 'b' : 'a';
  forged = sign(forged.nonce, "/digest/t/info", true);
  Credentials unknown = sign(std::string(64, '0'), "/digest/t/info", true);
  Credentials otherUri = sign(nonce, "/digest/t/other", true);
  Credentials wrongRealm = good;
  wrongRealm.realm = "zerira";
  Credentials wrongPassword = sign(nonce, "/digest/t/info", true, "wrong");
  Credentials noQop = sign(nonce, "/digest/t/info", false);
  const Case cases[] = {
      {"forged nonce", forged, true, "/digest/t/info"},
      {"unknown nonce", unknown, true, "/digest/t/info"},
      {"uri differs from the target", otherUri, true, "/digest/t/info"},
      {"realm differs", wrongRealm, true, "/digest/t/info"},
      {"wrong password", wrongPassword, true, "/digest/t/info"},
      {"qop missing on a qop route", noQop, false, "/digest/t/info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appweb::host::ResponseOutput out = get(c.path, authorization(c.credentials, c.qop));
    EXPECT_EQ(out.status, 401);
    std::string challenge = responseHeader(out, "WWW-Authenticate");
    EXPECT_EQ(challenge.compare(0, 7, "Digest "), 0) << challenge;
    EXPECT_EQ(challenge.find("stale=true"), std::string::npos) << challenge;
    EXPECT_NE(challenge.find("qop=\"auth\""), std::string::npos) << challenge;
    EXPECT_EQ(out.body.find("user=alice"), std::string::npos);
  }
  // None of the refusals used up the good count.
  EXPECT_EQ(get(good.uri, authorization(good, true)).status, 200);
}

TEST_F(DigestNonceTest, ExpiredNonceIsStale) {
  std::string nonce = freshNonce("/digest2069/t/info");
  Credentials c = sign(nonce, "/digest2069/t/info", false);
  appweb::host::setNonceClockOffset(299);
  EXPECT_EQ(get(c.uri, authorization(c, false)).status, 200);
  appweb::host::setNonceClockOffset(301);
  appweb::host::ResponseOutput out = get(c.uri, authorization(c, false));
  EXPECT_EQ(out.status, 401);
  std::string challenge = responseHeader(out, "WWW-Authenticate");
  EXPECT_NE(challenge.find("stale=true"), std::string::npos) << challenge;
  // The fresh nonce of that challenge works at the moved clock.
  Credentials renewed = sign(field(challenge, "nonce"), c.uri, false);
  EXPECT_EQ(get(c.uri, authorization(renewed, false)).status, 200);
}

// Signs c again for its nc.
Credentials withCount(Credentials c, const std::string& nc) {
  c.nc = nc;
  std::string ha1 = md5("alice:ZERira:secret"), ha2 = md5("GET:" + c.uri);
  c.response = md5(ha1 + ":" + c.nonce + ":" + nc + ":" + c.cnonce + ":auth:" + ha2);
  return c;
}

TEST_F(DigestNonceTest, EachCountOnceAndNoneFarBehindTheHighest) {
  Credentials c = sign(freshNonce("/digest/t/info"), "/digest/t/info", true);
  const struct {
    const char* nc;
    int status;
  } steps[] = {
      {"00000100", 200}, {"00000001", 401},  // far behind the highest: its record is gone
      {"000000ff", 200}, {"000000ff", 401}, {"000000c1", 200}, {"000000c0", 401},
      {"00000100", 401}, {"ffffffff", 200}, {"00000101", 401},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.nc);
    Credentials counted = withCount(c, step.nc);
    EXPECT_EQ(get(c.uri, authorization(counted, true)).status, step.status);
  }
}

TEST_F(DigestNonceTest, CountIsEightHexDigits) {
  Credentials c = sign(freshNonce("/digest/t/info"), "/digest/t/info", true);
  for (const char* nc : {"0x000001", "0X00000a", "-0000001", "0000001g"}) {
    SCOPED_TRACE(nc);
    EXPECT_EQ(get(c.uri, authorization(withCount(c, nc), true)).status, 401);
  }
  EXPECT_EQ(get(c.uri, authorization(withCount(c, "0000001A"), true)).status, 200);
}

TEST_F(DigestNonceTest, MalformedHeadersAreRefused) {
  for (const char* header : {"Digest", "Digest username=\"alice", "Digest username=alice,,=x",
                             "Basic YWxpY2U6c2VjcmV0", "Digest username=\"a\", username=\"b\""}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(get("/digest/t/info", header).status, 401);
  }
}

// The record of counts is bounded: nonces used beyond it push the oldest out, and a nonce that
// was pushed out is stale from then on, so that none of its counts can be replayed. Run in a
// child process, whose record the other tests never see.
int replayAfterTheRecordFills() {
  // Later than every nonce of the other tests, which are then forgotten as expired.
  appweb::host::setNonceClockOffset(1000);
  Credentials first = sign(freshNonce("/digest/t/info"), "/digest/t/info", true);
  if (get(first.uri, authorization(first, true)).status != 200)
    return 2;
  for (int i = 0; i < 4096 + 64; ++i) {
    Credentials other = sign(freshNonce("/digest/t/info"), "/digest/t/info", true);
    get(other.uri, authorization(other, true));
  }
  for (const char* nc : {"00000001", "00000002"}) {
    appweb::host::ResponseOutput out = get(first.uri, authorization(withCount(first, nc), true));
    if (out.status != 401)
      return 3;
    if (responseHeader(out, "WWW-Authenticate").find("stale=true") == std::string::npos)
      return 4;
  }
  return 0;
}

TEST_F(DigestNonceTest, ForgottenNonceIsStaleNeverReplayable) {
  EXPECT_EXIT(_exit(replayAfterTheRecordFills()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zerira_test
