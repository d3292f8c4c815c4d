// The real libqvauth.so opened from a fixture's shared directory, for the library's tests.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qvauth.h"
#include "qvauth_fixture.h"

namespace qvauth_test {

/// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

/// dlopen of the fixture's library and the interface for 1238, found through QVSHAREDDIR
/// (set only while the interface is made). Holds one reference on the interface.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const QvauthFixture& fixture) {
    handle_ = ::dlopen(fixture.libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      return;
    }
    entry_ = reinterpret_cast<qvauth::GetInterfaceFunction>(::dlsym(handle_, "GetInterface"));
    if (entry_ != nullptr) {
      ScopedEnvironment shared("QVSHAREDDIR", fixture.sharedDirectory());
      ScopedEnvironment database("QVAUTH_DB", "");
      interface_ = entry_(qvauth::kInterfaceVersion);
    }
  }
  ~LoadedLibrary() {
    interface_ = nullptr;
    if (handle_ != nullptr) {
      ::dlclose(handle_);
    }
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  qvauth::GetInterfaceFunction entry() const { return entry_; }
  qvauth::Interface* interface() const { return interface_.get(); }
  qvauth::UserDatabase* users() const { return interface_->GetUserDatabase(); }
  qvauth::AccessDatabase* access() const { return interface_->GetAccessDatabase(); }

 private:
  void* handle_ = nullptr;
  qvauth::GetInterfaceFunction entry_ = nullptr;
  qvauth::RefPtr<qvauth::Interface> interface_;
};

inline std::string Narrow(const qv::kep::LocaleString& text) {
  return std::string(text.c_str(), text.size());
}

/// The names of a collection of names, in its order; released afterwards.
inline std::vector<std::string> NamesOf(qvauth::NameCollection* collection) {
  qvauth::RefPtr<qvauth::NameCollection> held(collection);
  std::vector<std::string> names;
  if (!held) {
    return names;
  }
  qvauth::RefPtr<qvauth::NameIterator> it(held->GetIterator());
  for (; it->IsValid(); it->Next()) {
    names.push_back(Narrow(it->Current()));
  }
  return names;
}

/// The names of a collection of permissions or groups, in its order; released afterwards.
template <class Element>
std::vector<std::string> NamesOf(qvauth::Collection<Element*>* collection) {
  qvauth::RefPtr<qvauth::Collection<Element*>> held(collection);
  std::vector<std::string> names;
  if (!held) {
    return names;
  }
  qvauth::RefPtr<qvauth::Iterator<Element*>> it(held->GetIterator());
  for (; it->IsValid(); it->Next()) {
    names.push_back(Narrow(it->Current()->GetName()));
  }
  return names;
}

}  // namespace qvauth_test
