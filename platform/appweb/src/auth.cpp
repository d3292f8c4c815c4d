// Credentials: Basic and Digest (RFC 7616, MD5) parsing, the server's own Digest nonces and
// their replay record, the two authentication types and their challenges.
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include "core.h"
#include "host.h"

namespace appweb {
namespace {

constexpr long long kNonceLifetime = 300;  // seconds a nonce stays valid
constexpr size_t kMaxRememberedNonces = 4096;

std::atomic<long long> clockOffset{0};

long long nowSeconds() {
  return static_cast<long long>(time(nullptr)) + clockOffset.load();
}

const unsigned char* nonceSecret() {
  static unsigned char secret[32];
  static std::once_flag once;
  std::call_once(once, [] {
    size_t got = 0;
    while (got < sizeof secret) {
      ssize_t n = getrandom(secret + got, sizeof secret - got, 0);
      if (n > 0)
        got += static_cast<size_t>(n);
    }
  });
  return secret;
}

std::string nonceMac(const std::string& realm, const std::string& stamp) {
  CryptoPP::HMAC<CryptoPP::SHA256> hmac(nonceSecret(), 32);
  std::string message = realm + ":" + stamp;
  unsigned char mac[CryptoPP::SHA256::DIGESTSIZE];
  hmac.CalculateDigest(mac, reinterpret_cast<const CryptoPP::byte*>(message.data()),
                       message.size());
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 16; ++i) {
    text += kHex[mac[i] >> 4];
    text += kHex[mac[i] & 15];
  }
  return text;
}

// A nonce: 16 hex digits of the issue time, 16 of a random salt (so that every challenge gets a
// nonce of its own), then 32 of the MAC of realm, time and salt.
std::string makeNonce(const std::string& realm) {
  unsigned char salt[8];
  size_t got = 0;
  while (got < sizeof salt) {
    ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
  }
  char stamp[40];
  unsigned long long saltValue = 0;
  memcpy(&saltValue, salt, sizeof salt);
  snprintf(stamp, sizeof stamp, "%016llx%016llx", static_cast<unsigned long long>(nowSeconds()),
           saltValue);
  return stamp + nonceMac(realm, stamp);
}

enum class NonceState { kGood, kStale, kBad };

NonceState checkNonce(const std::string& nonce, const std::string& realm) {
  if (nonce.size() != 64)
    return NonceState::kBad;
  std::string stamp = nonce.substr(0, 32);
  for (char c : stamp) {
    if (!isxdigit(static_cast<unsigned char>(c)))
      return NonceState::kBad;
  }
  std::string expected = nonceMac(realm, stamp);
  // Constant-time comparison of the MAC part.
  unsigned diff = 0;
  for (size_t i = 0; i < 32; ++i)
    diff |= static_cast<unsigned>(expected[i] ^ nonce[32 + i]);
  if (diff)
    return NonceState::kBad;
  long long issued = static_cast<long long>(strtoull(stamp.substr(0, 16).c_str(), nullptr, 16));
  long long now = nowSeconds();
  if (issued > now || now - issued > kNonceLifetime)
    return NonceState::kStale;
  return NonceState::kGood;
}

// Nonce counts already accepted, per nonce, forgotten when the nonce expires. Each nonce keeps
// its highest count and a window of the kCountWindow counts below it, so its record has a fixed
// size; a count below the window is refused like a replay. At most kMaxRememberedNonces nonces
// are remembered: when a live one has to be forgotten to make room, every nonce issued up to its
// time is refused as stale from then on, so that forgetting never lets a count be replayed.
constexpr unsigned long kCountWindow = 64;

struct UsedCounts {
  unsigned long highest = 0;
  uint64_t seen = 0;  // bit i: the count highest - i was accepted
};

enum class CountState { kAccepted, kReplayed, kForgotten };

std::mutex usedMutex;
std::map<std::string, UsedCounts> usedCounts;
std::deque<std::pair<long long, std::string>> usedOrder;  // (issue time, nonce), first use order
long long forgottenUpTo = -1;  // nonces issued at or before this time are no longer remembered

long long issueTime(const std::string& nonce) {
  return static_cast<long long>(strtoull(nonce.substr(0, 16).c_str(), nullptr, 16));
}

bool takeCount(UsedCounts* counts, unsigned long nc) {
  if (counts->seen == 0 || nc > counts->highest) {
    unsigned long shift = counts->seen == 0 ? kCountWindow : nc - counts->highest;
    counts->seen = shift >= kCountWindow ? 0 : counts->seen << shift;
    counts->seen |= 1;
    counts->highest = nc;
    return true;
  }
  unsigned long behind = counts->highest - nc;
  uint64_t bit = behind < kCountWindow ? uint64_t{1} << behind : 0;
  if (!bit || (counts->seen & bit))
    return false;
  counts->seen |= bit;
  return true;
}

CountState acceptCount(const std::string& nonce, unsigned long nc) {
  std::lock_guard<std::mutex> guard(usedMutex);
  long long now = nowSeconds();
  while (!usedOrder.empty() && now - usedOrder.front().first > kNonceLifetime) {
    usedCounts.erase(usedOrder.front().second);
    usedOrder.pop_front();
  }
  auto found = usedCounts.find(nonce);
  if (found == usedCounts.end()) {
    long long issued = issueTime(nonce);
    if (issued <= forgottenUpTo)
      return CountState::kForgotten;
    while (usedOrder.size() >= kMaxRememberedNonces) {
      if (usedOrder.front().first > forgottenUpTo)
        forgottenUpTo = usedOrder.front().first;
      usedCounts.erase(usedOrder.front().second);
      usedOrder.pop_front();
    }
    if (issued <= forgottenUpTo)
      return CountState::kForgotten;
    usedOrder.emplace_back(issued, nonce);
    found = usedCounts.emplace(nonce, UsedCounts()).first;
  }
  return takeCount(&found->second, nc) ? CountState::kAccepted : CountState::kReplayed;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string realmOf(HttpConn* conn) {
  HttpAuth* auth = conn->rx->route ? conn->rx->route->auth : nullptr;
  return auth && auth->realm ? auth->realm : "";
}

// The route's qop when it asks for one ("auth" or "auth-int"); "" for none. With auth-int the
// server checks the fields only: the store decides on the response.
std::string routeQop(HttpAuth* auth) {
  if (!auth || !auth->qop)
    return "";
  if (strcasecmp(auth->qop, "auth") == 0)
    return "auth";
  if (strcasecmp(auth->qop, "auth-int") == 0)
    return "auth-int";
  return "";
}

void sendDigestChallenge(HttpConn* conn, bool stale) {
  HttpAuth* auth = conn->rx->route ? conn->rx->route->auth : nullptr;
  std::string realm = realmOf(conn);
  std::string value = "Digest realm=" + quoted(realm) + ", domain=\"/\"";
  std::string qop = routeQop(auth);
  if (!qop.empty())
    value += ", qop=\"" + qop + "\"";
  value += ", nonce=\"" + makeNonce(realm) + "\", algorithm=MD5";
  if (stale)
    value += ", stale=true";
  httpSetHeaderString(conn, "WWW-Authenticate", value.c_str());
  httpSetStatus(conn, 401);
}

void askBasic(HttpConn* conn) {
  std::string value = "Basic realm=" + quoted(realmOf(conn));
  httpSetHeaderString(conn, "WWW-Authenticate", value.c_str());
  httpSetStatus(conn, 401);
}

void askDigest(HttpConn* conn) {
  sendDigestChallenge(conn, false);
}

// Parses the parameters of a Digest header: name=token or name="quoted", comma-separated.
bool parseDigestFields(const std::string& text, std::map<std::string, std::string>* fields) {
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == ','))
      ++i;
    if (i >= n)
      break;
    size_t start = i;
    while (i < n && text[i] != '=' && text[i] != ' ' && text[i] != ',')
      ++i;
    std::string name = text.substr(start, i - start);
    while (i < n && text[i] == ' ')
      ++i;
    if (i >= n || text[i] != '=' || name.empty())
      return false;
    ++i;
    while (i < n && text[i] == ' ')
      ++i;
    std::string value;
    if (i < n && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char c = text[i++];
        if (c == '\\' && i < n) {
          value += text[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value += c;
        }
      }
      if (!closed)
        return false;
    } else {
      start = i;
      while (i < n && text[i] != ',' && text[i] != ' ' && text[i] != '\t')
        ++i;
      value = text.substr(start, i - start);
    }
    for (char& c : name)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (fields->count(name))
      return false;
    (*fields)[name] = value;
  }
  return true;
}

