// SRP session: the per-login record of the server side, its method dispatch, server lookups,
// the engine's process-wide settings and its one-time start-up.
#pragma once

#include <cstdint>

#include <cryptopp/integer.h>

#include "srp/bignum.h"
#include "srp/cstr.h"

struct SrpSession;
struct SrpServerLookup;

/// Flag bits of a session.
/// Part of the engine's interface for back ends with modular acceleration; here it does nothing.
constexpr int32_t kSrpFlagModularAccel = 1;
constexpr int32_t kSrpFlagPadValues = 2;  ///< pad A, B and g to the modulus length (SRP-6a)

/// Magic value the server methods' init stores in a session.
constexpr int32_t kSrpServerMagic = 28;

/// Server method table: one SRP variant's computations. Out arguments are the address of a
/// counted-string pointer: a null pointer there gets a new string, which the caller releases.
struct SrpServerMethod {
  const char* name;
  int (*init)(SrpSession* session);    ///< non-zero makes newSrpSession fail
  int (*finish)(SrpSession* session);  ///< releases the method data
  int (*params)(SrpSession* session, const unsigned char* modulus, int modulusLength,
                const unsigned char* generator, int generatorLength, const unsigned char* salt,
                int saltLength);
  int (*verifier)(SrpSession* session, const unsigned char* bytes, int length);
  int (*password)(SrpSession* session, const unsigned char* bytes, int length);
  int (*generatePublic)(SrpSession* session, CountedString** out);
  int (*key)(SrpSession* session, CountedString** out, const unsigned char* clientPublic,
             int clientPublicLength);
  int (*verify)(SrpSession* session, const unsigned char* proof, int proofLength);
  int (*respond)(SrpSession* session, CountedString** out);
  void* data;
};

/// Lookup method table: fills a session (parameters and verifier) from a user name.
struct SrpLookupMethod {
  const char* name;
  int (*init)(SrpServerLookup* lookup);    ///< may be null; non-zero makes creation fail
  int (*finish)(SrpServerLookup* lookup);  ///< may be null
  int (*lookup)(SrpServerLookup* lookup, SrpSession* session, const CountedString* username);
  void* data;
};

/// Server lookup object: a lookup method table and the table's data (null when created).
struct SrpServerLookup {
  const SrpLookupMethod* method;
  void* data;
};

/// Check on group parameters, run by setSrpParams; non-zero refuses them.
using SrpParamVerifyCallback = int (*)(SrpSession* session, const unsigned char* modulus,
                                       int modulusLength, const unsigned char* generator,
                                       int generatorLength);

/// Maps the modulus bit length to the bit length of the server secret b.
using SrpSecretBitsCallback = int (*)(int modulusBits);

/// One login exchange. Numbers and strings are owned by the session; `method` and
/// `serverLookup` are not. Callers may read `salt` and `username` directly.
struct SrpSession {
  int32_t magic;
  int32_t flags;
  CountedString* username;
  CryptoPP::Integer* modulus;      ///< N
  CryptoPP::Integer* generator;    ///< g
  CountedString* salt;             ///< s, raw bytes; created on first use
  CryptoPP::Integer* verifier;     ///< v (secret)
  CryptoPP::Integer* password;     ///< x (secret), only when a password was given
  CryptoPP::Integer* publicValue;  ///< B
  CryptoPP::Integer* secret;       ///< b (secret)
  CryptoPP::Integer* scrambler;    ///< u
  CryptoPP::Integer* premaster;    ///< S (secret)
  CountedString* extraData;        ///< appended to the full client-proof hash when non-empty
  const SrpServerMethod* method;
  void* methodData;       ///< owned by the method (init allocates, finish frees)
  BigContext bigContext;  ///< kept for back ends with a number context; always null here
  BigAccel accel;         ///< kept for back ends with modular acceleration; always null here
  SrpParamVerifyCallback paramVerify;
  SrpServerLookup* serverLookup;
};

// Start-up and process-wide settings. Set the settings before sessions are used.

