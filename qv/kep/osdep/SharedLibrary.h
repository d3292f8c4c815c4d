// qv/kep/osdep/SharedLibrary: loading a shared library by name and resolving its symbols.
#pragma once

#include "qv/kep/StringBase.h"

namespace qv::kep::osdep {

/// A shared library opened with dlopen (RTLD_NOW | RTLD_GLOBAL: every symbol resolved at
/// once, and its symbols offered to libraries loaded later). Bare names follow the
/// platform's file-name rule (LibraryFileName). An object closes only the handle it
/// opened; a copy opens the library again and holds its own handle (the loader counts
/// the opens). A failed open raises nothing: the object stays unloaded and keeps the
/// loader's reason, which the next throwing GetSymbol reports. One thread at a time.
class SharedLibrary {
 public:
  /// No path, not loaded; unloads on destruction.
  SharedLibrary();
  /// Path = LibraryFileName(name), then Load.
  explicit SharedLibrary(const WideString& name, bool unloadOnDestroy = true,
                         bool auxiliaryFlag = false);
  /// As the wide form, with `name` widened from the locale's character set.
  explicit SharedLibrary(const LocaleString& name, bool unloadOnDestroy = true,
                         bool auxiliaryFlag = false);
  /// Same path and flags; loads again when `other` is loaded.
  SharedLibrary(const SharedLibrary& other);
  /// Becomes a copy of `other` (loading again when it is loaded); this object's former
  /// library is unloaded if it was to be unloaded on destruction.
  SharedLibrary& operator=(const SharedLibrary& other);
  /// Unloads when unloadOnDestroy is set.
  virtual ~SharedLibrary();

  /// dlclose when loaded; returns its result (0 on success) and forgets the handle either
  /// way. Returns 0 when not loaded.
  virtual int Unload();
  /// Opens the path (narrowed to the locale's character set) when there is one and the
  /// object is not loaded yet. A failure leaves the object unloaded and keeps the
  /// loader's text for GetSymbol.
  virtual void Load();
  /// Path = LibraryFileName(name), then Load. Raises InvalidOperation
  /// (qv/kep/osdep/SharedLibrary, site 761) when the object already has a path; the
  /// object is then unchanged.
  void Load(const WideString& name);

  /// The address of symbol `name` (dlsym). When there is none: null with `noThrow`, else
  /// PosixError with the loader's text and error value 0 (so status code 0), from
  /// qv/kep/osdep/SharedLibrary site 489 for a loaded library, site 483 for one that is
  /// not loaded (then with the reason of the failed open, when there was one).
  void* GetSymbol(const LocaleString& name, bool noThrow = false);
  /// As above, with `name` narrowed to the locale's character set.
  void* GetSymbol(const WideString& name, bool noThrow = false);

  /// Whether a handle is held.
  bool IsLoaded() const noexcept { return handle_ != nullptr; }
  /// The dlopen handle; null when not loaded.
  void* GetHandle() const noexcept { return handle_; }
  /// Exchanges path, handle, both flags and the kept open failure.
  void Swap(SharedLibrary& other) noexcept;

  /// The file to open for `name`: unchanged when it is empty, ends in '/', or its last
  /// component holds a '.'; else that component becomes "lib" + component + ".so" in the
  /// same directory (qvauth gives libqvauth.so, x/zerira gives x/libzerira.so).
  static WideString LibraryFileName(const WideString& name);

 private:
  WideString path_;
  void* handle_ = nullptr;
  bool unloadOnDestroy_ = true;
  // Kept, copied and swapped with the object; nothing here consults it.
  bool auxiliaryFlag_ = false;
  // Why the last open failed; dlerror gives it only once, and the throwing GetSymbol that
  // reports it may come much later.
  LocaleString openFailure_;
};

}  // namespace qv::kep::osdep