bool decodeBase64(const std::string& text, std::string* out) {
  for (char c : text) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
      return false;
  }
  try {
    CryptoPP::StringSource source(text, true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::StringSink(*out)));
  } catch (...) {
    return false;
  }
  return true;
}

bool setField(char** field, const std::string& value) {
  *field = managedCopy(value);
  return *field != nullptr;
}

// Refuses the request: the type's challenge, then the 401 page.
bool refuse(HttpConn* conn, HttpAuth* auth) {
  if (auth->type && auth->type->askLogin)
    auth->type->askLogin(conn);
  httpError(conn, 401, "Access Denied. Login required.");
  return false;
}

bool refuseDigest(HttpConn* conn, bool stale) {
  sendDigestChallenge(conn, stale);
  httpError(conn, 401, "Access Denied. Login required.");
  return false;
}

}  // namespace

namespace host {

void setNonceClockOffset(long long seconds) {
  clockOffset = seconds;
}

}  // namespace host

HttpAuthType* basicAuthType() {
  static HttpAuthType type{const_cast<char*>("basic"), askBasic};
  return &type;
}

HttpAuthType* digestAuthType() {
  static HttpAuthType type{const_cast<char*>("digest"), askDigest};
  return &type;
}

bool authenticate(Request* request, RouteImpl* route) {
  HttpConn* conn = &request->conn;
  HttpAuth* auth = &route->auth;
  const std::string* header = findEntry(request->rxHeaders, "authorization");
  if (!header)
    return true;  // anonymous
  size_t space = header->find(' ');
  std::string scheme = header->substr(0, space);
  std::string rest = space == std::string::npos ? "" : header->substr(space + 1);
  while (!rest.empty() && rest[0] == ' ')
    rest.erase(0, 1);

  if (auth->type == basicAuthType()) {
    std::string decoded;
    if (strcasecmp(scheme.c_str(), "basic") != 0 || !decodeBase64(rest, &decoded)) {
      return refuse(conn, auth);
    }
    size_t colon = decoded.find(':');
    if (colon == std::string::npos || colon == 0)
      return refuse(conn, auth);
    if (!setField(&conn->username, decoded.substr(0, colon)) ||
        !setField(&conn->password, decoded.substr(colon + 1)) ||
        !setField(&conn->authType, "basic")) {
      return refuse(conn, auth);
    }
  } else {
    std::map<std::string, std::string> f;
    if (strcasecmp(scheme.c_str(), "digest") != 0 || !parseDigestFields(rest, &f)) {
      return refuseDigest(conn, false);
    }
    for (const char* required : {"username", "realm", "nonce", "uri", "response"}) {
      if (!f.count(required) || f[required].empty())
        return refuseDigest(conn, false);
    }
    if (f["realm"] != realmOf(conn) || f["uri"] != request->rx.uri) {
      return refuseDigest(conn, false);
    }
    if (f.count("algorithm") && strcasecmp(f["algorithm"].c_str(), "MD5") != 0) {
      return refuseDigest(conn, false);
    }
    std::string qop = routeQop(auth);
    bool withQop = !qop.empty();
    unsigned long nc = 0;
    if (withQop) {
      if (f["qop"] != qop || f["cnonce"].empty() || f["nc"].size() != 8) {
        return refuseDigest(conn, false);
      }
      // Exactly eight hex digits: strtoul alone would also take "0x0001f" or "+0000001f".
      for (char c : f["nc"]) {
        if (!isxdigit(static_cast<unsigned char>(c)))
          return refuseDigest(conn, false);
      }
      nc = strtoul(f["nc"].c_str(), nullptr, 16);
    } else if (f.count("qop")) {
      return refuseDigest(conn, false);
    }
    NonceState state = checkNonce(f["nonce"], realmOf(conn));
    if (state != NonceState::kGood)
      return refuseDigest(conn, state == NonceState::kStale);
    if (!setField(&conn->username, f["username"]) || !setField(&conn->password, f["response"]) ||
        !setField(&conn->authType, "digest") || !setField(&conn->authNonce, f["nonce"]) ||
        (withQop &&
         (!setField(&conn->authNc, f["nc"]) || !setField(&conn->authCnonce, f["cnonce"]) ||
          !setField(&conn->authQop, f["qop"])))) {
      return refuseDigest(conn, false);
    }
    if (!auth->store || !auth->store->verifyUser) {
      mprError("route %s asks for credentials but names no auth store", route->name.c_str());
      return refuseDigest(conn, false);
    }
    if (!auth->store->verifyUser(conn))
      return refuseDigest(conn, false);
    // A nonce count is accepted once: a replayed request is refused even with good credentials.
    if (withQop) {
      CountState counted = acceptCount(f["nonce"], nc);
      if (counted != CountState::kAccepted)
        return refuseDigest(conn, counted == CountState::kForgotten);
    }
    return true;
  }
  if (!auth->store || !auth->store->verifyUser) {
    mprError("route %s asks for credentials but names no auth store", route->name.c_str());
    return refuse(conn, auth);
  }
  if (!auth->store->verifyUser(conn))
    return refuse(conn, auth);
  return true;
}

}  // namespace appweb
