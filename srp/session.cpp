// SRP session: the per-login record of the server side, its method dispatch, server lookups,
// the engine's process-wide settings and its one-time start-up.
#include "srp/session.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qv/kep/Mutex.h"
#include "srp/random.h"

using CryptoPP::Integer;

namespace {

int minimumModulusBits = 512;
SrpSecretBitsCallback secretBitsCallback = defaultSecretBits;
bool libraryInitialised = false;

// Built by a static initialiser before the module's entry point runs; destroyed at exit.
qv::kep::Mutex startupMutex;
// Read without the lock on the fast path, so it is atomic; written only under the lock.
std::atomic<bool> startupDone{false};

// Releases the start-up mutex however the guarded step is left.
class StartupLock {
 public:
  StartupLock() { startupMutex.Lock(); }
  ~StartupLock() { startupMutex.Unlock(); }
  StartupLock(const StartupLock&) = delete;
  StartupLock& operator=(const StartupLock&) = delete;
};

void replaceNumber(Integer*& field, Integer* value) {
  bigFree(field);
  field = value;
}

}  // namespace

int initSrpLibraryOnce() {
  if (startupDone.load(std::memory_order_acquire)) {
    return 0;
  }
  StartupLock lock;
  if (startupDone.load(std::memory_order_relaxed)) {
    return 0;
  }
  const int result = initSrpLibrary();
  startupDone.store(true, std::memory_order_release);
  return result;
}

int initSrpLibrary() {
  if (libraryInitialised) {
    return 0;
  }
  bigStartHook();
  initEntropy();
  libraryInitialised = true;
  return 0;
}

int finishSrpLibrary() {
  if (libraryInitialised) {
    libraryInitialised = false;
    bigFinishHook();
  }
  return 0;
}

int setMinModulusBits(int bits) {
  minimumModulusBits = bits;
  return 0;
}

int minModulusBits() {
  return minimumModulusBits;
}

int setSecretBitsCallback(SrpSecretBitsCallback callback) {
  secretBitsCallback = callback;
  return 0;
}

int secretBitsFor(int modulusBits) {
  return secretBitsCallback(modulusBits);
}

int defaultSecretBits(int /*modulusBits*/) {
  return 256;
}

int useSrpEngine(const char* engine) {
  return bigUseEngine(engine);
}

SrpSession* newSrpSession(const SrpServerMethod* method) {
  auto* session = static_cast<SrpSession*>(std::malloc(sizeof(SrpSession)));
  if (session == nullptr) {
    return nullptr;
  }
  session->magic = 0;
  session->flags = 0;
  session->username = newCountedString();
  session->bigContext = bigNewContext();
  session->modulus = nullptr;
  session->generator = nullptr;
  session->salt = nullptr;
  session->verifier = nullptr;
  session->password = nullptr;
  session->publicValue = nullptr;
  session->secret = nullptr;
  session->scrambler = nullptr;
  session->premaster = nullptr;
  session->accel = nullptr;
  session->extraData = newCountedString();
  session->paramVerify = nullptr;
  session->method = method;
  session->methodData = nullptr;
  session->serverLookup = nullptr;
  if (session->username == nullptr || session->extraData == nullptr) {
    releaseCountedString(session->username);
    releaseCountedString(session->extraData);
    std::free(session);
    return nullptr;
  }
  if (method->init != nullptr && method->init(session) != 0) {
    releaseCountedString(session->username);
    releaseCountedString(session->extraData);
    std::free(session);
    return nullptr;
  }
  return session;
}

int freeSrpSession(SrpSession* session) {
  if (session->method->finish != nullptr) {
    session->method->finish(session);
  }
  clearReleaseCountedString(session->username);
  bigFree(session->modulus);
  bigFreeAccel(session->accel);
  bigFree(session->generator);
  clearReleaseCountedString(session->salt);
  if (session->verifier != nullptr) {
    bigClearFree(session->verifier);
  }
  if (session->password != nullptr) {
    bigClearFree(session->password);
  }
  if (session->secret != nullptr) {
    bigClearFree(session->secret);
  }
  bigFree(session->publicValue);
  bigFree(session->scrambler);
  if (session->premaster != nullptr) {
    bigClearFree(session->premaster);
  }
  bigFreeContext(session->bigContext);
  clearReleaseCountedString(session->extraData);
  std::free(session);
  return 0;
}

int setSrpServerLookup(SrpSession* session, SrpServerLookup* lookup) {
  session->serverLookup = lookup;
  return 0;
}

