// The user name that a request's server session carries after an SRP login.
#include "listener.h"
#include "qvsessmgr.h"

namespace zhost {
namespace {

char* lookupSessionUser(HttpConn* conn) {
  int result;
  QvsmSession* session = qvsmGetSession_NoHash(conn, "_appwebSessionId_", &result);
  if (!session)
    return nullptr;
  int length;
  char* name = qvsmGetSessionVar(session, "__qv_auth_username__", &length);
  return name && *name ? name : nullptr;
}

}  // namespace

void installSessionUserLookup() {
  appweb::host::setSessionUserLookup(lookupSessionUser);
}

}  // namespace zhost
