// The login handler: until the SRP exchange is served here it takes no request.
#include "login_handler.h"

int _loginMatch(HttpConn*, HttpRoute*, int) {
  return HTTP_ROUTE_REJECT;
}

void _loginReady(HttpQueue*) {}

void _revalidateSessionUser(StateBlock*, HttpConn*) {}
