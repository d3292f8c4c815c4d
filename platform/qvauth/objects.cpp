// The objects of the user-database interface and the library's entry point.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "database_path.h"
#include "qv/kep/Allocation.h"
#include "qvauth.h"
#include "store.h"
#include "xml_text.h"

namespace qvauth {

namespace {

using qv::kep::LocaleString;
using qv::kep::Status;
using qv::kep::WideString;

// ---- Helpers -----------------------------------------------------------------------

std::string Text(const char* name) {
  return name == nullptr ? std::string() : name;
}

LocaleString ToLocale(const std::string& text) noexcept {
  try {
    return LocaleString(text.data(), static_cast<LocaleString::size_type>(text.size()));
  } catch (...) {
    return LocaleString();
  }
}

// Sets the status to `code` with `text`; the message lives on the process heap, so the
// caller's copy of the foundation can release it.
void SetError(Status& status, int32_t code, const char* text) noexcept {
  status.Reset();
  status.code = code;
  void* block = qv::kep::TryAllocate(sizeof(WideString));
  if (block == nullptr) {
    return;
  }
  try {
    status.message = ::new (block) WideString(text);
  } catch (...) {
    qv::kep::Deallocate(block);
  }
}

// Runs `body` with a reset status; any failure sets the status and gives `failure`.
template <class Result, class Body>
Result Guarded(Status& status, Result failure, Body&& body) noexcept {
  try {
    status.Reset();
    return body();
  } catch (const StoreError& error) {
    SetError(status, error.code(), error.what());
  } catch (const std::bad_alloc&) {
    SetError(status, kErrorInternal, "out of memory");
  } catch (const std::exception& error) {
    SetError(status, kErrorInternal, error.what());
  } catch (...) {
    SetError(status, kErrorInternal, "unknown failure");
  }
  return failure;
}

// Atomic reference count of an object that frees itself on its last Release.
template <class Derived, class Base>
class RefCounted : public Base {
 public:
  uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      delete static_cast<Derived*>(this);
    }
    return left;
  }

 private:
  std::atomic<uint32_t> count_{0};
};

std::string NameOf(const LocaleString& name) {
  return std::string(name.c_str(), name.size());
}
template <class Object>
std::string NameOf(Object* object) {
  return NameOf(object->GetName());
}

// ---- Collections -------------------------------------------------------------------

template <class Element>
class CollectionImpl;

template <class Element>
class IteratorImpl final : public RefCounted<IteratorImpl<Element>, Iterator<Element>> {
 public:
  explicit IteratorImpl(CollectionImpl<Element>* owner) : owner_(owner) {}
  void Reset() override { index_ = 0; }
  int32_t IsValid() override { return index_ < owner_->Count() ? 1 : 0; }
  int32_t Next() override {
    if (index_ < owner_->Count()) {
      ++index_;
    }
    return IsValid();
  }
  uint32_t Position() override { return index_; }
  uint32_t Size() override { return owner_->Count(); }
  const Element& Current() override { return owner_->At(index_); }

 private:
  RefPtr<CollectionImpl<Element>> owner_;
  uint32_t index_ = 0;
};

template <class Element>
class CollectionImpl final : public RefCounted<CollectionImpl<Element>, Collection<Element>> {
 public:
  CollectionImpl() = default;
  ~CollectionImpl() {
    if constexpr (std::is_pointer_v<Element>) {
      for (Element element : elements_) {
        element->Release();
      }
    }
  }
  // Takes a reference on an object element.
  void Add(Element element) {
    if constexpr (std::is_pointer_v<Element>) {
      elements_.reserve(elements_.size() + 1);
      element->AddRef();
    }
    elements_.push_back(std::move(element));
  }
  int32_t Contains(const char* name) override {
    try {
      std::string wanted = Text(name);
      for (const Element& element : elements_) {
        if (NameOf(element) == wanted) {
          return 1;
        }
      }
    } catch (...) {
    }
    return 0;
  }
  uint32_t Count() override { return static_cast<uint32_t>(elements_.size()); }
  Iterator<Element>* GetIterator() override {
    return new (std::nothrow) IteratorImpl<Element>(this);
  }
  const Element& At(uint32_t index) const { return elements_[index]; }

 private:
  std::vector<Element> elements_;
};

