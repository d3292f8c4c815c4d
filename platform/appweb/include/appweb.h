// Server API for modules: the HTTP service, stages, routes, authentication, requests,
// managed memory, strings, hashes and logging, with the names and argument orders of Appweb 4.
//
// Memory: every block that an API function returns, and every block of mprAllocMem, belongs
// to the request that the calling thread is serving and is freed when that request ends. Called
// outside a request (module start-up, configuration directives), the block lives until the
// server shuts down. A module copies what it keeps across requests.
#ifndef PLATFORM_APPWEB_INCLUDE_APPWEB_H_
#define PLATFORM_APPWEB_INCLUDE_APPWEB_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Exported from libappweb.so, which is built with hidden visibility. */
#define APPWEB_API __attribute__((visibility("default")))

#if defined(__GNUC__)
#define APPWEB_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define APPWEB_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef const char cchar;
typedef const void cvoid;
typedef ptrdiff_t ssize;
typedef int64_t int64;

/* Managed memory ----------------------------------------------------------------------------- */

#define MPR_ALLOC_MANAGER 0x1 /* the block has room for a manager (mprSetManager) */
#define MPR_ALLOC_ZERO 0x2    /* the block is zero-filled */

#define MPR_MANAGE_FREE 0x1 /* manager flag: the block is being freed */
#define MPR_MANAGE_MARK 0x2 /* manager flag: mark the managed blocks this block refers to */

/* Called with MPR_MANAGE_FREE once, just before the block's memory is released, and with
   MPR_MANAGE_MARK when the server checks live memory (once at shutdown, before the frees). */
typedef void (*MprManager)(void* ptr, int flags);

/// Allocates size bytes (flags MPR_ALLOC_*) owned by the current request, or by the server
/// outside a request; aligned for any type; null on failure or when size is negative.
APPWEB_API void* mprAllocMem(ssize size, int flags);
/// Gives the block (allocated with MPR_ALLOC_MANAGER) its manager; returns the block, null for
/// null.
APPWEB_API void* mprSetManager(void* ptr, MprManager manager);
/// Marks a server block as live during the mark pass; null and anything else are ignored.
APPWEB_API void mprMarkBlock(cvoid* ptr);

/* Logging ------------------------------------------------------------------------------------ */

/// Formats (printf) and writes a time-stamped line to the error log when level <= the log level;
/// control characters of the final text are escaped so a line cannot be forged.
APPWEB_API void mprLog(int level, cchar* fmt, ...) APPWEB_PRINTF(2, 3);
/// Formats (printf) and writes a time-stamped error line to the error log at every log level.
APPWEB_API void mprError(cchar* fmt, ...) APPWEB_PRINTF(1, 2);

/* Strings and hashes (results in managed memory) -------------------------------------------- */

/// Formats (printf) into a new managed string; null on failure.
APPWEB_API char* mprAsprintf(cchar* fmt, ...) APPWEB_PRINTF(1, 2);
/// Formats (printf) into a new managed string; null on failure.
APPWEB_API char* sfmt(cchar* fmt, ...) APPWEB_PRINTF(1, 2);
/// Compares bytes like strcmp; null sorts before any string and equals null.
APPWEB_API int scmp(cchar* s1, cchar* s2);
/// Compares like scmp, ASCII letters without regard to case.
APPWEB_API int scaselesscmp(cchar* s1, cchar* s2);
/// A new managed copy of str with ASCII letters in lower case; null for null.
APPWEB_API char* slower(cchar* str);
/// Parses an optionally signed integer in radix 2..36 (radix 0: "0x" hex, "0" octal, else 10)
/// after leading white space; *err (when given) is 0 when the whole text is a number in range,
/// else -1 (the result is then 0 for no digits, or the clamped value on overflow).
APPWEB_API int64 stoiradix(cchar* str, int radix, int* err);
/// MD5 of the NUL-terminated str as 32 lower-case hex digits; null on failure.
APPWEB_API char* mprGetMD5(cchar* str);
/// MD5 of len bytes of buf (len < 0: strlen) as lower-case hex, preceded by prefix when not null.
APPWEB_API char* mprGetMD5WithPrefix(cvoid* buf, ssize len, cchar* prefix);
/// Base64 (RFC 4648, padded) of the NUL-terminated str; null on failure.
APPWEB_API char* mprEncode64(cchar* str);

/* Core types --------------------------------------------------------------------------------- */

typedef struct Http Http;       /* the HTTP service (opaque) */
typedef struct MprHash MprHash; /* a server table of names (opaque) */
typedef struct HttpConn HttpConn;
typedef struct HttpQueue HttpQueue;
typedef struct HttpRoute HttpRoute;
typedef struct HttpAuth HttpAuth;

/* A loaded module: passed to its entry point "ma<Name>Init". */
typedef struct MprModule {
  char* name;   /* as written in LoadModule */
  char* path;   /* file the module was loaded from */
  void* handle; /* the dlopen handle */
} MprModule;

