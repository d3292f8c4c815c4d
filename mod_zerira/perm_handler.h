// The permission handler "zeRiraPermHandler": takes, and refuses with 401, every request on a
// route of the store "ZERira" whose user lacks one of the permissions the route requires for the
// request's method.
#pragma once

#include "appweb.h"

/// Name of the handler.
constexpr char kPermHandlerName[] = "zeRiraPermHandler";

/// Match callback: 0 (HTTP_ROUTE_OK) to take the request because it must be refused, 1 to let
/// it pass on to the route's other handlers.
int _permCheckMatch(HttpConn* conn, HttpRoute* route, int direction);

/// Ready callback: asks for a login through the route's authentication type, when it has one,
/// then answers 401 and finalizes.
void _permCheckReady(HttpQueue* q);
