// The module's entry point: starts the SRP engine, loads the user database and registers the
// handlers, the directives and the authentication store "ZERira".
#include <exception>
#include <new>

#include "appweb.h"
#include "auth_store.h"
#include "login_handler.h"
#include "login_sessions.h"
#include "perm_handler.h"
#include "qv/kep/Exception.h"
#include "route_settings.h"
#include "srp/session.h"
#include "srp_groups.h"
#include "user_database.h"

#define ZERIRA_EXPORT __attribute__((visibility("default")))

extern "C" ZERIRA_EXPORT int maZeRiraModuleInit(Http* http, MprModule* module);

namespace {

constexpr int kModuleFailed = -16;

// Loads the user-database library into the process's holder; false (logged) on failure.
bool loadUserDatabase() {
  try {
    _loadUserDatabase(_userDatabaseHolder());
    return true;
  } catch (const qv::kep::exception::Exception&) {
  } catch (const std::exception&) {
    // A failure outside the foundation's kinds (no memory while building the path) ends
    // start-up the same way.
  }
  mprError("QV Auth Module -- Caught exception while loading ZERira shared library");
  return false;
}

// A new shared state block in the server's managed memory; null on failure.
StateBlock* createStateBlock() {
  void* memory = mprAllocMem(sizeof(StateBlock), MPR_ALLOC_MANAGER | MPR_ALLOC_ZERO);
  if (memory == nullptr) {
    return nullptr;
  }
  StateBlock* block = nullptr;
  try {
    block = new (memory) StateBlock();
  } catch (const std::exception&) {
    return nullptr;
  }
  return static_cast<StateBlock*>(mprSetManager(block, _stateBlockManager));
}

void setHandler(HttpStage* handler, StateBlock* block, HttpMatch match, HttpReady ready) {
  handler->stageData = block;
  handler->match = match;
  handler->ready = ready;
}

int failModule() {
  mprError("QV Auth Module -- Failed to load ZERira module");
  return kModuleFailed;
}

}  // namespace

/* Registration -------------------------------------------------------------------------------- */

int maZeRiraModuleInit(Http* http, MprModule* module) {
  initSrpLibraryOnce();
  _registerSrpGroupsWithEngine();
  if (!loadUserDatabase()) {
    return kModuleFailed;
  }
  HttpStage* loginHandler = httpCreateHandler(http, kLoginHandlerName, module);
  if (loginHandler == nullptr) {
    return failModule();
  }
  HttpStage* permHandler = httpCreateHandler(http, kPermHandlerName, module);
  if (permHandler == nullptr) {
    return failModule();
  }
  StateBlock* block = createStateBlock();
  if (block == nullptr) {
    return failModule();
  }
  setHandler(loginHandler, block, _loginMatch, _loginReady);
  setHandler(permHandler, block, _permCheckMatch, _permCheckReady);

  auto* context = static_cast<MaAppweb*>(httpGetContext(http));
  if (context == nullptr) {
    return failModule();
  }
  for (const ZeRiraDirective& directive : kZeRiraDirectives) {
    maAddDirective(context, directive.name, directive.parser);
  }
  if (httpAddAuthStore(http, kZeRiraStoreName, _ZERiraVerifyUser) != 0) {
    return failModule();
  }
  mprLog(4, "QV Auth Module -- ZERira module loaded");
  return 0;
}
