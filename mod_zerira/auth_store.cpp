// The authentication store "ZERira".
#include "auth_store.h"

#include <cstring>
#include <new>
#include <string>

#include "edge.h"
#include "qv/kep/Status.h"
#include "qvauth.h"
#include "route_settings.h"
#include "user_database.h"

namespace {

constexpr char kEdgePrefix[] = "QV Auth Module -- _ZERiraVerifyUser() -- ";

const char* textOrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// Appends each name of the collection, lower-cased, followed by one space.
template <class Element>
void appendRoles(qvauth::Collection<Element*>* collection, std::string* roles) {
  DatabaseRef<qvauth::Iterator<Element*>> it(collection->GetIterator());
  if (!it) {
    throw std::bad_alloc();
  }
  while (it->IsValid() != 0) {
    Element* element = it->Current();
    qv::kep::LocaleString name = element->GetName();
    roles->append(_lowerAscii(name.c_str()));
    roles->push_back(' ');
    it->Next();
  }
}

// Checks the Basic password or the Digest response; false (logged where it is a refusal) when
// they do not match the stored HA1.
bool checkCredentials(HttpConn* conn, const char* user, const char* realm, const char* ha1) {
  const char* password = textOrEmpty(conn->password);
  const char* authType = textOrEmpty(conn->authType);
  if (scaselesscmp(authType, "basic") == 0) {
    char* text = sfmt("%s:%s:%s", user, realm, password);
    char* hash = text != nullptr ? mprGetMD5(text) : nullptr;
    if (hash == nullptr) {
      return false;
    }
    if (!_sameText(hash, ha1)) {
      mprLog(4, "%sPassword hash mismatch for user '%s'.", kEdgePrefix, user);
      return false;
    }
    return true;
  }
  if (scaselesscmp(authType, "digest") == 0) {
    HttpAuth* auth = conn->rx->route->auth;
    const char* qop = textOrEmpty(auth->qop);
    bool fullFormula;
    if (*qop == '\0' || scaselesscmp(qop, "none") == 0) {
      fullFormula = false;
    } else if (scaselesscmp(qop, "auth") == 0) {
      fullFormula = true;
    } else {
      mprError("%sDigest auth QOP '%s' is not supported.", kEdgePrefix, qop);
      return false;
    }
    // The digest URI of the client is the request target as sent, query included.
    char* a2 = sfmt("%s:%s", textOrEmpty(conn->rx->method), textOrEmpty(conn->rx->uri));
    char* ha2 = a2 != nullptr ? mprGetMD5(a2) : nullptr;
    if (ha2 == nullptr) {
      return false;
    }
    const char* nonce = textOrEmpty(conn->authNonce);
    char* text = fullFormula ? sfmt("%s:%s:%s:%s:%s:%s", ha1, nonce, textOrEmpty(conn->authNc),
                                    textOrEmpty(conn->authCnonce), qop, ha2)
                             : sfmt("%s:%s:%s", ha1, nonce, ha2);
    char* response = text != nullptr ? mprGetMD5(text) : nullptr;
    if (response == nullptr) {
      return false;
    }
    if (!_sameText(response, password)) {
      mprLog(4, "%sDigest response mismatch for user '%s'.", kEdgePrefix, user);
      return false;
    }
    return true;
  }
  mprLog(4, "%sInvalid auth type: %s", kEdgePrefix, authType);
  return false;
}

bool verifyUser(HttpConn* conn) {
  if (!_isDatabaseLoaded()) {
    mprError("%sZERira database not loaded.", kEdgePrefix);
    return false;
  }
  HttpAuth* auth = conn->rx->route->auth;
  const char* realm = textOrEmpty(auth->realm);
  if (scmp(realm, kZeRiraStoreName) != 0) {
    mprLog(4, "%sRealm mismatch: '%s' != '%s'", kEdgePrefix, realm, kZeRiraStoreName);
    return false;
  }
  const char* user = textOrEmpty(conn->username);
  qvauth::AccessDatabase* access = _userDatabaseInterface()->GetAccessDatabase();

  qv::kep::Status status;
  DatabaseRef<qvauth::Account> account(access->FindAccount(user, status));
  if (status.IsError() || !account) {
    mprLog(4, "%sUnable to find user '%s' in ZERira database. Status code = %ld.", kEdgePrefix,
           user, static_cast<long>(status.code));
    return false;
  }
  qv::kep::LocaleString ha1 = account->GetDigestHash();
  if (ha1.empty()) {
    mprLog(4, "%sZERira user '%s' has no digest auth hash (HA1).", kEdgePrefix, user);
    return false;
  }
  if (!checkCredentials(conn, user, realm, ha1.c_str())) {
    return false;
  }

  std::string roles;
  status.Reset();
  DatabaseRef<qvauth::PermissionCollection> permissions(
      access->GetAggregatePermissions(user, status));
  if (status.IsError() || !permissions) {
    mprError("%sFailed to get aggregate permissions for user '%s'. Status code = %ld.", kEdgePrefix,
             user, static_cast<long>(status.code));
    return false;
  }
  appendRoles(permissions.get(), &roles);
  status.Reset();
  DatabaseRef<qvauth::GroupCollection> groups(access->GetGroups(user, status));
  if (status.IsError() || !groups) {
    mprError("%sFailed to get groups for user '%s'. Status code = %ld.", kEdgePrefix, user,
             static_cast<long>(status.code));
    return false;
  }
  appendRoles(groups.get(), &roles);

  conn->user = httpCreateUser(auth, user, nullptr, roles.c_str());
  if (conn->user == nullptr) {
    return false;
  }
  mprLog(4, "%sSuccessfully authenticated user '%s' with %s auth.", kEdgePrefix, user,
         textOrEmpty(conn->authType));
  return true;
}

}  // namespace

/* Request-time callbacks ---------------------------------------------------------------------- */

bool _ZERiraVerifyUser(HttpConn* conn) {
  return _callAtEdge(kEdgePrefix, false, [conn]() { return verifyUser(conn); });
}

/* Helpers ------------------------------------------------------------------------------------- */

bool _sameText(const char* a, const char* b) {
  a = textOrEmpty(a);
  b = textOrEmpty(b);
  size_t lengthA = std::strlen(a);
  size_t lengthB = std::strlen(b);
  // Every byte of b is visited whatever the contents; bytes beyond a's end compare with 0 and
  // the length difference alone makes the result false.
  unsigned difference = lengthA != lengthB ? 1u : 0u;
  for (size_t i = 0; i < lengthB; ++i) {
    unsigned char left = i < lengthA ? static_cast<unsigned char>(a[i]) : 0;
    difference |= left ^ static_cast<unsigned char>(b[i]);
  }
  return difference == 0;
}
