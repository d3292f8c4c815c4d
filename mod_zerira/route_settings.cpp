// Per-route settings and the four configuration directives.
#include "route_settings.h"

#include <cstdlib>
#include <new>

#include "qv/kep/Status.h"
#include "qvauth.h"
#include "user_database.h"

/* Directive table ----------------------------------------------------------------------------- */

const ZeRiraDirective kZeRiraDirectives[kZeRiraDirectiveCount] = {
    {"QV.Auth.SRPSessionLifeTime", _srpSessionLifeTimeDirective},
    {"QV.Auth.SessionTimeout", _sessionTimeoutDirective},
    {"QV.Auth.MaxSRPSessions", _maxSrpSessionsDirective},
    {"QV.Auth.Require", _requireDirective},
};

namespace {

constexpr int kRequireInvalidCharacter = -5;
constexpr char kPermissionKeyword[] = "permission";
constexpr size_t kPermissionKeywordLength = sizeof(kPermissionKeyword) - 1;

alignas(RouteSettings) unsigned char defaultStorage[sizeof(RouteSettings)];
bool defaultConstructed = false;

const RouteSettings* defaultRecord() {
  return std::launder(reinterpret_cast<const RouteSettings*>(defaultStorage));
}

void destroyDefaultRouteSettings() {
  if (defaultConstructed) {
    defaultConstructed = false;
    std::launder(reinterpret_cast<RouteSettings*>(defaultStorage))->~RouteSettings();
  }
}

// A new route record in the server's managed memory; null when memory runs out.
RouteSettings* allocateRouteSettings(const RouteSettings& from, HttpRoute* route) {
  void* block = mprAllocMem(sizeof(RouteSettings), MPR_ALLOC_MANAGER | MPR_ALLOC_ZERO);
  if (block == nullptr) {
    return nullptr;
  }
  RouteSettings* record = nullptr;
  try {
    record = new (block) RouteSettings(from);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  record->route = route;
  mprSetManager(record, _routeSettingsManager);
  return record;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isWordCharacter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Reads the next token at *cursor: skips white space, takes the longest run of letters, digits
// and '_'. False (with the refusal logged) when another character follows the token; then
// *cursor stays at the token's start.
bool readToken(const char** cursor, std::string* token) {
  const char* p = *cursor;
  while (isSpace(*p)) {
    ++p;
  }
  const char* start = p;
  while (isWordCharacter(*p)) {
    ++p;
  }
  if (*p != '\0' && !isSpace(*p)) {
    mprLog(1, "QV Auth Module -- Invalid character in require directive: %s", start);
    *cursor = start;
    return false;
  }
  token->assign(start, static_cast<size_t>(p - start));
  *cursor = p;
  return true;
}

bool isPermissionKeyword(const std::string& token) {
  return token.size() == kPermissionKeywordLength &&
         scaselesscmp(token.c_str(), kPermissionKeyword) == 0;
}

// Registers one required permission with the user database, logging a refusal.
void registerPermission(const std::string& name) {
  qvauth::Interface* database = _userDatabaseInterface();
  if (!_isDatabaseLoaded() || database == nullptr) {
    mprLog(1, "QV Auth Module -- ZERira database is not loaded to register new permissions.");
    return;
  }
  qv::kep::Status status;
  const char* names[1] = {name.c_str()};
  DatabaseRef<qvauth::PermissionCollection> registered(
      database->GetAccessDatabase()->RegisterPermissions(names, names + 1, 1, status));
  if (status.IsError() || !registered || registered->Count() != 1) {
    mprLog(1, "QV Auth Module -- Failed to register %s permission with ZERira.", name.c_str());
  }
}

}  // namespace

/* Records ------------------------------------------------------------------------------------- */

void _constructDefaultRouteSettings() {
  if (defaultConstructed) {
    return;
  }
  new (defaultStorage) RouteSettings();
  defaultConstructed = true;
  std::atexit(destroyDefaultRouteSettings);
}

const RouteSettings& _defaultRouteSettings() {
  return *defaultRecord();
}

const RouteSettings* _getRouteSettings(HttpRoute* route) {
  const void* own = route != nullptr ? httpGetRouteData(route, kRouteSettingsKey) : nullptr;
  return own != nullptr ? static_cast<const RouteSettings*>(own) : defaultRecord();
}

RouteSettings* _getOrCreateRouteSettings(HttpRoute* route) {
  if (route == nullptr) {
    return nullptr;
  }
  auto* found = static_cast<RouteSettings*>(httpGetRouteData(route, kRouteSettingsKey));
  if (found != nullptr && found->route == route) {
    return found;
  }
  // First change of this route: the defaults, or a deep copy of the record it inherited.
  RouteSettings* record = allocateRouteSettings(found != nullptr ? *found : RouteSettings(), route);
  if (record == nullptr) {
    return nullptr;
  }
  httpSetRouteData(route, kRouteSettingsKey, record);
  return record;
}

void _routeSettingsManager(void* block, int flags) {
  auto* record = static_cast<RouteSettings*>(block);
  if ((flags & MPR_MANAGE_MARK) != 0 && record->route != nullptr) {
    mprMarkBlock(record->route);
  }
  if ((flags & MPR_MANAGE_FREE) != 0) {
    // Destroys methodPermissions, then requiredPermissions.
    record->~RouteSettings();
  }
}

/* Directive parsers --------------------------------------------------------------------------- */

int _setNumberDirective(MaState* state, cchar* value, int32_t RouteSettings::*field) {
  int error = 0;
  int64 number = stoiradix(value, 10, &error);
  // Only numbers that fit the signed 32-bit field are taken: a larger one would otherwise wrap
  // into an unrelated value.
  if (error == 0 && number > 0 && number <= INT32_MAX) {
    RouteSettings* record = _getOrCreateRouteSettings(state != nullptr ? state->route : nullptr);
    if (record != nullptr) {
      record->*field = static_cast<int32_t>(number);
    }
  }
  return error;
}

int _srpSessionLifeTimeDirective(MaState* state, cchar*, cchar* value) {
  return _setNumberDirective(state, value, &RouteSettings::srpSessionLifeTime);
}

int _sessionTimeoutDirective(MaState* state, cchar*, cchar* value) {
  return _setNumberDirective(state, value, &RouteSettings::sessionTimeout);
}

int _maxSrpSessionsDirective(MaState* state, cchar*, cchar* value) {
  return _setNumberDirective(state, value, &RouteSettings::maxSrpSessions);
}

int _requireDirective(MaState* state, cchar*, cchar* value) {
  RouteSettings* record = _getOrCreateRouteSettings(state != nullptr ? state->route : nullptr);
  if (record == nullptr) {
    return -1;
  }
  const char* cursor = value != nullptr ? value : "";
  std::set<std::string> methods;
  std::string token;

  // Method phase: names up to the keyword "permission" (in any case) or the end of the text.
  for (;;) {
    if (!readToken(&cursor, &token)) {
      return kRequireInvalidCharacter;
    }
    if (token.empty() || isPermissionKeyword(token)) {
      break;
    }
    std::string method = _upperAscii(token.c_str());
    methods.insert(method);
    record->methodPermissions[method].clear();
  }
  if (methods.empty()) {
    record->requiredPermissions.clear();
    record->methodPermissions.clear();
  }

  // Permission phase: every further token is a permission name, "permission" included.
  for (;;) {
    if (!readToken(&cursor, &token)) {
      return kRequireInvalidCharacter;
    }
    if (token.empty()) {
      break;
    }
    registerPermission(token);
    std::string name = _lowerAscii(token.c_str());
    if (methods.empty()) {
      record->requiredPermissions.insert(name);
    } else {
      for (const std::string& method : methods) {
        record->methodPermissions[method].insert(name);
      }
    }
  }
  return 0;
}

/* Helpers ------------------------------------------------------------------------------------- */

std::string _lowerAscii(const char* text) {
  std::string folded(text != nullptr ? text : "");
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return folded;
}

std::string _upperAscii(const char* text) {
  std::string folded(text != nullptr ? text : "");
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return folded;
}
