// The HTTP service: handler stages, authentication stores, directives, users and route data.
#include <string.h>
#include <strings.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "core.h"

namespace appweb {

// Holds the process-wide service object and the tables that modules register into: stages,
// authentication stores, directives and per-route data. The object is built on first use, and the
// language makes that first use happen once even with several threads. Stages, stores and route
// data are read under a shared lock and changed under an exclusive one. Directive and store names
// are lower-cased before they are used as keys, while stage names and route keys keep their case.
Http* service() {
  static Http* http = [] {
    Http* created = new Http;
    // The back pointer lets maAddDirective get from the MaAppweb it is handed to the directive
    // table.
    created->appweb.http = created;
    return created;
  }();
  return http;
}

RouteImpl::~RouteImpl() {
  if (hasPattern)
    regfree(&regex);
}

// Points the plain C structs at the storage of the C++ members. Call it again after a change to
// those strings or to the handler list, since either may move its storage and leave the old
// pointers dangling.
void RouteImpl::sync() {
  route.name = &name[0];
  route.pattern = hasPattern ? &pattern[0] : nullptr;
  route.parent = parent ? &parent->route : nullptr;
  route.documents = &documents[0];
  auth.realm = realm.empty() ? nullptr : &realm[0];
  auth.qop = qop.empty() ? nullptr : &qop[0];
  route.auth = &auth;
  route.handlers = handlers.empty() ? nullptr : handlers.data();
  route.handlerCount = static_cast<int>(handlers.size());
  route.data = &data;
}

namespace {

RouteImpl* implOf(HttpRoute* route) {
  // Works because route and its RouteImpl share one address, so route must stay at the very start
  // of RouteImpl and the pointer must come from such an object.
  return reinterpret_cast<RouteImpl*>(route);
}

// Guards the service's tables that modules may change while requests read them: stages, stores
// and route data (a module may set them during a request, not only at start-up).
std::shared_mutex tablesMutex;

}  // namespace
}  // namespace appweb

extern "C" {

APPWEB_API HttpStage* httpCreateHandler(Http* http, cchar* name, MprModule* module) {
  (void)module;
  if (!http || !name || !*name)
    return nullptr;
  std::unique_lock<std::shared_mutex> guard(appweb::tablesMutex);
  // A name that is taken gives null, and the first stage stays as it was.
  if (http->stages.count(name))
    return nullptr;
  auto stage = std::make_unique<HttpStage>();
  // The string has its own heap object because stage->name points into it: a short string can keep
  // its characters inside the object, which would move if stageNames held strings directly and
  // grew.
  auto stored = std::make_unique<std::string>(name);
  stage->name = &(*stored)[0];
  HttpStage* result = stage.get();
  http->stageNames.push_back(std::move(stored));
  http->stages[name] = std::move(stage);
  return result;
}

APPWEB_API void* httpLookupStageData(Http* http, cchar* name) {
  if (!http || !name)
    return nullptr;
  std::shared_lock<std::shared_mutex> guard(appweb::tablesMutex);
  auto found = http->stages.find(name);
  return found == http->stages.end() ? nullptr : found->second->stageData;
}

APPWEB_API void* httpGetContext(Http* http) {
  return http ? &http->appweb : nullptr;
}

APPWEB_API int maAddDirective(MaAppweb* appweb, cchar* directive, MaDirective proc) {
  if (!appweb || !appweb->http || !directive || !*directive || !proc)
    return -1;
  std::string key(directive);
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // A later registration replaces an earlier one, and "Listen" and "LISTEN" share an entry. This
  // table is not under tablesMutex, so calls must not overlap with other use of it.
  appweb->http->directives[key] = appweb::Directive{proc};
  return 0;
}

APPWEB_API int httpAddAuthStore(Http* http, cchar* name, HttpVerifyUser verifyUser) {
  if (!http || !name || !*name || !verifyUser)
    return -1;
  std::string key(name);
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::unique_lock<std::shared_mutex> guard(appweb::tablesMutex);
  // -2 tells a taken name apart from the -1 for bad arguments or lack of memory. "File" and "FILE"
  // collide.
  if (http->stores.count(key))
    return -2;
  auto store = std::make_unique<HttpAuthStore>();
  store->name = strdup(name);
  if (!store->name)
    return -1;
  store->verifyUser = verifyUser;
  http->stores[key] = std::move(store);
  return 0;
}

APPWEB_API HttpUser* httpCreateUser(HttpAuth* auth, cchar* name, cchar* password, cchar* roles) {
  (void)auth;
  HttpUser* user = static_cast<HttpUser*>(mprAllocMem(sizeof(HttpUser), MPR_ALLOC_ZERO));
  if (!user)
    return nullptr;
  // The early returns free nothing, because the user block is already linked to an arena or the
  // server list and is released with it. A null argument leaves its field null from the zeroed
  // allocation.
  if (name && !(user->name = appweb::managedCopy(name, strlen(name))))
    return nullptr;
  if (password && !(user->password = appweb::managedCopy(password, strlen(password)))) {
    return nullptr;
  }
  if (roles && !(user->roles = appweb::managedCopy(roles, strlen(roles))))
    return nullptr;
  return user;
}

APPWEB_API void* httpGetRouteData(HttpRoute* route, cchar* key) {
  if (!key)
    return nullptr;
  std::shared_lock<std::shared_mutex> guard(appweb::tablesMutex);
  // Walks from the route up through its parents, and the nearest entry wins. A key stored with
  // null data also ends the walk and so hides a parent's value.
  for (HttpRoute* r = route; r; r = r->parent) {
    auto found = appweb::implOf(r)->data.data.find(key);
    if (found != appweb::implOf(r)->data.data.end())
      return found->second;
  }
  return nullptr;
}

APPWEB_API void httpSetRouteData(HttpRoute* route, cchar* key, void* data) {
  if (!route || !key)
    return;
  std::unique_lock<std::shared_mutex> guard(appweb::tablesMutex);
  appweb::implOf(route)->data.data[key] = data;
}

APPWEB_API char* httpMakePath(HttpRoute* route, cchar* dir, cchar* path) {
  if (!path)
    return nullptr;
  std::string result(path);
  static const std::string kVariable = "${DOCUMENT_ROOT}";
  std::string documents = route && route->documents ? route->documents : ".";
  // The search goes on behind the inserted text, so a documents path that itself contains the
  // variable cannot make the loop endless.
  for (size_t at = result.find(kVariable); at != std::string::npos;
       at = result.find(kVariable, at + documents.size())) {
    result.replace(at, kVariable.size(), documents);
  }
  // Runs after the expansion, which may have made the path absolute. With dir "/etc/app", "logs/x"
  // becomes "/etc/app/logs/x", while an absolute or empty path is left alone.
  if (dir && *dir && !result.empty() && result[0] != '/') {
    std::string joined(dir);
    if (joined.back() != '/')
      joined += '/';
    result = joined + result;
  }
  return appweb::managedCopy(result);
}

}  // extern "C"