using NameCollectionImpl = CollectionImpl<LocaleString>;

NameCollectionImpl* NewNameCollection(const std::vector<std::string>& names) {
  auto* collection = new NameCollectionImpl();
  try {
    for (const std::string& name : names) {
      collection->Add(LocaleString(name.data(), static_cast<uint32_t>(name.size())));
    }
  } catch (...) {
    delete collection;
    throw;
  }
  return collection;
}

// ---- Element objects ---------------------------------------------------------------

class InterfaceImpl;
Store& StoreOf(InterfaceImpl* owner);
void AddRefInterface(InterfaceImpl* owner);
void ReleaseInterface(InterfaceImpl* owner);

class PermissionImpl final : public RefCounted<PermissionImpl, Permission> {
 public:
  explicit PermissionImpl(std::string name) : name_(std::move(name)) {}
  LocaleString GetName() override { return ToLocale(name_); }

 private:
  std::string name_;
};

// A group reads its members and permissions when asked, through the interface it keeps.
class GroupImpl final : public RefCounted<GroupImpl, Group> {
 public:
  GroupImpl(std::string name, InterfaceImpl* owner) : name_(std::move(name)), owner_(owner) {
    AddRefInterface(owner_);
  }
  ~GroupImpl() { ReleaseInterface(owner_); }
  LocaleString GetName() override { return ToLocale(name_); }
  NameCollection* GetMemberNames() override {
    Status ignored;
    return Guarded<NameCollection*>(
        ignored, nullptr, [&] { return NewNameCollection(StoreOf(owner_).GroupMembers(name_)); });
  }
  NameCollection* GetPermissionNames() override {
    Status ignored;
    return Guarded<NameCollection*>(ignored, nullptr, [&] {
      return NewNameCollection(StoreOf(owner_).GroupPermissions(name_));
    });
  }

 private:
  std::string name_;
  InterfaceImpl* owner_;
};

class UserImpl final : public RefCounted<UserImpl, User> {
 public:
  explicit UserImpl(UserRecord record) : record_(std::move(record)) {}
  LocaleString GetName() override { return ToLocale(record_.name); }
  LocaleString GetDigestHash() override { return ToLocale(record_.digestHash); }
  LocaleString GetSrpVerifierText() override { return ToLocale(record_.verifierText); }

 private:
  UserRecord record_;
};

class AccountImpl final : public RefCounted<AccountImpl, Account> {
 public:
  explicit AccountImpl(UserRecord record) : record_(std::move(record)) {}
  LocaleString GetName() override { return ToLocale(record_.name); }
  LocaleString GetSrpVerifierText() override { return ToLocale(record_.verifierText); }
  LocaleString GetDigestHash() override { return ToLocale(record_.digestHash); }

 private:
  UserRecord record_;
};

class XmlDocumentImpl final : public RefCounted<XmlDocumentImpl, XmlDocument> {
 public:
  explicit XmlDocumentImpl(std::string bytes) : bytes_(std::move(bytes)) {}
  uint32_t WriteXml(char** position, char* end) override {
    uint32_t size = static_cast<uint32_t>(bytes_.size());
    if (position == nullptr || *position == nullptr) {
      return size;
    }
    if (end == nullptr || end < *position || static_cast<size_t>(end - *position) < size) {
      return 0;
    }
    std::memcpy(*position, bytes_.data(), size);
    *position += size;
    return 1;
  }

 private:
  std::string bytes_;
};

std::string UserXml(const std::string& name, const std::vector<std::string>& groups,
                    const std::vector<std::string>& permissions) {
  std::string xml = "<user><name>";
  AppendXmlText(xml, name);
  xml += "</name><groups>";
  for (const std::string& group : groups) {
    xml += "<group>";
    AppendXmlText(xml, group);
    xml += "</group>";
  }
  xml += "</groups><permissions>";
  for (const std::string& permission : permissions) {
    xml += "<permission>";
    AppendXmlText(xml, permission);
    xml += "</permission>";
  }
  xml += "</permissions></user>";
  return xml;
}

// A permission name must be non-empty and free of control characters.
void CheckPermissionName(const std::string& name) {
  if (name.empty()) {
    throw StoreError(kErrorArgument, "empty permission name");
  }
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      throw StoreError(kErrorArgument, "permission name with a control character");
    }
  }
}

