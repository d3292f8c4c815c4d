// qv/kep/osdep/SharedLibrary: loading a shared library by name and resolving its symbols.
#include "qv/kep/osdep/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "qv/kep/Exception.h"
#include "qv/kep/osdep/path.h"

namespace qv::kep::osdep {

namespace {
constexpr char kSourceUnit[] = "qv/kep/osdep/SharedLibrary";
constexpr int32_t kLineSymbolOfUnloadedLibrary = 483;
constexpr int32_t kLineSymbolNotFound = 489;
constexpr int32_t kLineAlreadyHasPath = 761;

constexpr int kOpenMode = RTLD_NOW | RTLD_GLOBAL;

// The loader's pending error text for this thread, empty when there is none. Reading it
// clears it.
LocaleString TakeLoaderError() {
  return LocaleString(dlerror());
}
}  // namespace

SharedLibrary::SharedLibrary() = default;

SharedLibrary::SharedLibrary(const WideString& name, bool unloadOnDestroy, bool auxiliaryFlag)
    : path_(LibraryFileName(name)),
      unloadOnDestroy_(unloadOnDestroy),
      auxiliaryFlag_(auxiliaryFlag) {
  Load();
}

SharedLibrary::SharedLibrary(const LocaleString& name, bool unloadOnDestroy, bool auxiliaryFlag)
    : SharedLibrary(WideString(name), unloadOnDestroy, auxiliaryFlag) {}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : path_(other.path_),
      unloadOnDestroy_(other.unloadOnDestroy_),
      auxiliaryFlag_(other.auxiliaryFlag_),
      openFailure_(other.openFailure_) {
  if (other.IsLoaded()) {
    Load();
  }
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
  // The temporary ends holding this object's former state, and its destruction unloads
  // that library when it was to be unloaded.
  SharedLibrary copy(other);
  Swap(copy);
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (unloadOnDestroy_) {
    SharedLibrary::Unload();
  }
}

int SharedLibrary::Unload() {
  if (handle_ == nullptr) {
    return 0;
  }
  const int result = dlclose(handle_);
  handle_ = nullptr;
  return result;
}

void SharedLibrary::Load() {
  if (path_.empty() || handle_ != nullptr) {
    return;
  }
  const LocaleString file(path_);
  handle_ = dlopen(file.c_str(), kOpenMode);
  if (handle_ == nullptr) {
    openFailure_ = TakeLoaderError();
  } else {
    openFailure_ = "";
  }
}

void SharedLibrary::Load(const WideString& name) {
  if (!path_.empty()) {
    exception::Raise(exception::InvalidOperation(), kSourceUnit, kLineAlreadyHasPath);
  }
  path_ = LibraryFileName(name);
  Load();
}

void* SharedLibrary::GetSymbol(const LocaleString& name, bool noThrow) {
  if (handle_ == nullptr) {
    if (noThrow) {
      return nullptr;
    }
    LocaleString reason = openFailure_.empty() ? TakeLoaderError() : openFailure_;
    exception::Raise(PosixError(reason, 0), kSourceUnit, kLineSymbolOfUnloadedLibrary);
  }
  // Cleared first, so that the text read after a null result is this lookup's own.
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (address == nullptr && !noThrow) {
    exception::Raise(PosixError(TakeLoaderError(), 0), kSourceUnit, kLineSymbolNotFound);
  }
  return address;
}

void* SharedLibrary::GetSymbol(const WideString& name, bool noThrow) {
  return GetSymbol(LocaleString(name), noThrow);
}

void SharedLibrary::Swap(SharedLibrary& other) noexcept {
  path_.swap(other.path_);
  std::swap(handle_, other.handle_);
  std::swap(unloadOnDestroy_, other.unloadOnDestroy_);
  std::swap(auxiliaryFlag_, other.auxiliaryFlag_);
  openFailure_.swap(other.openFailure_);
}

WideString SharedLibrary::LibraryFileName(const WideString& name) {
  if (name.empty()) {
    return name;
  }
  const WideString file = BaseName(name);
  if (file.empty()) {
    return name;
  }
  // A dot anywhere in the last component marks a complete file name.
  for (WideString::size_type i = file.size(); i > 0; --i) {
    if (file[i - 1] == L'.') {
      return name;
    }
  }
  WideString libraryFile(L"lib");
  libraryFile += file;
  libraryFile += L".so";
  const WideString directory = DirectoryName(name);
  if (directory.empty()) {
    return libraryFile;
  }
  return JoinPath(directory, libraryFile);
}

}  // namespace qv::kep::osdep