/// Runs initSrpLibrary at most once per process, under the start-up mutex. Returns 0.
int initSrpLibraryOnce();
/// First call runs the big-number start hook and the entropy start-up, then marks the library
/// initialised; later calls do nothing. Returns 0.
int initSrpLibrary();
/// Clears the initialised mark and runs the big-number finish hook. The entropy start-up is not
/// undone and does not run again. Returns 0.
int finishSrpLibrary();
/// Sets the smallest modulus (in bits) setSrpParams accepts; 512 by default. Returns 0.
int setMinModulusBits(int bits);
/// The smallest modulus (in bits) setSrpParams accepts.
int minModulusBits();
/// Sets the secret-bits callback (must not be null). Returns 0.
int setSecretBitsCallback(SrpSecretBitsCallback callback);
/// What the current secret-bits callback gives for `modulusBits`.
int secretBitsFor(int modulusBits);
/// The default secret-bits callback: 256 for any modulus.
int defaultSecretBits(int modulusBits);
/// Part of the engine's interface for pluggable number engines; none is offered here: -1.
int useSrpEngine(const char* engine);

// Sessions.

/// New session for `method`, or null when memory runs out or the method's init fails.
SrpSession* newSrpSession(const SrpServerMethod* method);
/// Runs the method's finish, releases every owned field (secrets zeroed first) and frees the
/// session. Returns 0.
int freeSrpSession(SrpSession* session);
/// Attaches `lookup` (not owned). Returns 0.
int setSrpServerLookup(SrpSession* session, SrpServerLookup* lookup);
/// Installs the parameter check run by setSrpParams (null: none). Returns 0.
int setSrpParamVerifyCallback(SrpSession* session, SrpParamVerifyCallback callback);
/// Stores the NUL-terminated user name, then returns the attached lookup's result, or 0 when no
/// lookup is attached.
int setSrpUsername(SrpSession* session, const char* name);
/// setSrpUsername from a byte range.
int setSrpUsernameBytes(SrpSession* session, const unsigned char* name, int length);
/// Stores N, g and the salt (big-endian bytes), then checks them: -1 for a null pointer (nothing
/// changed) or a modulus below minModulusBits (values stay stored); a parameter check's non-zero
/// result as it is; else the method's params result. The user name must already be set.
int setSrpParams(SrpSession* session, const unsigned char* modulus, int modulusLength,
                 const unsigned char* generator, int generatorLength, const unsigned char* salt,
                 int saltLength);
/// Sets the verifier v through the method. Returns the method's result.
int setSrpVerifier(SrpSession* session, const unsigned char* bytes, int length);
/// Derives x and v from a password through the method. Returns the method's result.
int setSrpPassword(SrpSession* session, const unsigned char* bytes, int length);
/// setSrpPassword with a NUL-terminated password.
int setSrpPasswordString(SrpSession* session, const char* password);
/// Computes b and B (needs the parameters and the verifier); B's minimal bytes go to `out`.
/// Returns the method's result.
int generateServerPublic(SrpSession* session, CountedString** out);
/// Computes S and the 40-byte key K from A (needs B); K goes to `out` unless it is null.
/// Returns the method's result: -1 for an A longer than the modulus or a degenerate one.
int computeSessionKey(SrpSession* session, CountedString** out, const unsigned char* clientPublic,
                      int clientPublicLength);
/// Checks the client proof M1 (needs the key). Returns 0 when it is accepted.
int verifyClientProof(SrpSession* session, const unsigned char* proof, int proofLength);
/// Puts the server proof M2 into `out`; -1 for a null `out` and unless verifyClientProof
/// accepted the proof for the current key.
int serverProof(SrpSession* session, CountedString** out);
/// Appends bytes to the extra data hashed into the full client proof. Returns 0.
int appendSrpExtraData(SrpSession* session, const unsigned char* bytes, int length);

// Server lookups.

/// New lookup object (method, null data), or null when memory runs out or the table's init
/// fails. Init is skipped when the slot is null.
SrpServerLookup* newServerLookup(const SrpLookupMethod* method);
/// Runs the table's finish when present and frees the object. Returns 0.
int freeServerLookup(SrpServerLookup* lookup);
/// The table's lookup result for `session` and `username`.
int runServerLookup(SrpServerLookup* lookup, SrpSession* session, const CountedString* username);