/* Entry point of a module: 0 when the module is ready. */
typedef int (*MprModuleEntry)(Http* http, MprModule* module);

/* Directions given to a stage's match callback. */
#define HTTP_STAGE_RX 0x1
#define HTTP_STAGE_TX 0x2

/* Results of a match callback. */
#define HTTP_ROUTE_OK 0     /* the stage takes the request */
#define HTTP_ROUTE_REJECT 1 /* the stage does not take it */

/* Match callback: HTTP_ROUTE_OK (0) to take the request, else HTTP_ROUTE_REJECT. */
typedef int (*HttpMatch)(HttpConn* conn, HttpRoute* route, int dir);
/* Ready callback: answers the request the stage took. */
typedef void (*HttpReady)(HttpQueue* q);

/* A request handler. */
typedef struct HttpStage {
  char* name;
  void* stageData; /* the module's data, set by the module */
  HttpMatch match; /* null: the handler takes every request offered */
  HttpReady ready; /* null: nothing is written; the server finalizes the response */
} HttpStage;

/* The queue through which a handler answers a request. */
struct HttpQueue {
  HttpConn* conn;
  HttpStage* stage; /* the handler that took the request */
};

/* Authentication ----------------------------------------------------------------------------- */

/* Sends the challenge of an authentication type (adds WWW-Authenticate, sets 401). */
typedef void (*HttpAskLogin)(HttpConn* conn);
/* Checks the connection's credentials; true when they are good (conn->user may then be set). */
typedef bool (*HttpVerifyUser)(HttpConn* conn);

typedef struct HttpAuthType {
  char* name; /* "basic" or "digest" */
  HttpAskLogin askLogin;
} HttpAuthType;

typedef struct HttpAuthStore {
  char* name;
  HttpVerifyUser verifyUser;
} HttpAuthStore;

/* A route's authentication settings (AuthType, AuthStore, AuthDigestQop). */
struct HttpAuth {
  HttpAuthType* type;   /* null: the route asks for no credentials */
  HttpAuthStore* store; /* null: no store named */
  char* realm;          /* null when not set */
  char* qop;            /* Digest quality of protection: "auth", "none", or null when not set */
};

typedef struct HttpUser {
  char* name;
  char* password;
  char* roles; /* space-separated role names, as given to httpCreateUser */
} HttpUser;

/* Routes ------------------------------------------------------------------------------------- */

struct HttpRoute {
  char* name;           /* the pattern as written in <Route PATTERN>; "default" for the top level */
  char* pattern;        /* extended regular expression matched against the request path */
  HttpRoute* parent;    /* the enclosing route; null for the top level */
  char* documents;      /* documents directory (Documents), absolute */
  HttpAuth* auth;       /* never null; a child starts with a copy of its parent's */
  HttpStage** handlers; /* handlers in the order they are asked (AddHandler, SetHandler) */
  int handlerCount;
  MprHash* data; /* route data: httpGetRouteData, httpSetRouteData */
};

/* Requests ----------------------------------------------------------------------------------- */

/* Method flags of HttpRx.flags. */
#define HTTP_DELETE 0x1
#define HTTP_GET 0x2
#define HTTP_HEAD 0x4
#define HTTP_OPTIONS 0x8
#define HTTP_POST 0x10
#define HTTP_PUT 0x20
#define HTTP_TRACE 0x40

typedef struct HttpRx {
  char* method;     /* the method as sent, e.g. "GET" */
  int flags;        /* one HTTP_<METHOD> flag; 0 for another method */
  char* uri;        /* the request target as sent (path and query, not decoded) */
  char* pathInfo;   /* the URL-decoded path, without the query */
  HttpRoute* route; /* the route that serves the request */
  MprHash* params;  /* request parameters: httpGetParam */
  MprHash* headers; /* request headers, names in lower case */
  char* cookie;     /* the Cookie header, or null */
} HttpRx;

typedef struct HttpTx {
  int status;       /* 200 until set */
  MprHash* headers; /* response headers */
  char* mimeType;   /* the Content-Type, or null */
  char* body;       /* the response body written so far (read only) */
  ssize length;     /* its length in bytes */
  int finalized;    /* non-zero once the response is complete */
} HttpTx;

struct HttpConn {
  Http* http;
  HttpRx* rx;
  HttpTx* tx;
  char* username;  /* from the credentials or the login session; null when anonymous */
  char* password;  /* Basic: the password; Digest: the client's response */
  char* authType;  /* "basic" or "digest" as the credentials named it; null without them */
  char* authNonce; /* Digest fields as the client sent them */
  char* authNc;
  char* authCnonce;
  char* authQop;
  HttpUser* user; /* set by the store's verifyUser (httpCreateUser) */
};

/* Configuration ------------------------------------------------------------------------------ */

typedef struct MaAppweb {
  Http* http;
} MaAppweb;

