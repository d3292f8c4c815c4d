// Where the user database lives.
#include "database_path.h"

#include <cstdlib>

#include "qv/kep/StringBase.h"
#include "qv/kep/osdep/path.h"

namespace qvauth {

// Picks the database file: a non-empty environment value is returned unchanged, while an unset or
// empty one leads to the default, joined as wide text and then narrowed through LocaleString.
std::string DatabasePath() {
  const char* configured = std::getenv(kDatabaseVariable);
  if (configured != nullptr && configured[0] != '\0') {
    return configured;
  }
  using qv::kep::WideString;
  WideString path = qv::kep::osdep::JoinPath(
      qv::kep::osdep::JoinPath(qv::kep::osdep::SharedDirectory(), WideString(L"ZERira")),
      WideString(L"users.db"));
  qv::kep::LocaleString narrow(path);
  return std::string(narrow.c_str(), narrow.size());
}

}  // namespace qvauth