// ---- Databases ---------------------------------------------------------------------

class UserDatabaseImpl final : public UserDatabase {
 public:
  explicit UserDatabaseImpl(InterfaceImpl* owner) : owner_(owner) {}
  uint32_t AddRef() override;
  uint32_t Release() override;

  int32_t GetUserCount(Status& status) override {
    return Guarded<int32_t>(
        status, -1, [&] { return static_cast<int32_t>(StoreOf(owner_).UserNames().size()); });
  }
  NameCollection* GetUserNames(Status& status) override {
    return Guarded<NameCollection*>(status, nullptr,
                                    [&] { return NewNameCollection(StoreOf(owner_).UserNames()); });
  }
  User* FindUser(const char* name, Status& status) override {
    return Guarded<User*>(status, nullptr, [&]() -> User* {
      std::optional<UserRecord> record = StoreOf(owner_).FindUser(Text(name));
      return record ? new UserImpl(std::move(*record)) : nullptr;
    });
  }
  XmlDocument* GetUserXml(const char* name, Status& status) override {
    return Guarded<XmlDocument*>(status, nullptr, [&]() -> XmlDocument* {
      Store& store = StoreOf(owner_);
      std::optional<UserRecord> record = store.FindUser(Text(name));
      if (!record) {
        return nullptr;
      }
      return new XmlDocumentImpl(UserXml(record->name, store.UserGroups(record->name),
                                         store.AggregatePermissions(record->name)));
    });
  }

 private:
  InterfaceImpl* owner_;
};

class AccessDatabaseImpl final : public AccessDatabase {
 public:
  explicit AccessDatabaseImpl(InterfaceImpl* owner) : owner_(owner) {}
  uint32_t AddRef() override;
  uint32_t Release() override;

  GroupCollection* GetAllGroups(Status& status) override {
    return Guarded<GroupCollection*>(status, nullptr,
                                     [&] { return Groups(StoreOf(owner_).GroupNames()); });
  }
  PermissionCollection* GetRegisteredPermissions(Status& status) override {
    return Guarded<PermissionCollection*>(
        status, nullptr, [&] { return Permissions(StoreOf(owner_).RegisteredPermissions()); });
  }
  Permission* FindPermission(const char* name, Status& status) override {
    return Guarded<Permission*>(status, nullptr, [&]() -> Permission* {
      std::optional<std::string> stored = StoreOf(owner_).FindPermission(Text(name));
      return stored ? new PermissionImpl(std::move(*stored)) : nullptr;
    });
  }
  Group* FindGroup(const char* name, Status& status) override {
    return Guarded<Group*>(status, nullptr, [&]() -> Group* {
      std::optional<std::string> stored = StoreOf(owner_).FindGroup(Text(name));
      return stored ? new GroupImpl(std::move(*stored), owner_) : nullptr;
    });
  }
  PermissionCollection* GetUserPermissions(const char* userName, Status& status) override {
    return Guarded<PermissionCollection*>(status, nullptr, [&] {
      return Permissions(StoreOf(owner_).UserPermissions(Text(userName)));
    });
  }
  int32_t IsMember(const char* userName, const char* groupName, Status& status) override {
    return Guarded<int32_t>(status, 0, [&] {
      std::optional<std::string> group = StoreOf(owner_).FindGroup(Text(groupName));
      if (!group) {
        return 0;
      }
      for (const std::string& name : StoreOf(owner_).UserGroups(Text(userName))) {
        if (name == *group) {
          return 1;
        }
      }
      return 0;
    });
  }
  int32_t HasPermission(const char* userName, const char* permission, Status& status) override {
    return Guarded<int32_t>(status, 0, [&] {
      std::optional<std::string> stored = StoreOf(owner_).FindPermission(Text(permission));
      if (!stored) {
        return 0;
      }
      for (const std::string& name : StoreOf(owner_).AggregatePermissions(Text(userName))) {
        if (name == *stored) {
          return 1;
        }
      }
      return 0;
    });
  }
  PermissionCollection* GetAggregatePermissions(const char* userName, Status& status) override {
    return Guarded<PermissionCollection*>(status, nullptr, [&] {
      return Permissions(StoreOf(owner_).AggregatePermissions(Text(userName)));
    });
  }
  GroupCollection* GetGroups(const char* userName, Status& status) override {
    return Guarded<GroupCollection*>(
        status, nullptr, [&] { return Groups(StoreOf(owner_).UserGroups(Text(userName))); });
  }
  PermissionCollection* RegisterPermissions(const char* const* first, const char* const* last,
                                            int32_t createMissing, Status& status) override {
    return Guarded<PermissionCollection*>(status, nullptr, [&] {
      if (first == nullptr || last == nullptr || last < first) {
        throw StoreError(kErrorArgument, "no list of permission names");
      }
      std::vector<std::string> names;
      for (const char* const* name = first; name != last; ++name) {
        names.push_back(Text(*name));
        CheckPermissionName(names.back());
      }
      return Permissions(StoreOf(owner_).RegisterPermissions(names, createMissing != 0));
    });
  }
  Account* FindAccount(const char* userName, Status& status) override {
    return Guarded<Account*>(status, nullptr, [&]() -> Account* {
      std::optional<UserRecord> record = StoreOf(owner_).FindUser(Text(userName));
      return record ? new AccountImpl(std::move(*record)) : nullptr;
    });
  }

