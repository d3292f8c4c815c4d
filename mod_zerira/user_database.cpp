// The user-database library holder and the loading of the library.
#include "user_database.h"

#include <cstdlib>
#include <new>

#include "qv/kep/LoadSharedLibrary.h"
#include "qv/kep/osdep/path.h"

namespace {

// The holder lives in static storage that the static initializer constructs, so that its
// construction and its destruction at exit have one fixed place in the start-up order.
alignas(UserDatabaseHolder) unsigned char holderStorage[sizeof(UserDatabaseHolder)];
bool holderConstructed = false;

UserDatabaseHolder* holderObject() {
  return std::launder(reinterpret_cast<UserDatabaseHolder*>(holderStorage));
}

void destroyUserDatabaseHolder() {
  if (holderConstructed) {
    holderConstructed = false;
    holderObject()->~UserDatabaseHolder();
  }
}

}  // namespace

void _constructUserDatabaseHolder() {
  if (holderConstructed) {
    return;
  }
  new (holderStorage) UserDatabaseHolder();
  holderConstructed = true;
  std::atexit(destroyUserDatabaseHolder);
}

UserDatabaseHolder& _userDatabaseHolder() {
  return *holderObject();
}

bool _isDatabaseLoaded() {
  return holderConstructed && holderObject()->interface.get() != nullptr;
}

qvauth::Interface* _userDatabaseInterface() {
  return holderConstructed ? holderObject()->interface.get() : nullptr;
}

void _loadUserDatabase(UserDatabaseHolder& holder) {
  // The file-name rule turns the last name "qvauth" into libqvauth.so.
  qv::kep::WideString name = qv::kep::osdep::JoinPath(
      qv::kep::osdep::JoinPath(qv::kep::osdep::SharedDirectory(), qv::kep::WideString(L"ZERira")),
      qv::kep::WideString(L"qvauth"));
  qv::kep::SharedInterface<qvauth::Interface> loaded =
      qv::kep::LoadSharedLibrary<qvauth::Interface>(name, qv::kep::LocaleString("GetInterface"),
                                                    qvauth::kInterfaceVersion);
  DatabaseRef<qvauth::Interface> reference(loaded.Get());
  // The holder's library object opens the library again and keeps a handle of its own; the
  // local one closes its handle when it goes.
  holder.library = loaded.Library();
  holder.interface = reference;
}
