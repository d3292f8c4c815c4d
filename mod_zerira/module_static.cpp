// The module's process-wide objects, built when the loader maps the module, before its entry
// point runs, and destroyed at exit in the reverse order.
#include "login_handler.h"
#include "login_sessions.h"
#include "route_settings.h"
#include "srp_groups.h"
#include "user_database.h"

namespace {

void _moduleStaticInit() {
  buildSrpGroups();
  _constructUserDatabaseHolder();
  _constructExchangeCounter();
  _constructDefaultRouteSettings();
  _useServerMemoryForBase64();
}

struct ModuleStaticInit {
  ModuleStaticInit() { _moduleStaticInit(); }
} moduleStaticInit;

}  // namespace
