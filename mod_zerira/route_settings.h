// Per-route settings of the module, the default record, and the parsers of the four
// configuration directives that fill them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "appweb.h"

/// Route-data key under which a route's record is stored.
constexpr char kRouteSettingsKey[] = "zeRira";

/// Permission names, lower-case, in byte order, each once.
using PermissionSet = std::set<std::string>;

/// The module's settings of one route. Route records live in the server's managed memory
/// (managed by _routeSettingsManager); the default record is a static object of the module.
struct RouteSettings {
  /// The route that owns the record; null in the default record.
  HttpRoute* route = nullptr;
  /// "QV.Auth.SRPSessionLifeTime": seconds a pending SRP exchange is kept.
  int32_t srpSessionLifeTime = 30;
  /// "QV.Auth.SessionTimeout": the timeout given to the session manager.
  int32_t sessionTimeout = 3600;
  /// "QV.Auth.MaxSRPSessions": most pending SRP exchanges.
  int32_t maxSrpSessions = 100;
  /// Required for a request whose method has no entry in methodPermissions.
  PermissionSet requiredPermissions;
  /// Upper-case method name to the permissions required for requests with that method.
  std::map<std::string, PermissionSet> methodPermissions;
};

/// One configuration directive and its parser.
struct ZeRiraDirective {
  const char* name;
  MaDirective parser;
};

/// Number of the module's directives.
constexpr int kZeRiraDirectiveCount = 4;

/// The directives in the order start-up adds them: "QV.Auth.SRPSessionLifeTime",
/// "QV.Auth.SessionTimeout", "QV.Auth.MaxSRPSessions", "QV.Auth.Require".
extern const ZeRiraDirective kZeRiraDirectives[kZeRiraDirectiveCount];

/// Builds the default record (30, 3600, 100, no permissions, no route) in the module's static
/// storage and registers its destruction at exit. Called once by the module's static
/// initializer, before the entry point runs; a second call does nothing.
void _constructDefaultRouteSettings();

/// The default record; never changed.
const RouteSettings& _defaultRouteSettings();

/// The record the route sees (its own or its nearest ancestor's), else the default record.
/// Never null.
const RouteSettings* _getRouteSettings(HttpRoute* route);

/// The route's own record: made with the defaults when no route above has one, copied from
/// the inherited record on the route's first change. Null for a null route or when memory runs
/// out.
RouteSettings* _getOrCreateRouteSettings(HttpRoute* route);

/// Manager of route records: marks the record's route, and destroys the record when freed.
void _routeSettingsManager(void* record, int flags);

/// Parses a decimal number with stoiradix; a number above 0 is stored in `field` of the
/// state's route record. Returns the parse's error indication (0 for a number).
int _setNumberDirective(MaState* state, cchar* value, int32_t RouteSettings::*field);

/// "QV.Auth.SRPSessionLifeTime", "QV.Auth.SessionTimeout", "QV.Auth.MaxSRPSessions".
int _srpSessionLifeTimeDirective(MaState* state, cchar* key, cchar* value);
int _sessionTimeoutDirective(MaState* state, cchar* key, cchar* value);
int _maxSrpSessionsDirective(MaState* state, cchar* key, cchar* value);

/// "QV.Auth.Require [METHOD...] permission [NAME...]": 0, or -5 for a character other than a
/// letter, digit, '_' or white space after a token.
int _requireDirective(MaState* state, cchar* key, cchar* value);

/// ASCII ("C" locale) case folding.
std::string _lowerAscii(const char* text);
std::string _upperAscii(const char* text);
