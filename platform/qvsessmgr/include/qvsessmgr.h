// Server sessions: in-memory sessions of text variables, named by a cookie.
//
// A session id is 128 random bits (32 hex digits) sent as
// "Set-Cookie: NAME=ID; Path=/; HttpOnly; SameSite=Strict" when the session is created. A
// session's timeout is counted from its last use: every function below that finds the session
// refreshes it, and a session unused for longer is gone. A cookie that names no live session is
// never adopted: a new session always gets a new id of its own.
//
// Handles and strings returned belong to the calling request (server managed memory) and stay
// valid until it ends, even when another request kills the session meanwhile. Every function is
// safe under concurrent requests.
//
// zerira-host links this library and reads the variable "__qv_auth_username__" of the session
// named by "_appwebSessionId_" before it authenticates a request; a module imports the functions
// by linking libmod_qvsessmgr.so.
#ifndef PLATFORM_QVSESSMGR_INCLUDE_QVSESSMGR_H_
#define PLATFORM_QVSESSMGR_INCLUDE_QVSESSMGR_H_

#include "appweb.h"

/* Exported from libmod_qvsessmgr.so, which is built with hidden visibility. */
#define QVSM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A session as one request sees it (opaque). */
typedef struct QvsmSession QvsmSession;

/* Values stored through the integer out-pointers of the session getters. Every getter writes
   through its out-pointer, whatever the outcome: a caller must pass the address of an int. */
#define QVSM_FOUND 0   /* the connection's existing session */
#define QVSM_CREATED 1 /* a new session, its cookie added to the response */
#define QVSM_NONE 2    /* no live session (qvsmGetSession_NoHash) */
#define QVSM_FAILED -1 /* bad argument or out of memory */

/* qvsmSetSessionVar flag: replace an existing value (without it an existing value is kept). */
#define QVSM_REPLACE 1

/// The live session named by the cookie cookieName of the request, refreshed; null when there
/// is none; never creates one. *result is QVSM_FOUND, QVSM_NONE or QVSM_FAILED.
QVSM_API QvsmSession* qvsmGetSession_NoHash(HttpConn* conn, cchar* cookieName, int* result);
/// The connection's live session, or a new one with timeout seconds (> 0) under a fresh id
/// whose cookie is set on the response; flags must be 0; null on failure. *result is
/// QVSM_FOUND, QVSM_CREATED or QVSM_FAILED. An existing session keeps its own timeout.
QVSM_API QvsmSession* qvsmGetOrCreateSession_NoHash(HttpConn* conn, cchar* cookieName, int timeout,
                                                    int flags, int* result);
/// A request-memory copy of the variable's text, null when unset or the session has ended;
/// *length is its length in bytes, or -1 when null.
QVSM_API char* qvsmGetSessionVar(QvsmSession* session, cchar* name, int* length);
/// Sets the variable to a copy of value (QVSM_REPLACE: replace an existing value); 0 on
/// success, 1 when an existing value was kept, -1 when the session has ended or on bad args.
QVSM_API int qvsmSetSessionVar(QvsmSession* session, cchar* name, cchar* value, int flags);
/// Removes the variable; 0 when it was set, 1 when it was not, -1 when the session has ended.
QVSM_API int qvsmDeleteSessionVar(QvsmSession* session, cchar* name);
/// Ends the session: later lookups of its id find nothing; 0, or -1 when it had already ended.
QVSM_API int qvsmKillSession(QvsmSession* session, HttpConn* conn);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_QVSESSMGR_INCLUDE_QVSESSMGR_H_
