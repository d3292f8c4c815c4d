// The "/login" lookup on the user database, and the two lookup method tables of the login
// handler, both named "QV Auth".
#pragma once

#include "qvauth.h"
#include "srp/cstr.h"
#include "srp/session.h"

/// Lookup table of "/login": a user's stored salt, verifier and group (_lookupUserVerifier).
extern const SrpLookupMethod kLoginLookupMethod;
/// Lookup table of "/openkey": the anonymous verifier of a random group (_lookupAnonymous).
extern const SrpLookupMethod kOpenKeyLookupMethod;

/// Does nothing; the tables' init and finish.
int _lookupHook(SrpServerLookup* lookup);

/// Fills the session from the stored verifier text of the user `username` in `users`: -1 for a
/// missing database, an unknown user, a user without verifier text or a malformed one.
int _lookupUserVerifierIn(qvauth::UserDatabase* users, SrpServerLookup* lookup, SrpSession* session,
                          const CountedString* username);

/// _lookupUserVerifierIn on the module's user database.
int _lookupUserVerifier(SrpServerLookup* lookup, SrpSession* session,
                        const CountedString* username);
