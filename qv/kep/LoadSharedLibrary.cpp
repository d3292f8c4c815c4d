// qv/kep/LoadSharedLibrary: fetching a versioned interface object from a shared library.
#include "qv/kep/LoadSharedLibrary.h"

#include "qv/kep/Exception.h"

namespace qv::kep::detail {

namespace {
constexpr char kSourceUnit[] = "qv/kep/LoadSharedLibrary";
constexpr int32_t kLineEntryPointRaised = 214;
constexpr int32_t kLineNoInterface = 218;
}  // namespace

void* FetchInterface(osdep::SharedLibrary& library, const LocaleString& entryName, int32_t version,
                     InterfaceCall call) {
  void* entry = library.GetSymbol(entryName, false);
  void* object = nullptr;
  try {
    object = call(entry, version);
  } catch (const exception::WrongLibraryVersion&) {
    // A library that refuses the version counts as giving no interface.
    object = nullptr;
  } catch (const exception::Exception&) {
    // The library's own failure is not passed across: the caller learns only that the
    // interface could not be had.
    exception::Raise(exception::Exception(), kSourceUnit, kLineEntryPointRaised);
  }
  if (object == nullptr) {
    exception::Raise(exception::WrongLibraryVersion(), kSourceUnit, kLineNoInterface);
  }
  return object;
}

}  // namespace qv::kep::detail
