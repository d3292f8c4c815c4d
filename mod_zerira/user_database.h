// The user-database library of the process: the loaded libqvauth.so with a reference to its
// interface object, the test whether it is loaded, and the module's reference holder.
#pragma once

#include "qv/kep/osdep/SharedLibrary.h"
#include "qvauth.h"

/// The module's reference holder for objects of the user database: it takes a reference on the
/// object it is given and releases it when it goes. Used for every object a call receives except
/// the two databases and the elements of a collection, whose lifetimes are their owners'.
template <class T>
using DatabaseRef = qvauth::RefPtr<T>;

/// The library and its interface. Members are destroyed in reverse order: the interface
/// reference is released first, then the library object unloads the library, so the interface
/// is never used after its code is gone.
struct UserDatabaseHolder {
  /// Empty (not loaded) until start-up assigns the loaded library.
  qv::kep::osdep::SharedLibrary library;
  /// Null until start-up stores the interface that "GetInterface" gave.
  DatabaseRef<qvauth::Interface> interface;
};

/// Builds the process's holder in the module's static storage (empty library, null interface)
/// and registers its destruction at exit. Called once by the module's static initializer,
/// before the entry point runs; a second call does nothing.
void _constructUserDatabaseHolder();

/// The process's holder; _constructUserDatabaseHolder must have run.
UserDatabaseHolder& _userDatabaseHolder();

/// True when the holder's interface reference is set (start-up loaded the library).
bool _isDatabaseLoaded();

/// The interface object of the holder; null before a successful start-up.
qvauth::Interface* _userDatabaseInterface();

/// Loads "<shared directory>/ZERira/libqvauth.so", calls its "GetInterface" with the interface
/// version 1238 and stores the library and a reference to the interface in `holder`. Raises
/// the foundation's kinds: PosixError for a library that does not load or lacks the entry
/// point, WrongLibraryVersion (qv/kep/LoadSharedLibrary site 218) when there is no interface,
/// Exception (site 214) for any other foundation kind the entry point raises. `holder` is
/// unchanged when it raises.
void _loadUserDatabase(UserDatabaseHolder& holder);