/* State of the configuration section being read. */
typedef struct MaState {
  HttpRoute* route; /* the route of the current section */
  HttpAuth* auth;   /* that route's authentication settings */
  MaAppweb* appweb;
  char* filename; /* configuration file being read */
  int lineNumber; /* line of the directive */
} MaState;

/* A directive's parser: 0 accepts the directive, any other value is a configuration error. */
typedef int (*MaDirective)(MaState* state, cchar* key, cchar* value);

/* Service, stages and directives ------------------------------------------------------------- */

/// Creates and registers a handler stage named name; its stageData, match and ready are null
/// until the module sets them; null on failure or when a stage of that name exists.
APPWEB_API HttpStage* httpCreateHandler(Http* http, cchar* name, MprModule* module);
/// The stageData of the stage named name, or null when there is no such stage.
APPWEB_API void* httpLookupStageData(Http* http, cchar* name);
/// The server context to add directives to (the MaAppweb object); null on failure.
APPWEB_API void* httpGetContext(Http* http);
/// Registers a directive (matched without regard to case); its parser is called for each
/// occurrence in the configuration read afterwards; 0 on success.
APPWEB_API int maAddDirective(MaAppweb* appweb, cchar* directive, MaDirective proc);
/// Registers an authentication store for AuthStore NAME; 0 on success, negative when the name
/// is taken or an argument is null.
APPWEB_API int httpAddAuthStore(Http* http, cchar* name, HttpVerifyUser verifyUser);
/// A new user in request memory with copies of name, password and roles (nulls kept as null);
/// null on failure. The caller stores it in conn->user.
APPWEB_API HttpUser* httpCreateUser(HttpAuth* auth, cchar* name, cchar* password, cchar* roles);

/* Route data --------------------------------------------------------------------------------- */

/// The data stored under key on the route, else on its nearest ancestor that has some; null.
APPWEB_API void* httpGetRouteData(HttpRoute* route, cchar* key);
/// Stores data under key on this route only (replacing its own); children that set nothing
/// themselves see it through httpGetRouteData.
APPWEB_API void httpSetRouteData(HttpRoute* route, cchar* key, void* data);
/// Expands "${DOCUMENT_ROOT}" in path to the route's documents directory; a relative result is
/// joined to dir (null: kept relative); a new managed string, null on failure.
APPWEB_API char* httpMakePath(HttpRoute* route, cchar* dir, cchar* path);

/* Requests ----------------------------------------------------------------------------------- */

/// Adds the parameters of a form body (POST, application/x-www-form-urlencoded, URL-decoded)
/// to the request's parameters, once; query parameters are always present.
APPWEB_API void httpAddParams(HttpConn* conn);
/// The parameter's value (the first one given), or defaultValue when absent.
APPWEB_API cchar* httpGetParam(HttpConn* conn, cchar* var, cchar* defaultValue);
/// The request header's value (name without regard to case), or null.
APPWEB_API cchar* httpGetHeader(HttpConn* conn, cchar* key);

/* Responses ---------------------------------------------------------------------------------- */

#define HTTP_BLOCK 0x1 /* httpWriteBlock: wait until the data is accepted (always the case) */

/// Adds a response header formatted from fmt, only when no header of that name exists (names
/// without regard to case); a value with CR or LF is refused and logged.
APPWEB_API void httpAddHeader(HttpConn* conn, cchar* key, cchar* fmt, ...) APPWEB_PRINTF(3, 4);
/// Adds a response header with value taken as is, only when absent; CR or LF refused.
APPWEB_API void httpAddHeaderString(HttpConn* conn, cchar* key, cchar* value);
/// Sets a response header to value taken as is, replacing one of that name; CR or LF refused.
APPWEB_API void httpSetHeaderString(HttpConn* conn, cchar* key, cchar* value);
/// Sets the response's Content-Type; a type with CR or LF is refused and logged.
APPWEB_API void httpSetContentType(HttpConn* conn, cchar* mimeType);
/// Appends size bytes to the response body; returns size, or -1 once finalized or on failure.
APPWEB_API ssize httpWriteBlock(HttpQueue* q, cchar* buf, ssize size, int flags);
/// Sets the response status (100..599; other values are ignored).
APPWEB_API void httpSetStatus(HttpConn* conn, int status);
/// Unless finalized: sets status, replaces the body by an HTML page holding the formatted
/// message HTML-escaped (the message is formatted once and then used only as text), sets
/// text/html, keeps headers already added, and finalizes.
APPWEB_API void httpError(HttpConn* conn, int status, cchar* fmt, ...) APPWEB_PRINTF(3, 4);
/// Marks the response complete; later writes are refused.
APPWEB_API void httpFinalize(HttpConn* conn);
/// True once the response is finalized.
APPWEB_API bool httpIsFinalized(HttpConn* conn);
/// The standard reason phrase of status (e.g. 403 "Forbidden"); "Custom error" when unknown.
APPWEB_API cchar* httpLookupStatus(Http* http, int status);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_APPWEB_INCLUDE_APPWEB_H_
