// The login handler "zeRiraHandler": the four commands, the two requests of an SRP exchange and
// the login page.
#include "login_handler.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "base64.h"
#include "edge.h"
#include "qv/kep/Status.h"
#include "qvsessmgr.h"
#include "route_settings.h"
#include "srp/cstr.h"
#include "srp/server.h"
#include "user_database.h"
#include "verifier_lookup.h"

namespace {

constexpr char kAuthParamsHeader[] = "X-QV-AUTH-PARAMS";
constexpr char kLoginPage[] = "${DOCUMENT_ROOT}/login.html";
constexpr size_t kPageChunk = 4096;
constexpr int kExchangeIdDraws = 9;

constexpr char kMatchEdge[] = "QV Auth Module -- _loginMatch() -- ";
constexpr char kReadyEdge[] = "QV Auth Module -- _loginReady() -- ";

// Removes the pending exchange of a second request when the request is done with it, whichever
// way it ends.
class ExchangeRemoval {
 public:
  ExchangeRemoval(StateBlock* state, const char* id) : state_(state), id_(id) {}
  ~ExchangeRemoval() { remove(); }
  ExchangeRemoval(const ExchangeRemoval&) = delete;
  ExchangeRemoval& operator=(const ExchangeRemoval&) = delete;

  void remove() {
    if (id_) {
      _removePendingExchange(state_, id_);
      id_ = nullptr;
    }
  }

 private:
  StateBlock* state_;
  const char* id_;
};

// Decodes a parameter in the URL-safe alphabet; false when it is too long or not base64.
bool decodeParameter(const char* text, unsigned char** bytes, int32_t* count) {
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  return decodeBase64(text, static_cast<int32_t>(length), true, bytes, count) > 0 && *bytes;
}

// Writes a text as the body, unchanged, as text/html, and finalizes.
void writeText(HttpQueue* queue, const char* text) {
  HttpConn* conn = queue->conn;
  if (!text) {
    _sendStatusError(conn, 500);
    return;
  }
  httpSetContentType(conn, "text/html");
  httpWriteBlock(queue, text, static_cast<ssize>(std::strlen(text)), HTTP_BLOCK);
  httpFinalize(conn);
}

// The login page with 403, read in blocks; 500 when it cannot be read.
void sendLoginPage(HttpQueue* queue) {
  HttpConn* conn = queue->conn;
  char* path = httpMakePath(conn->rx->route, nullptr, kLoginPage);
  FILE* page = path ? std::fopen(path, "rb") : nullptr;
  if (!page) {
    _sendStatusError(conn, 500);
    return;
  }
  char chunk[kPageChunk];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, page)) > 0) {
    httpWriteBlock(queue, chunk, static_cast<ssize>(got), HTTP_BLOCK);
  }
  bool failed = std::ferror(page) != 0;
  std::fclose(page);
  if (failed) {
    _sendStatusError(conn, 500);
    return;
  }
  httpSetContentType(conn, "text/html");
  httpSetStatus(conn, 403);
  httpFinalize(conn);
}

// Second request: A and M for the exchange that `pending` holds (its lock taken).
void completeExchange(StateBlock* state, HttpQueue* queue, const char* exchangeId,
                      PendingExchange* pending, const ExchangeCompletion& completion) {
  HttpConn* conn = queue->conn;
  ExchangeRemoval removal(state, exchangeId);
  auto fail = [&](int status) {
    removal.remove();
    _sendStatusError(conn, status);
  };
  const char* aText = httpGetParam(conn, "A", nullptr);
  const char* mText = httpGetParam(conn, "M", nullptr);
  if (!aText || !mText) {
    fail(400);
    return;
  }
  unsigned char* a = nullptr;
  unsigned char* m = nullptr;
  int32_t aLength = 0;
  int32_t mLength = 0;
  if (!decodeParameter(aText, &a, &aLength) || !decodeParameter(mText, &m, &mLength)) {
    fail(400);
    return;
  }
  SrpSession* session = pending->session;
  CountedString* key = newCountedString();
  if (!key) {
    fail(500);
    return;
  }
  if (computeSessionKey(session, &key, a, aLength) != 0) {
    clearReleaseCountedString(key);
    fail(400);
    return;
  }
  if (verifyClientProof(session, m, mLength) != 0) {
    removal.remove();
    clearReleaseCountedString(key);
    _sendStatusError(conn, 403);
    return;
  }
  char* keyText = encodeBase64(reinterpret_cast<const unsigned char*>(key->data), key->length);
  completion(queue, session, keyText);
  removal.remove();
  clearReleaseCountedString(key);
  httpFinalize(conn);
}

