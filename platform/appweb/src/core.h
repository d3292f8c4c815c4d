// Internal types shared by the units of the server library.
#ifndef PLATFORM_APPWEB_SRC_CORE_H_
#define PLATFORM_APPWEB_SRC_CORE_H_

#include <regex.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appweb.h"

// A table of names: route data (pointers) or request/response fields (texts, in order).
struct MprHash {
  std::map<std::string, void*> data;
  std::vector<std::pair<std::string, std::string>> entries;
};

namespace appweb {

// Per-request memory: every managed block allocated on the thread while it serves a request.
struct Arena;

/// Makes arena the owner of the calling thread's allocations (null: server lifetime); returns
/// the previous one.
Arena* setCurrentArena(Arena* arena);
/// A new, empty arena.
Arena* createArena();
/// Runs the managers of the arena's blocks (reverse order, MPR_MANAGE_FREE), frees them and
/// the arena.
void destroyArena(Arena* arena);
/// Mark pass and then free pass over the server-lifetime blocks.
void releaseServerMemory();
/// A managed copy of text (length bytes, NUL added); null on failure.
char* managedCopy(const char* text, size_t length);
inline char* managedCopy(const std::string& text) {
  return managedCopy(text.data(), text.size());
}

/// Formats the final text of a log call and writes it, escaped, with a time stamp.
void writeLogLine(const char* tag, const std::string& text);
/// printf formatting into a std::string; false on a format failure.
bool formatText(std::string* out, const char* fmt, va_list args);

/// A route with the storage behind its fields.
struct RouteImpl {
  HttpRoute route{};
  HttpAuth auth{};
  std::string name, pattern, documents, realm, qop;
  bool hasPattern = false;
  regex_t regex{};
  std::vector<HttpStage*> handlers;
  MprHash data;
  RouteImpl* parent = nullptr;
  std::vector<std::unique_ptr<RouteImpl>> children;

  ~RouteImpl();
  /// Re-points the public fields at the storage (after a change).
  void sync();
};

/// A registered directive of a module.
struct Directive {
  MaDirective proc;
};

}  // namespace appweb

// The HTTP service: stages, stores, directives, routes.
struct Http {
  std::map<std::string, std::unique_ptr<HttpStage>> stages;
  std::vector<std::unique_ptr<std::string>> stageNames;
  std::map<std::string, std::unique_ptr<HttpAuthStore>> stores;
  std::map<std::string, appweb::Directive> directives;  // key: lower-case name
  std::unique_ptr<appweb::RouteImpl> topRoute;
  std::vector<appweb::RouteImpl*> routeOrder;  // the order routes are tried
  std::vector<std::unique_ptr<MprModule>> modules;
  MaAppweb appweb{};
};

namespace appweb {

/// The process's one HTTP service.
Http* service();

/// The authentication types "basic" and "digest".
HttpAuthType* basicAuthType();
HttpAuthType* digestAuthType();

/// A request being served: the public objects and their storage.
struct Request {
  HttpConn conn{};
  HttpRx rx{};
  HttpTx tx{};
  MprHash params, rxHeaders, txHeaders;
  std::string body;    // request body
  std::string txBody;  // response body
  bool paramsAdded = false;
};

/// The request behind a connection.
inline Request* requestOf(HttpConn* conn) {
  return reinterpret_cast<Request*>(conn);
}

/// Appends URL-decoded name=value pairs of an application/x-www-form-urlencoded text.
void addFormParams(MprHash* params, const std::string& text);
/// Percent-decodes text ('+' as a space when plusIsSpace); false on a bad escape.
bool urlDecode(const std::string& text, bool plusIsSpace, std::string* out);

/// The first value of name (compared without regard to case) in entries, or null.
const std::string* findEntry(const MprHash& table, const std::string& name);

/// Lower-case hex MD5 of bytes.
std::string md5Hex(const void* data, size_t length);

/// Checks the request's credentials on a route with an authentication type; true when the
/// request may go on (good credentials or none), false when it was answered with 401.
bool authenticate(Request* request, RouteImpl* route);

/// Serves a file under the route's documents directory.
void serveFile(Request* request, RouteImpl* route);

}  // namespace appweb

#endif  // PLATFORM_APPWEB_SRC_CORE_H_
