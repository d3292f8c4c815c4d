// The authentication store "ZERira": Basic and Digest credentials checked against the user
// database.
#pragma once

#include "appweb.h"

/// Name of the store as routes name it in AuthStore.
constexpr char kZeRiraStoreName[] = "ZERira";

/// The store's verification callback: true when the connection's credentials match the HA1 the
/// user database keeps for the user and the server's user object was created (conn->user), with
/// the user's aggregate permissions and groups, lower-cased, as roles.
bool _ZERiraVerifyUser(HttpConn* conn);

/// Whether two texts are equal (scmp gives 0), compared in time that depends on their lengths
/// only, never on where they first differ. Null counts as the empty text.
bool _sameText(const char* a, const char* b);
