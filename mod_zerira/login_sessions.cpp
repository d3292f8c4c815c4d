// Pending SRP exchanges, their identifiers and expiry, and the module's server-session variables.
#include "login_sessions.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "login_handler.h"
#include "qv/kep/Status.h"
#include "qvauth.h"
#include "route_settings.h"
#include "srp/random.h"
#include "user_database.h"

namespace {

constexpr char kXmlProlog[] = "<?xml version='1.0' encoding='UTF-8'?>";
constexpr int kExchangeIdEntropyBytes = 16;

int64_t systemClock() {
  return static_cast<int64_t>(std::time(nullptr));
}

ExchangeClock exchangeClock = systemClock;

// Storage of the exchange counter, constructed by the module's static initializer.
alignas(qv::kep::AtomicInt) unsigned char counterStorage[sizeof(qv::kep::AtomicInt)];
bool counterConstructed = false;

void putWord(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}

// Removes the entry (whose lock the caller holds once more), releases that hold and frees it.
ExchangeTable::iterator eraseLocked(StateBlock* state, ExchangeTable::iterator entry) {
  PendingExchange* exchange = entry->second;
  ExchangeTable::iterator next = state->exchanges.erase(entry);
  exchange->lock.Unlock();
  _destroyPendingExchange(exchange);
  delete exchange;
  return next;
}

}  // namespace

qv::kep::AtomicInt& exchangeCounter() {
  return *std::launder(reinterpret_cast<qv::kep::AtomicInt*>(counterStorage));
}

void _constructExchangeCounter() {
  if (!counterConstructed) {
    new (counterStorage) qv::kep::AtomicInt(0);
    counterConstructed = true;
  }
}

int64_t exchangeNow() {
  return exchangeClock();
}

void setExchangeClock(ExchangeClock clock) {
  exchangeClock = clock ? clock : systemClock;
}

void _stateBlockManager(void* block, int flags) {
  if (!(flags & MPR_MANAGE_FREE) || !block) {
    return;  // the block refers to no managed memory: nothing to mark
  }
  StateBlock* state = static_cast<StateBlock*>(block);
  state->tableLock.Lock();
  for (ExchangeTable::iterator entry = state->exchanges.begin(); entry != state->exchanges.end();) {
    // No request uses the block any more: waiting for an exchange's lock cannot deadlock.
    entry->second->lock.Lock();
    entry = eraseLocked(state, entry);
  }
  state->tableLock.Unlock();
  state->~StateBlock();
}

char* _newExchangeId() {
  // The random bytes make an identifier unpredictable from the clock and the order of logins;
  // the counter keeps two identifiers of one second apart.
  unsigned char input[8 + kExchangeIdEntropyBytes];
  putWord(input, static_cast<uint32_t>(exchangeCounter().Increment()));
  putWord(input + 4, static_cast<uint32_t>(exchangeNow()));
  randomBytes(input + 8, kExchangeIdEntropyBytes);
  char* digest = mprGetMD5WithPrefix(input, sizeof input, nullptr);
  std::memset(input, 0, sizeof input);
  if (!digest) {
    return nullptr;
  }
  return mprEncode64(digest);
}

void _sweepExpiredExchanges(StateBlock* state, const RouteSettings* settings) {
  TableGuard guard(state);
  const int64_t now = exchangeNow();
  for (ExchangeTable::iterator entry = state->exchanges.begin(); entry != state->exchanges.end();) {
    if (now - entry->second->created <= settings->srpSessionLifeTime ||
        !entry->second->lock.TryLock()) {
      // Young enough, or being completed: that request removes it itself.
      ++entry;
      continue;
    }
    entry = eraseLocked(state, entry);
  }
}

PendingExchange* _takePendingExchange(StateBlock* state, const char* id, ExchangeCommand command,
                                      bool* busy) {
  *busy = false;
  TableGuard guard(state);
  ExchangeTable::iterator entry = state->exchanges.find(id);
  // An exchange of the other command is not this request's: "/openkey" exchanges have a password
  // everyone knows and must never complete a "/login".
  if (entry == state->exchanges.end() || entry->second->command != command) {
    return nullptr;
  }
  if (!entry->second->lock.TryLock()) {
    *busy = true;
    return nullptr;
  }
  return entry->second;
}

