// The permission handler.
#include "perm_handler.h"

#include <new>
#include <set>
#include <string>

#include "auth_store.h"
#include "edge.h"
#include "login_handler.h"
#include "login_sessions.h"
#include "qv/kep/Status.h"
#include "qvauth.h"
#include "route_settings.h"
#include "user_database.h"

namespace {

constexpr char kMatchPrefix[] = "QV Auth Module -- ZERira _permCheckMatch() -- ";
constexpr char kReadyPrefix[] = "QV Auth Module -- ZERira _permCheckReady() -- ";
constexpr char kEveryoneGroup[] = "everyone";
constexpr char kAccessDenied[] = "Access denied. User is not authorized for access.";

constexpr int kTake = HTTP_ROUTE_OK;
constexpr int kPass = HTTP_ROUTE_REJECT;

// Adds each name the iterator walks, lower-cased.
template <class Element, class NameOf>
bool collectNames(qvauth::Iterator<Element>* raw, NameOf nameOf, PermissionSet* names) {
  DatabaseRef<qvauth::Iterator<Element>> it(raw);
  if (!it) {
    return false;
  }
  while (it->IsValid() != 0) {
    names->insert(_lowerAscii(nameOf(it->Current()).c_str()));
    it->Next();
  }
  return true;
}

// The permissions of the connection's user, or of the group "everyone" for a request without a
// user name. False when the user database cannot give them.
bool userPermissions(HttpConn* conn, PermissionSet* names) {
  qvauth::AccessDatabase* access = _userDatabaseInterface()->GetAccessDatabase();
  qv::kep::Status status;
  if (conn->username != nullptr && *conn->username != '\0') {
    DatabaseRef<qvauth::PermissionCollection> permissions(
        access->GetAggregatePermissions(conn->username, status));
    if (status.IsError() || !permissions) {
      return false;
    }
    return collectNames(
        permissions->GetIterator(),
        [](qvauth::Permission* permission) { return permission->GetName(); }, names);
  }
  DatabaseRef<qvauth::Group> everyone(access->FindGroup(kEveryoneGroup, status));
  if (status.IsError() || !everyone) {
    return false;
  }
  DatabaseRef<qvauth::NameCollection> permissionNames(everyone->GetPermissionNames());
  if (!permissionNames) {
    return false;
  }
  return collectNames(
      permissionNames->GetIterator(), [](const qv::kep::LocaleString& name) { return name; },
      names);
}

int permCheckMatch(HttpConn* conn, HttpRoute* route) {
  void* stateBlock = httpLookupStageData(conn->http, kPermHandlerName);
  if (stateBlock != nullptr) {
    _revalidateSessionUser(static_cast<StateBlock*>(stateBlock), conn);
  }
  HttpAuth* auth = route != nullptr ? route->auth : nullptr;
  if (auth == nullptr || auth->store == nullptr ||
      scaselesscmp(auth->store->name, kZeRiraStoreName) != 0) {
    return kPass;
  }
  const RouteSettings* settings = _getRouteSettings(route);
  std::string method = _upperAscii(conn->rx->method);
  auto entry = settings->methodPermissions.find(method);
  const PermissionSet& required =
      entry != settings->methodPermissions.end() ? entry->second : settings->requiredPermissions;
  if (required.empty()) {
    return kPass;
  }
  if (!_isDatabaseLoaded()) {
    return kTake;
  }
  PermissionSet held;
  if (!userPermissions(conn, &held)) {
    return kTake;
  }
  for (const std::string& name : required) {
    if (held.count(name) == 0) {
      return kTake;
    }
  }
  return kPass;
}

void permCheckReady(HttpQueue* q) {
  HttpConn* conn = q->conn;
  HttpRoute* route = conn->rx != nullptr ? conn->rx->route : nullptr;
  HttpAuth* auth = route != nullptr ? route->auth : nullptr;
  if (auth != nullptr && auth->type != nullptr && auth->type->askLogin != nullptr) {
    auth->type->askLogin(conn);
  }
  httpError(conn, 401, "%s", kAccessDenied);
  httpFinalize(conn);
}

}  // namespace

/* Request-time callbacks ---------------------------------------------------------------------- */

int _permCheckMatch(HttpConn* conn, HttpRoute* route, int) {
  return _callAtEdge(kMatchPrefix, kTake, [conn, route]() { return permCheckMatch(conn, route); });
}

void _permCheckReady(HttpQueue* q) {
  _callAtEdge(kReadyPrefix, [q]() { permCheckReady(q); });
}