// First request: a new SRP session for the user, stored as a pending exchange, and the reply
// with N, s, B and ss.
void startExchange(StateBlock* state, HttpQueue* queue, const char* userName, bool anonymous,
                   const SrpLookupMethod* lookupMethod, const RouteSettings* settings) {
  HttpConn* conn = queue->conn;
  int32_t groupIndex = -1;
  SrpServerLookup lookup{lookupMethod, &groupIndex};
  SrpSession* session = newSrpSession(srp6aServerMethod());
  if (!session) {
    _sendStatusError(conn, 500);
    return;
  }
  auto fail = [&](int status) {
    freeSrpSession(session);
    _sendStatusError(conn, status);
  };
  setSrpServerLookup(session, &lookup);
  int looked = setSrpUsername(session, userName);
  // The lookup object lives on this stack only; the session must not keep it.
  setSrpServerLookup(session, nullptr);
  if (looked != 0 || !session->salt) {
    fail(500);
    return;
  }
  char* saltText = encodeBase64(reinterpret_cast<const unsigned char*>(session->salt->data),
                                session->salt->length);
  CountedString* serverPublic = newCountedString();
  if (!saltText || !serverPublic) {
    releaseCountedString(serverPublic);
    fail(500);
    return;
  }
  if (generateServerPublic(session, &serverPublic) != 0) {
    releaseCountedString(serverPublic);
    fail(500);
    return;
  }
  char* publicText = encodeBase64(reinterpret_cast<const unsigned char*>(serverPublic->data),
                                  serverPublic->length);
  releaseCountedString(serverPublic);
  if (!publicText) {
    fail(500);
    return;
  }

  TableGuard guard(state);
  if (settings->maxSrpSessions <= 0 ||
      state->exchanges.size() >= static_cast<size_t>(settings->maxSrpSessions)) {
    freeSrpSession(session);
    httpError(conn, 400, "%s", "Max session limit reached");
    return;
  }
  char* exchangeId = nullptr;
  for (int draw = 0; draw < kExchangeIdDraws && !exchangeId; ++draw) {
    char* candidate = _newExchangeId();
    if (candidate && state->exchanges.count(candidate) == 0) {
      exchangeId = candidate;
    }
  }
  if (!exchangeId || groupIndex < 0 ||
      !_storePendingExchange(state, exchangeId, session,
                             anonymous ? ExchangeCommand::kOpenKey : ExchangeCommand::kLogin)) {
    fail(500);
    return;
  }
  httpAddHeader(conn, kAuthParamsHeader, "N=%d,s=%s,B=%s,ss=%s", groupIndex, saltText, publicText,
                exchangeId);
  _sendStatusError(conn, 403);
}

}  // namespace

LoginCommand _loginCommand(const char* path) {
  if (!path) {
    return kNoCommand;
  }
  if (scaselesscmp(path, "/login") == 0) {
    return kLoginCommand;
  }
  if (scaselesscmp(path, "/logout") == 0) {
    return kLogoutCommand;
  }
  if (scaselesscmp(path, "/openkey") == 0) {
    return kOpenKeyCommand;
  }
  if (scaselesscmp(path, "/closekey") == 0) {
    return kCloseKeyCommand;
  }
  return kNoCommand;
}

void _useServerMemoryForBase64() {
  static const Base64Allocator serverMemory = {
      [](size_t size) -> void* {
        return size > static_cast<size_t>(std::numeric_limits<ssize>::max())
                   ? nullptr
                   : mprAllocMem(static_cast<ssize>(size), 0);
      },
      [](void*) {}};
  setBase64Allocator(&serverMemory);
}

qvauth::UserDatabase* _loginUserDatabase() {
  qvauth::Interface* database = _userDatabaseInterface();
  return database ? database->GetUserDatabase() : nullptr;
}

UserPresence _findUserPresence(const char* userName) {
  qvauth::UserDatabase* users = _loginUserDatabase();
  if (!users || !userName) {
    return UserPresence::kUnavailable;
  }
  qv::kep::Status status;
  DatabaseRef<qvauth::User> user(users->FindUser(userName, status));
  if (user) {
    return UserPresence::kKnown;
  }
  return status.IsError() ? UserPresence::kUnavailable : UserPresence::kUnknown;
}

bool _isKnownUser(const char* userName) {
  return _findUserPresence(userName) == UserPresence::kKnown;
}

void _sendStatusError(HttpConn* conn, int status) {
  httpError(conn, status, "%s", httpLookupStatus(conn->http, status));
}

int _loginMatch(HttpConn* conn, HttpRoute*, int) {
  return _callAtEdge(kMatchEdge, HTTP_ROUTE_REJECT, [conn]() {
    StateBlock* state =
        static_cast<StateBlock*>(httpLookupStageData(conn->http, kLoginHandlerName));
    if (state) {
      _revalidateSessionUser(state, conn);
    }
    if ((conn->rx->flags & (HTTP_GET | HTTP_POST)) == 0) {
      return HTTP_ROUTE_REJECT;
    }
    return _loginCommand(conn->rx->pathInfo) != kNoCommand ? HTTP_ROUTE_OK : HTTP_ROUTE_REJECT;
  });
}