bool _storePendingExchange(StateBlock* state, const char* id, SrpSession* session,
                           ExchangeCommand command) {
  TableGuard guard(state);
  if (state->exchanges.count(id) != 0) {
    return false;
  }
  PendingExchange* exchange = nullptr;
  try {
    exchange = new PendingExchange(session, exchangeNow(), command);
    state->exchanges.emplace(id, exchange);
  } catch (const std::exception&) {
    delete exchange;  // the session stays the caller's
    return false;
  }
  return true;
}

int _removePendingExchange(StateBlock* state, const char* id) {
  TableGuard guard(state);
  ExchangeTable::iterator entry = state->exchanges.find(id);
  // The request completing the exchange holds its lock already; the lock is recursive.
  if (entry == state->exchanges.end() || !entry->second->lock.TryLock()) {
    return 0;
  }
  eraseLocked(state, entry);
  return 1;
}

void _destroyPendingExchange(PendingExchange* exchange) {
  if (exchange->session) {
    freeSrpSession(exchange->session);
    exchange->session = nullptr;
  }
  exchange->lock.Unlock();
}

int _onLoginComplete(StateBlock* state, HttpQueue* queue, SrpSession* session, const char* keyText,
                     const RouteSettings* settings) {
  HttpConn* conn = queue->conn;
  std::string userName(session->username->data, static_cast<size_t>(session->username->length));
  {
    TableGuard guard(state);
    QvsmSession* server = _getOrCreateServerSession(conn, settings);
    if (server &&
        qvsmSetSessionVar(server, kUserNameVariable, userName.c_str(), QVSM_REPLACE) == 0 &&
        keyText) {
      qvsmSetSessionVar(server, kLoginKeyVariable, keyText, QVSM_REPLACE);
    }
  }
  _sendUserXml(queue, userName.c_str());
  return 0;
}

void _sendUserXml(HttpQueue* queue, const char* userName) {
  HttpConn* conn = queue->conn;
  qvauth::UserDatabase* users = _loginUserDatabase();
  if (!users) {
    _sendStatusError(conn, 500);
    return;
  }
  qv::kep::Status status;
  DatabaseRef<qvauth::XmlDocument> document(users->GetUserXml(userName, status));
  if (!document) {
    _sendStatusError(conn, 500);
    return;
  }
  uint32_t size = document->WriteXml(nullptr, nullptr);
  if (size == 0) {
    _sendStatusError(conn, 500);
    return;
  }
  const size_t prologLength = sizeof kXmlProlog - 1;
  std::vector<char> text(prologLength + size);
  std::memcpy(text.data(), kXmlProlog, prologLength);
  char* cursor = text.data() + prologLength;
  if (document->WriteXml(&cursor, text.data() + text.size()) == 0) {
    _sendStatusError(conn, 500);
    return;
  }
  httpSetContentType(conn, "text/xml");
  httpWriteBlock(queue, text.data(), static_cast<ssize>(text.size()), HTTP_BLOCK);
}

int _onOpenKeyComplete(StateBlock*, HttpQueue* queue, SrpSession*, const char* keyText,
                       const RouteSettings* settings) {
  QvsmSession* server = _getOrCreateServerSession(queue->conn, settings);
  if (server && keyText) {
    qvsmSetSessionVar(server, kOpenKeyVariable, keyText, QVSM_REPLACE);
  }
  return 0;
}

// The session manager writes its result code or length through the last argument of these
// three calls, whatever the outcome, so each gets an int of its own. The module does not read
// it: the returned pointer says all it needs.
QvsmSession* _getServerSession(HttpConn* conn) {
  int result;
  return qvsmGetSession_NoHash(conn, kSessionCookieName, &result);
}

QvsmSession* _getOrCreateServerSession(HttpConn* conn, const RouteSettings* settings) {
  int result;
  return qvsmGetOrCreateSession_NoHash(conn, kSessionCookieName, settings->sessionTimeout, 0,
                                       &result);
}

char* _getSessionVariable(QvsmSession* session, const char* name) {
  int length;
  return session ? qvsmGetSessionVar(session, name, &length) : nullptr;
}

void _logoutSession(StateBlock* state, QvsmSession* session, HttpConn* conn) {
  TableGuard guard(state);
  qvsmDeleteSessionVar(session, kUserNameVariable);
  qvsmDeleteSessionVar(session, kLoginKeyVariable);
  _killSession(state, session, conn);
}

void _killSession(StateBlock* state, QvsmSession* session, HttpConn* conn) {
  TableGuard guard(state);
  qvsmKillSession(session, conn);
}