int setSrpParamVerifyCallback(SrpSession* session, SrpParamVerifyCallback callback) {
  session->paramVerify = callback;
  return 0;
}

int setSrpUsername(SrpSession* session, const char* name) {
  return setSrpUsernameBytes(session, reinterpret_cast<const unsigned char*>(name),
                             static_cast<int>(std::strlen(name)));
}

int setSrpUsernameBytes(SrpSession* session, const unsigned char* name, int length) {
  countedStringSet(session->username, name, length);
  if (session->serverLookup != nullptr) {
    return runServerLookup(session->serverLookup, session, session->username);
  }
  return 0;
}

int setSrpParams(SrpSession* session, const unsigned char* modulus, int modulusLength,
                 const unsigned char* generator, int generatorLength, const unsigned char* salt,
                 int saltLength) {
  if (modulus == nullptr || generator == nullptr || salt == nullptr) {
    return -1;
  }
  replaceNumber(session->modulus, bigFromBytes(modulus, modulusLength));
  if ((session->flags & kSrpFlagModularAccel) != 0 && session->modulus != nullptr) {
    bigFreeAccel(session->accel);
    session->accel = bigNewAccel(session->modulus);
  }
  replaceNumber(session->generator, bigFromBytes(generator, generatorLength));
  if (session->salt == nullptr) {
    session->salt = newCountedString();
  }
  if (session->salt == nullptr || countedStringSet(session->salt, salt, saltLength) < 0 ||
      session->modulus == nullptr || session->generator == nullptr) {
    return -1;
  }
  if (bigBitLength(session->modulus) < minimumModulusBits) {
    return -1;
  }
  if (session->paramVerify != nullptr) {
    const int verdict =
        session->paramVerify(session, modulus, modulusLength, generator, generatorLength);
    if (verdict != 0) {
      return verdict;
    }
  }
  if (session->method->params == nullptr) {
    return 0;
  }
  return session->method->params(session, modulus, modulusLength, generator, generatorLength, salt,
                                 saltLength);
}

int setSrpVerifier(SrpSession* session, const unsigned char* bytes, int length) {
  if (session->method->verifier == nullptr) {
    return -1;
  }
  return session->method->verifier(session, bytes, length);
}

int setSrpPassword(SrpSession* session, const unsigned char* bytes, int length) {
  if (session->method->password == nullptr) {
    return -1;
  }
  return session->method->password(session, bytes, length);
}

int setSrpPasswordString(SrpSession* session, const char* password) {
  return setSrpPassword(session, reinterpret_cast<const unsigned char*>(password),
                        static_cast<int>(std::strlen(password)));
}

int generateServerPublic(SrpSession* session, CountedString** out) {
  if (session->method->generatePublic == nullptr) {
    return -1;
  }
  return session->method->generatePublic(session, out);
}

int computeSessionKey(SrpSession* session, CountedString** out, const unsigned char* clientPublic,
                      int clientPublicLength) {
  if (session->method->key == nullptr) {
    return -1;
  }
  return session->method->key(session, out, clientPublic, clientPublicLength);
}

int verifyClientProof(SrpSession* session, const unsigned char* proof, int proofLength) {
  if (session->method->verify == nullptr) {
    return -1;
  }
  return session->method->verify(session, proof, proofLength);
}

int serverProof(SrpSession* session, CountedString** out) {
  if (session->method->respond == nullptr) {
    return -1;
  }
  return session->method->respond(session, out);
}

int appendSrpExtraData(SrpSession* session, const unsigned char* bytes, int length) {
  countedStringAppend(session->extraData, bytes, length);
  return 0;
}

SrpServerLookup* newServerLookup(const SrpLookupMethod* method) {
  auto* lookup = static_cast<SrpServerLookup*>(std::malloc(sizeof(SrpServerLookup)));
  if (lookup == nullptr) {
    return nullptr;
  }
  lookup->method = method;
  lookup->data = nullptr;
  if (method->init != nullptr && method->init(lookup) != 0) {
    std::free(lookup);
    return nullptr;
  }
  return lookup;
}

int freeServerLookup(SrpServerLookup* lookup) {
  if (lookup->method->finish != nullptr) {
    lookup->method->finish(lookup);
  }
  std::free(lookup);
  return 0;
}

int runServerLookup(SrpServerLookup* lookup, SrpSession* session, const CountedString* username) {
  return lookup->method->lookup(lookup, session, username);
}