 private:
  template <class Impl, class Element, class... Extra>
  static CollectionImpl<Element>* Build(const std::vector<std::string>& names, Extra... extra) {
    auto* collection = new CollectionImpl<Element>();
    try {
      for (const std::string& name : names) {
        collection->Add(new Impl(name, extra...));
      }
    } catch (...) {
      delete collection;
      throw;
    }
    return collection;
  }
  static PermissionCollection* Permissions(const std::vector<std::string>& names) {
    return Build<PermissionImpl, Permission*>(names);
  }
  GroupCollection* Groups(const std::vector<std::string>& names) {
    return Build<GroupImpl, Group*>(names, owner_);
  }

  InterfaceImpl* owner_;
};

// ---- The interface -----------------------------------------------------------------

// The one live interface object of the process, made by GetInterface and freed on its
// last Release; guarded by gInterfaceMutex.
std::mutex gInterfaceMutex;
InterfaceImpl* gInterface = nullptr;

class InterfaceImpl final : public Interface {
 public:
  explicit InterfaceImpl(std::string path) : store_(std::move(path)), users_(this), access_(this) {}

  uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    // Under the lock, so that GetInterface never hands out an object being freed.
    std::lock_guard<std::mutex> lock(gInterfaceMutex);
    uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      if (gInterface == this) {
        gInterface = nullptr;
      }
      delete this;
    }
    return left;
  }
  int32_t GetVersion() override { return kInterfaceVersion; }
  LocaleString GetDatabasePath() override { return ToLocale(store_.path()); }
  UserDatabase* GetUserDatabase() override { return &users_; }
  int32_t CheckDatabase(Status& status) override {
    return Guarded<int32_t>(status, 0, [&] {
      store_.Check();
      return 1;
    });
  }
  AccessDatabase* GetAccessDatabase() override { return &access_; }

  Store& store() { return store_; }

 private:
  std::atomic<uint32_t> count_{0};
  Store store_;
  UserDatabaseImpl users_;
  AccessDatabaseImpl access_;
};

Store& StoreOf(InterfaceImpl* owner) {
  return owner->store();
}
void AddRefInterface(InterfaceImpl* owner) {
  owner->AddRef();
}
void ReleaseInterface(InterfaceImpl* owner) {
  owner->Release();
}

uint32_t UserDatabaseImpl::AddRef() {
  return owner_->AddRef();
}
uint32_t UserDatabaseImpl::Release() {
  return owner_->Release();
}
uint32_t AccessDatabaseImpl::AddRef() {
  return owner_->AddRef();
}
uint32_t AccessDatabaseImpl::Release() {
  return owner_->Release();
}

}  // namespace

}  // namespace qvauth

extern "C" __attribute__((visibility("default"))) qvauth::Interface* GetInterface(int version) {
  if (version != qvauth::kInterfaceVersion) {
    return nullptr;
  }
  try {
    std::lock_guard<std::mutex> lock(qvauth::gInterfaceMutex);
    if (qvauth::gInterface == nullptr) {
      qvauth::gInterface = new qvauth::InterfaceImpl(qvauth::DatabasePath());
    }
    return qvauth::gInterface;
  } catch (...) {
    return nullptr;
  }
}
