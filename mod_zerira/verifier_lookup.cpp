// The "/login" lookup on the user database and the login handler's lookup tables.
#include "verifier_lookup.h"

#include <string>

#include "login_handler.h"
#include "qv/kep/Status.h"
#include "user_database.h"
#include "user_lookup.h"

const SrpLookupMethod kLoginLookupMethod = {"QV Auth", _lookupHook, _lookupHook,
                                            _lookupUserVerifier, nullptr};
const SrpLookupMethod kOpenKeyLookupMethod = {"QV Auth", _lookupHook, _lookupHook, _lookupAnonymous,
                                              nullptr};

int _lookupHook(SrpServerLookup*) {
  return 0;
}

int _lookupUserVerifierIn(qvauth::UserDatabase* users, SrpServerLookup* lookup, SrpSession* session,
                          const CountedString* username) {
  if (!users || !username) {
    return -1;
  }
  const std::string name(username->data, static_cast<size_t>(username->length));
  qv::kep::Status status;
  DatabaseRef<qvauth::User> user(users->FindUser(name.c_str(), status));
  if (!user) {
    return -1;
  }
  qv::kep::LocaleString text = user->GetSrpVerifierText();
  return _lookupVerifierText(lookup, session, text.c_str());
}

int _lookupUserVerifier(SrpServerLookup* lookup, SrpSession* session,
                        const CountedString* username) {
  return _lookupUserVerifierIn(_loginUserDatabase(), lookup, session, username);
}
