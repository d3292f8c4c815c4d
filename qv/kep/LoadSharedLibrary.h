// qv/kep/LoadSharedLibrary: fetching a versioned interface object from a shared library.
#pragma once

#include <cstdint>

#include "qv/kep/StringBase.h"
#include "qv/kep/osdep/SharedLibrary.h"

namespace qv::kep {

namespace detail {
// Calls the entry point `entry` (an `Interface* (*)(int32_t)`) with `version`.
using InterfaceCall = void* (*)(void* entry, int32_t version);

// Resolves `entryName` in `library` and calls it through `call`. Raises as
// LoadSharedLibrary describes.
void* FetchInterface(osdep::SharedLibrary& library, const LocaleString& entryName, int32_t version,
                     InterfaceCall call);
}  // namespace detail

/// A loaded library together with the interface object it gave, so that the library stays
/// loaded while the interface is in use. Copies open the library again (each holds its own
/// handle) and point at the same interface object; nothing here counts references on it.
template <class Interface>
class SharedInterface {
 public:
  /// Loads the library `name` (file-name rule of SharedLibrary, unloaded on destruction),
  /// and calls its entry point `entryName`, a function taking the interface version and
  /// returning `Interface*`, with `version`. Raises:
  /// - osdep::PosixError (status code 0) when the library did not load (site 483, with the
  ///   loader's reason) or lacks the entry point (site 489), source
  ///   qv/kep/osdep/SharedLibrary;
  /// - exception::Exception (qv/kep/LoadSharedLibrary, site 214) in place of any other
  ///   foundation exception that the entry point raises; its text and code are not kept;
  /// - exception::WrongLibraryVersion (qv/kep/LoadSharedLibrary, site 218) when the entry
  ///   point gives no interface or raises WrongLibraryVersion itself.
  /// Other exceptions from the entry point pass on unchanged.
  SharedInterface(const WideString& name, const LocaleString& entryName, int32_t version)
      : library_(name, true, false),
        interface_(
            static_cast<Interface*>(detail::FetchInterface(library_, entryName, version, &Call))) {}

  /// The loaded library.
  osdep::SharedLibrary& Library() noexcept { return library_; }
  const osdep::SharedLibrary& Library() const noexcept { return library_; }
  /// The interface object; never null.
  Interface* Get() const noexcept { return interface_; }
  Interface* operator->() const noexcept { return interface_; }

 private:
  static void* Call(void* entry, int32_t version) {
    using Entry = Interface* (*)(int32_t);
    return reinterpret_cast<Entry>(entry)(version);
  }

  osdep::SharedLibrary library_;
  Interface* interface_;
};

/// SharedInterface<Interface>(name, entryName, version): the library `name` with the
/// interface its entry point gives for `version`.
template <class Interface>
SharedInterface<Interface> LoadSharedLibrary(const WideString& name, const LocaleString& entryName,
                                             int32_t version) {
  return SharedInterface<Interface>(name, entryName, version);
}

}  // namespace qv::kep
