// Pending SRP exchanges of the login handler and what the module keeps in server sessions.
//
// An exchange spans two requests. Between them its SRP session waits in the exchange table of
// the shared state block under an identifier that the client returns as "ss". The table lock
// guards the table and the module's changes to server sessions; each pending exchange has a lock
// of its own, held by the request completing it. A request holding an exchange's lock may wait
// for the table lock; a path holding the table lock only tries an exchange's lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "appweb.h"
#include "qv/kep/AtomicInt.h"
#include "qv/kep/Mutex.h"
#include "qvsessmgr.h"
#include "srp/session.h"

struct RouteSettings;

/// Cookie naming the server session.
constexpr char kSessionCookieName[] = "_appwebSessionId_";
/// Session variables of a login and of an anonymous key.
constexpr char kUserNameVariable[] = "__qv_auth_username__";
constexpr char kLoginKeyVariable[] = "__qv_auth_key__";
constexpr char kOpenKeyVariable[] = "__qv_key__";

/// The command whose first request made an exchange; its second request must be the same one.
enum class ExchangeCommand { kLogin, kOpenKey };

/// One exchange between its first and its second request. Owned by the exchange table.
struct PendingExchange {
  PendingExchange(SrpSession* srpSession, int64_t createdAt, ExchangeCommand madeBy)
      : session(srpSession), created(createdAt), command(madeBy) {}

  SrpSession* session;  ///< owned; freed by _destroyPendingExchange
  int64_t created;      ///< whole seconds, from the exchange clock
  ExchangeCommand command;
  qv::kep::Mutex lock;  ///< held by the request completing the exchange
};

/// Identifier text to exchange, ordered by the bytes of the text. The keys are the module's own
/// copies, never request memory.
using ExchangeTable = std::map<std::string, PendingExchange*>;

/// The handlers' shared state, in the server's managed memory; the stage data of both handlers.
struct StateBlock {
  qv::kep::Mutex tableLock;  ///< recursive
  ExchangeTable exchanges;
};

/// Holds the table lock for a scope.
class TableGuard {
 public:
  explicit TableGuard(StateBlock* state) : lock_(state->tableLock) { lock_.Lock(); }
  ~TableGuard() { lock_.Unlock(); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;

 private:
  qv::kep::Mutex& lock_;
};

/// Operation an exchange step runs after a successful proof.
using ExchangeCompletionOp = int (*)(StateBlock* state, HttpQueue* queue, SrpSession* session,
                                     const char* keyText, const RouteSettings* settings);

/// A completion operation bound to the shared state block and the route settings.
struct ExchangeCompletion {
  ExchangeCompletionOp operation;
  StateBlock* state;
  const RouteSettings* settings;

  void operator()(HttpQueue* queue, SrpSession* session, const char* keyText) const {
    operation(state, queue, session, keyText, settings);
  }
};

/// The process-wide exchange counter; constructed with 0 by the module's static initializer.
qv::kep::AtomicInt& exchangeCounter();
/// Constructs the exchange counter (0). A second call does nothing.
void _constructExchangeCounter();

/// Current time in whole seconds as the exchanges see it (time() unless a test replaced it).
using ExchangeClock = int64_t (*)();
int64_t exchangeNow();
/// Replaces the exchange clock; null restores time().
void setExchangeClock(ExchangeClock clock);

/// Manager of the block: on free, frees every pending exchange, the table and the lock.
void _stateBlockManager(void* block, int flags);

/// A new identifier in the server's managed memory: base64 (mprEncode64) of the MD5 text of the
/// counter's new value and the time (32-bit little-endian words each) followed by 16 bytes of
/// the engine's random source. Null when the server has no memory.
char* _newExchangeId();

/// Removes and frees the exchanges older than the route's srpSessionLifeTime, except those whose
/// lock another request holds.
void _sweepExpiredExchanges(StateBlock* state, const RouteSettings* settings);

/// The exchange under `id` when it was made by `command`, its lock taken without waiting: null
/// when there is none, when another command made it, or (with *busy set) when another request
/// holds it. The caller holds no table lock.
PendingExchange* _takePendingExchange(StateBlock* state, const char* id, ExchangeCommand command,
                                      bool* busy);

/// Stores a new exchange under `id` (a copy); the caller holds the table lock. False when the
/// identifier is taken or memory runs out (the session is then not taken over).
bool _storePendingExchange(StateBlock* state, const char* id, SrpSession* session,
                           ExchangeCommand command);

/// 1 when the exchange under `id` was removed and freed; 0 when there is none or another thread
/// holds its lock.
int _removePendingExchange(StateBlock* state, const char* id);

/// Frees the exchange's SRP session and releases its lock (the caller then frees the record).
void _destroyPendingExchange(PendingExchange* exchange);

/// Stores the login (user name, then key text) in the connection's session and writes the
/// user's XML description as the reply.
int _onLoginComplete(StateBlock* state, HttpQueue* queue, SrpSession* session, const char* keyText,
                     const RouteSettings* settings);
/// Stores the key text of an anonymous exchange as "__qv_key__".
int _onOpenKeyComplete(StateBlock* state, HttpQueue* queue, SrpSession* session,
                       const char* keyText, const RouteSettings* settings);
/// Writes "<?xml version='1.0' encoding='UTF-8'?>" and the user's XML description as the reply
/// body (text/xml), or answers 500.
void _sendUserXml(HttpQueue* queue, const char* userName);

/// The connection's existing server session, or null; never creates one.
QvsmSession* _getServerSession(HttpConn* conn);
/// The connection's server session, created with the route's session timeout when it has none;
/// null when none can be had.
QvsmSession* _getOrCreateServerSession(HttpConn* conn, const RouteSettings* settings);
/// The variable's text in request memory; null when it is not set or there is no session.
char* _getSessionVariable(QvsmSession* session, const char* name);

/// Removes the login variables and kills the session, under the table lock.
void _logoutSession(StateBlock* state, QvsmSession* session, HttpConn* conn);
/// Kills the session, under the table lock.
void _killSession(StateBlock* state, QvsmSession* session, HttpConn* conn);
