// The module's two SRP lookups: a user's stored verifier text, and the anonymous verifier of the
// user name "" with the password "". Both fill an SRP session with N, g, the salt and the
// verifier of one of the module's groups and report the group's index through the lookup
// object's data pointer (an int32_t).
#pragma once

#include <cstdint>

#include "srp/cstr.h"
#include "srp/session.h"

/// A stored verifier text taken apart. The byte buffers come from the codec's allocator
/// (base64.h) and belong to the caller (releaseStoredVerifier).
struct StoredVerifier {
  unsigned char* salt;
  int32_t saltLength;
  unsigned char* verifier;
  int32_t verifierLength;
  int32_t groupIndex;  ///< 0 to 4
};

/// Position of the first '$' of a NUL-terminated text, or of its terminating NUL.
const char* _findDollar(const char* text);

/// Parses a stored verifier text: three characters the module does not interpret, the base64
/// salt, '$', the base64 verifier, '$', the group index in decimal (an empty index is 0;
/// characters after the digits are ignored). Returns 0 and fills *out, or -1 for a malformed
/// text (shorter than three characters, a missing or third '$', undecodable base64, an index
/// outside 0 to 4), leaving *out empty.
int parseStoredVerifierText(const char* text, StoredVerifier* out);

/// Releases the buffers of a parsed text and empties it.
void releaseStoredVerifier(StoredVerifier* stored);

/// Fills the session from a user's stored verifier text, once fetched from the user database:
/// the group's N and g and the salt (setSrpParams), the group index through lookup->data, then
/// the verifier (setSrpVerifier). The session's user name must already be set. Returns 0, or -1
/// for a malformed text or a refusal of the engine.
int _lookupVerifierText(SrpServerLookup* lookup, SrpSession* session, const char* text);

/// The anonymous lookup: a random one of the five groups, 16 random salt bytes and
/// v = g^x mod N with x = SHA1(salt | SHA1(":")), for the user name "" and the password "".
/// The user name is ignored. Returns 0, or -1 when the groups are not built or the engine
/// refuses.
int _lookupAnonymous(SrpServerLookup* lookup, SrpSession* session, const CountedString* username);
