// The server core as the host program sees it: configuration, one request through route
// lookup, authentication and handlers, logging set-up and shutdown. Not for modules.
#ifndef PLATFORM_APPWEB_SRC_HOST_H_
#define PLATFORM_APPWEB_SRC_HOST_H_

#include <string>
#include <utility>
#include <vector>

#include "appweb.h"

namespace appweb {
namespace host {

/// Settings that the configuration gives to the listener.
struct ListenerSettings {
  std::string address = "127.0.0.1";
  int port = 8080;
  long long limitRequestBody = 65536;
  /// Seconds a connection may stay idle or stall mid-request before it is closed ("Timeout").
  unsigned connectionTimeout = 30;
};

/// One request as it came off the wire (or from a test).
struct RequestInput {
  std::string method;
  std::string target;  // request target as sent: path and query, not decoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool bodyTooLarge = false;  // the body went past LimitRequestBody (answered 413)
};

/// The answer to one request.
struct ResponseOutput {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
  std::string body;
};

/// Gives the user name a request's server session carries (request memory), or null.
using SessionUserLookup = char* (*)(HttpConn* conn);

/// Reads the configuration file, loading its modules; on failure returns false with a message
/// ("FILE:LINE: ..."). Call once, before serving.
APPWEB_API bool loadConfig(const std::string& path, ListenerSettings* settings, std::string* error);
/// Sets the log level; -v on the command line overrides the ErrorLog level.
APPWEB_API void setLogLevel(int level);
/// The log level in force.
APPWEB_API int logLevel();
/// Installs the session lookup run before authentication (null: none).
APPWEB_API void setSessionUserLookup(SessionUserLookup lookup);
/// Serves one request on the calling thread: route, session user, credentials, handlers, file
/// handler; all request memory is freed before it returns. Safe to call concurrently.
APPWEB_API void serveRequest(const RequestInput& in, ResponseOutput* out);
/// Moves the clock that Digest nonces are issued and checked by (tests of nonce expiry).
APPWEB_API void setNonceClockOffset(long long seconds);
/// Runs every start-up block's manager (a mark pass, then the frees in reverse order) and
/// releases the configuration. Call once, after the last request.
APPWEB_API void shutdown();

}  // namespace host
}  // namespace appweb

#endif  // PLATFORM_APPWEB_SRC_HOST_H_
