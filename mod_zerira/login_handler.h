// The handler "zeRiraHandler": SRP-6a login over "/login", "/logout", "/openkey" and
// "/closekey", keeping its result in server sessions.
#pragma once

#include "appweb.h"
#include "login_sessions.h"
#include "qvauth.h"
#include "srp/session.h"

struct RouteSettings;

/// Name of the handler; its stage data is the shared state block.
constexpr char kLoginHandlerName[] = "zeRiraHandler";

/// Commands of the handler, from the request path (case-insensitive); 0 for any other path.
enum LoginCommand {
  kNoCommand = 0,
  kLoginCommand = 1,
  kLogoutCommand = 2,
  kOpenKeyCommand = 3,
  kCloseKeyCommand = 4
};

/// The command of a request path.
LoginCommand _loginCommand(const char* path);

/// Match callback: 0 takes GET and POST requests to the four paths, 1 refuses anything else.
/// Re-validates the session user first, for every request offered.
int _loginMatch(HttpConn* conn, HttpRoute* route, int direction);
/// Ready callback: answers the request (_processLoginRequest).
void _loginReady(HttpQueue* queue);

/// Answers one request of the handler.
void _processLoginRequest(StateBlock* state, HttpQueue* queue);

/// Runs one step of an SRP exchange and answers it, or (a first "/login" request without a user
/// name) returns without answering.
void _srpExchange(StateBlock* state, HttpQueue* queue, const char* exchangeId, const char* userName,
                  bool anonymous, const SrpLookupMethod* lookupMethod,
                  const RouteSettings* settings, const ExchangeCompletion& completion);

/// Logs the connection's session out when its user is no longer in the user database.
void _revalidateSessionUser(StateBlock* state, HttpConn* conn);

/// Error reply with the status and the server's standard text for it.
void _sendStatusError(HttpConn* conn, int status);

/// The module's user database; null when the library is not loaded.
qvauth::UserDatabase* _loginUserDatabase();

/// Makes the base64 codec allocate from the server's managed memory: its texts and buffers
/// belong to the request that asks for them. Nothing the module keeps across requests comes
/// from the codec.
void _useServerMemoryForBase64();

/// What FindUser says of a user: found, not found, or no answer (an error status, or no
/// database).
enum class UserPresence { kKnown, kUnknown, kUnavailable };

/// FindUser's answer for the user.
UserPresence _findUserPresence(const char* userName);

/// Whether the user database knows the user (FindUser).
bool _isKnownUser(const char* userName);
