// The login handler "zeRiraHandler".
#pragma once

#include "appweb.h"

struct StateBlock;

/// Name of the handler.
constexpr char kLoginHandlerName[] = "zeRiraHandler";

/// Match callback of the login handler: 0 to take the request, 1 to let it pass.
int _loginMatch(HttpConn* conn, HttpRoute* route, int direction);

/// Ready callback of the login handler.
void _loginReady(HttpQueue* q);

/// Ends the connection's server session when the user database no longer knows its user.
void _revalidateSessionUser(StateBlock* block, HttpConn* conn);