void _loginReady(HttpQueue* queue) {
  HttpConn* conn = queue->conn;
  bool answered = _callAtEdge(kReadyEdge, false, [queue]() {
    _processLoginRequest(static_cast<StateBlock*>(queue->stage->stageData), queue);
    return true;
  });
  if (!answered && !httpIsFinalized(conn)) {
    _sendStatusError(conn, 500);
  }
}

void _revalidateSessionUser(StateBlock* state, HttpConn* conn) {
  QvsmSession* session = _getServerSession(conn);
  if (!session) {
    return;
  }
  char* userName = _getSessionVariable(session, kUserNameVariable);
  if (!userName) {
    return;
  }
  // Only a user the database says it does not know is logged out: a database that cannot
  // answer right now (busy, locked) must not end everyone's login.
  if (_findUserPresence(userName) == UserPresence::kUnknown) {
    _logoutSession(state, session, conn);
  }
}

void _srpExchange(StateBlock* state, HttpQueue* queue, const char* exchangeId, const char* userName,
                  bool anonymous, const SrpLookupMethod* lookupMethod,
                  const RouteSettings* settings, const ExchangeCompletion& completion) {
  HttpConn* conn = queue->conn;
  if (!userName) {
    userName = "";
  }
  if (*userName && !_isKnownUser(userName)) {
    _sendStatusError(conn, 403);
    return;
  }
  if (exchangeId) {
    bool busy = false;
    PendingExchange* pending = _takePendingExchange(
        state, exchangeId, anonymous ? ExchangeCommand::kOpenKey : ExchangeCommand::kLogin, &busy);
    if (busy) {
      _sendStatusError(conn, 403);
      return;
    }
    if (pending) {
      completeExchange(state, queue, exchangeId, pending, completion);
      return;
    }
  }
  if (!*userName && !anonymous) {
    return;  // neither a user name nor a pending exchange: the caller sends the login page
  }
  startExchange(state, queue, userName, anonymous, lookupMethod, settings);
}

void _processLoginRequest(StateBlock* state, HttpQueue* queue) {
  HttpConn* conn = queue->conn;
  const RouteSettings* settings = _getRouteSettings(conn->rx->route);
  const LoginCommand command = _loginCommand(conn->rx->pathInfo);
  _sweepExpiredExchanges(state, settings);
  const bool post = (conn->rx->flags & HTTP_POST) != 0;
  if (post) {
    httpAddParams(conn);
  }
  const char* exchangeId = httpGetParam(conn, "ss", nullptr);

  if (command == kOpenKeyCommand || command == kCloseKeyCommand) {
    QvsmSession* session = _getOrCreateServerSession(conn, settings);
    char* key = _getSessionVariable(session, kOpenKeyVariable);
    if (command == kOpenKeyCommand) {
      if (!key) {
        _srpExchange(state, queue, exchangeId, "", true, &kOpenKeyLookupMethod, settings,
                     ExchangeCompletion{_onOpenKeyComplete, state, settings});
      }
      httpFinalize(conn);
      return;
    }
    if (!key) {
      _sendStatusError(conn, 400);
      httpFinalize(conn);
      return;
    }
    {
      TableGuard guard(state);
      QvsmSession* current = _getServerSession(conn);
      if (current) {
        qvsmDeleteSessionVar(current, kOpenKeyVariable);
        _killSession(state, current, conn);
      }
    }
    httpFinalize(conn);
    return;
  }

  QvsmSession* session = _getServerSession(conn);
  char* loggedIn = _getSessionVariable(session, kUserNameVariable);
  if (loggedIn && _isKnownUser(loggedIn)) {
    if (command == kLogoutCommand) {
      char* text = mprAsprintf("User %s logged out.", loggedIn);
      _logoutSession(state, session, conn);
      writeText(queue, text);
    } else {
      writeText(queue, mprAsprintf("Logged in as: %s", loggedIn));
    }
    return;
  }
  if (command == kLogoutCommand) {
    httpError(conn, 400, "%s", "No one logged in.");
    return;
  }
  if (post) {
    httpAddParams(conn);
  }
  const char* name = httpGetParam(conn, "username", nullptr);
  char* userName = name ? slower(name) : nullptr;
  if (name && !userName) {
    _sendStatusError(conn, 500);
    return;
  }
  _srpExchange(state, queue, exchangeId, userName, false, &kLoginLookupMethod, settings,
               ExchangeCompletion{_onLoginComplete, state, settings});
  if (httpIsFinalized(conn)) {
    return;
  }
  sendLoginPage(queue);
}
