// SRP server methods: the SRP-6 and SRP-6a tables a session dispatches to.
#pragma once

#include "srp/cstr.h"
#include "srp/session.h"

/// Length in bytes of the session key K.
constexpr int kSrpSessionKeyLength = 40;
/// Length in bytes of the proofs M1 and M2.
constexpr int kSrpProofLength = 20;

/// The static "SRP-6 server (qzr)" table: k = 3, no padding.
const SrpServerMethod* srp6ServerMethod();
/// The static "SRP-6a server (qzr)" table: k = H(N | PAD(g)), A, B and g padded to N's length.
const SrpServerMethod* srp6aServerMethod();

// The table slots; they are used through the tables, but also serve directly.

/// Sets magic 28 and flags 1 (SRP-6), allocates the method data. Returns 0, or -1 without memory.
int srp6ServerInit(SrpSession* session);
/// Sets magic 28 and flags 3 (SRP-6a), allocates the method data. Returns 0, or -1.
int srp6aServerInit(SrpSession* session);
/// Wipes and frees the method data. Returns 0.
int srpServerFinish(SrpSession* session);
/// Feeds H(N) xor H(g), H(user name) and the salt (as received) to the client proof. Returns 0.
int srpServerParams(SrpSession* session, const unsigned char* modulus, int modulusLength,
                    const unsigned char* generator, int generatorLength, const unsigned char* salt,
                    int saltLength);
/// v = the number of the given bytes. Returns 0, or -1 when it cannot be created.
int srpServerSetVerifier(SrpSession* session, const unsigned char* bytes, int length);
/// x = H(salt | H(user name ":" password)), v = g^x mod N. Returns 0, or -1 without parameters.
int srpServerSetPassword(SrpSession* session, const unsigned char* bytes, int length);
/// Draws b and computes B = (k*v + g^b) mod N with the given k; B's minimal bytes go to `out`
/// (a temporary when `out` is null). Returns 0, or -1 without parameters and verifier or when
/// the drawn b is zero (no b or B is then set).
int srpServerGenPubWithK(SrpSession* session, CountedString** out, const CryptoPP::Integer* k);
/// srpServerGenPubWithK with k = 3.
int srp6ServerGenPub(SrpSession* session, CountedString** out);
/// New k = H(minimal N | g's bytes): PAD(g) when `padded`, else g's minimal bytes; null when
/// memory runs out. The caller releases it with bigClearFree.
CryptoPP::Integer* srp6aMultiplier(const CryptoPP::Integer* modulus,
                                   const CryptoPP::Integer* generator, bool padded);
/// srpServerGenPubWithK with k = H(N | PAD(g)); -1 when k is zero.
int srp6aServerGenPub(SrpSession* session, CountedString** out);
/// Computes u, S and K from A and feeds the proof hashes; K goes to `out` unless it is null.
/// Returns -1 for an A longer than the modulus (nothing changed) or one for which
/// A * v^u mod N is 0, 1 or N - 1, and without B.
int srpServerKey(SrpSession* session, CountedString** out, const unsigned char* clientPublic,
                 int clientPublicLength);
/// Accepts M1 = H(B | K) (giving M2 = H(A | K)) or the full-form M1 (giving
/// M2 = H(A | M1 | K)); compared in constant time. One attempt per computed key: -1 before a
/// successful key step and on every later call.
int srpServerVerify(SrpSession* session, const unsigned char* proof, int proofLength);
/// Puts the stored 20-byte M2 into `out`; -1 for a null `out` and unless verify accepted the
/// proof for the current key.
int srpServerRespond(SrpSession* session, CountedString** out);

/// Test seam, for tests only: when set, the server secret's bytes come from this function instead
/// of randomBytes. It receives the buffer and the number of bytes to fill. Production code never
/// sets it, so b is always drawn from randomBytes there. Null restores randomBytes.
using SrpSecretSourceForTesting = void (*)(unsigned char* buffer, int count);
void setSrpSecretSourceForTesting(SrpSecretSourceForTesting source);
