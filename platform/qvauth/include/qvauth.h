// qvauth: the user-database interface shared by libqvauth.so and the code that loads it.
//
// The library's "GetInterface" gives an interface object; every other object is reached
// from it. Objects are used only through their tables of virtual operations, and the
// position of each operation in its table (from 0) is part of the binary interface: the
// declarations below keep the order, and the slots marked "Reserved" exist only to hold the
// numbering. No class here has a virtual destructor (it would take two positions); objects
// free themselves on their last Release.
//
// Conventions of every operation:
// - Names go in as NUL-terminated narrow text (UTF-8); a null name is treated as "".
// - Texts come back as qv::kep::LocaleString values; their buffers come from the process
//   heap (qv::kep::Allocate), so the caller's own copy of the foundation frees them.
// - An operation that takes a qv::kep::Status first resets it, then sets a negative code
//   and a message when it fails; a null object result is a failure too. "Not found" is a
//   null result with a status that is not an error.
// - Reference counting: an object is handed out WITHOUT a reference for the caller (its
//   count may be 0); the caller takes one with AddRef (or a RefPtr) for as long as it keeps
//   the object and gives it back with Release. Exceptions: the two databases belong to the
//   interface object and live as long as it does (their AddRef and Release count on the
//   interface); the elements of a collection belong to the collection.
// - Every operation may be called from many threads at once; each call reads the database
//   as it is then, so a change made meanwhile by another process is seen by the next call.
// - Nothing raises across the boundary: failures are reported through the Status and null
//   or zero results.
#pragma once

#include <cstdint>

#include "qv/kep/Status.h"
#include "qv/kep/StringBase.h"

namespace qvauth {

/// The only interface version that "GetInterface" answers.
constexpr int32_t kInterfaceVersion = 1238;

/// Result of a reserved slot (the generic "not implemented" code).
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);

/// Status codes the library sets (all errors are negative).
/// The database file could not be opened or created.
constexpr int32_t kErrorOpen = -1001;
/// The file is not a database of this library (schema missing, corrupt, not a database).
constexpr int32_t kErrorSchema = -1002;
/// The database stayed locked for longer than the busy timeout.
constexpr int32_t kErrorBusy = -1003;
/// Any other failure of the database engine.
constexpr int32_t kErrorDatabase = -1004;
/// An argument was refused (for example a malformed name or an empty list).
constexpr int32_t kErrorArgument = -1005;
/// No memory, or a failure inside the library that is not the database's.
constexpr int32_t kErrorInternal = -1006;

/// Base of every object: reference counting at positions 0 and 1.
class Object {
 public:
  /// [0] Adds a reference; returns the new count.
  virtual uint32_t AddRef() = 0;
  /// [1] Drops a reference; returns the new count. The object frees itself when the count
  /// reaches 0 (the databases: when the interface's count does).
  virtual uint32_t Release() = 0;

 protected:
  ~Object() = default;
};

/// A cursor over the elements of a collection. `Element` is qv::kep::LocaleString for
/// collections of names and a pointer to the element object (Permission*, Group*) for the
/// others. The iterator keeps its collection alive.
template <class Element>
class Iterator : public Object {
 public:
  /// [2] Goes back to the first element.
  virtual void Reset() = 0;
  /// [3] Reserved.
  virtual int32_t Reserved3() { return kNotImplemented; }
  /// [4] Reserved.
  virtual int32_t Reserved4() { return kNotImplemented; }
  /// [5] Non-zero while the iterator stands on an element.
  virtual int32_t IsValid() = 0;
  /// [6] Advances to the next element; returns IsValid() afterwards. Past the end it
  /// stays past the end.
  virtual int32_t Next() = 0;
  /// [7] Index of the current element (the count when past the end).
  virtual uint32_t Position() = 0;
  /// [8] Number of elements of the collection.
  virtual uint32_t Size() = 0;
  /// [9] The current element; must only be called while IsValid(). For a name collection
  /// the name itself; for the others a reference to the element pointer, which the
  /// collection owns (no reference is taken for the caller).
  virtual const Element& Current() = 0;

 protected:
  ~Iterator() = default;
};

/// An immutable, ordered set of elements (names, or objects it owns).
template <class Element>
class Collection : public Object {
 public:
  /// [2] Reserved.
  virtual int32_t Reserved2() { return kNotImplemented; }
  /// [3] Reserved.
  virtual int32_t Reserved3() { return kNotImplemented; }
  /// [4] Reserved.
  virtual int32_t Reserved4() { return kNotImplemented; }
  /// [5] Reserved.
  virtual int32_t Reserved5() { return kNotImplemented; }
  /// [6] Non-zero when `name` is the name of one of the elements (exact byte comparison).
  virtual int32_t Contains(const char* name) = 0;
  /// [7] Number of elements.
  virtual uint32_t Count() = 0;
  /// [8] A new iterator on the first element; null when out of memory.
  virtual Iterator<Element>* GetIterator() = 0;

 protected:
  ~Collection() = default;
};

/// A registered permission name.
class Permission : public Object {
 public:
  /// [2] Reserved.
  virtual int32_t Reserved2() { return kNotImplemented; }
  /// [3] Reserved.
  virtual int32_t Reserved3() { return kNotImplemented; }
  /// [4] Reserved.
  virtual int32_t Reserved4() { return kNotImplemented; }
  /// [5] Reserved.
  virtual int32_t Reserved5() { return kNotImplemented; }
  /// [6] Reserved.
  virtual int32_t Reserved6() { return kNotImplemented; }
  /// [7] The permission's name, as registered.
  virtual qv::kep::LocaleString GetName() = 0;

 protected:
  ~Permission() = default;
};

using NameCollection = Collection<qv::kep::LocaleString>;
using NameIterator = Iterator<qv::kep::LocaleString>;
using PermissionCollection = Collection<Permission*>;
using PermissionIterator = Iterator<Permission*>;

/// A group of users and the permissions it grants, as read when it was found.
class Group : public Object {
 public:
  /// [2] Reserved.
  virtual int32_t Reserved2() { return kNotImplemented; }
  /// [3] Reserved.
  virtual int32_t Reserved3() { return kNotImplemented; }
  /// [4] Reserved.
  virtual int32_t Reserved4() { return kNotImplemented; }
  /// [5] Reserved.
  virtual int32_t Reserved5() { return kNotImplemented; }
  /// [6] Reserved.
  virtual int32_t Reserved6() { return kNotImplemented; }
  /// [7] The group's name.
  virtual qv::kep::LocaleString GetName() = 0;
  /// [8] Names of the group's members, in byte order; null on failure.
  virtual NameCollection* GetMemberNames() = 0;
  /// [9] Reserved.
  virtual int32_t Reserved9() { return kNotImplemented; }
  /// [10] Reserved.
  virtual int32_t Reserved10() { return kNotImplemented; }
  /// [11] Names of the permissions the group grants, in byte order; null on failure.
  virtual NameCollection* GetPermissionNames() = 0;

 protected:
  ~Group() = default;
};

using GroupCollection = Collection<Group*>;
using GroupIterator = Iterator<Group*>;

/// A user's credentials as read when the user was found.
class User : public Object {
 public:
  /// [2] The user's name (stored lower-case).
  virtual qv::kep::LocaleString GetName() = 0;
  /// [3] The HA1: lower-case hex MD5 of "name:ZERira:password"; empty when none is set.
  virtual qv::kep::LocaleString GetDigestHash() = 0;
  /// [4] Reserved.
  virtual int32_t Reserved4() { return kNotImplemented; }
  /// [5] Reserved.
  virtual int32_t Reserved5() { return kNotImplemented; }
  /// [6] Reserved.
  virtual int32_t Reserved6() { return kNotImplemented; }
  /// [7] Reserved.
  virtual int32_t Reserved7() { return kNotImplemented; }
  /// [8] Reserved.
  virtual int32_t Reserved8() { return kNotImplemented; }
  /// [9] Reserved.
  virtual int32_t Reserved9() { return kNotImplemented; }
  /// [10] The SRP verifier text: three characters ("v1:"), the base64 salt, "$", the
  /// base64 verifier (big-endian bytes), "$", the group index 0 to 4. Empty when none.
  virtual qv::kep::LocaleString GetSrpVerifierText() = 0;

 protected:
  ~User() = default;
};

/// A user seen as an account of the access database.
class Account : public Object {
 public:
  /// [2] The account's (user's) name.
  virtual qv::kep::LocaleString GetName() = 0;
  /// [3] The SRP verifier text, as User::GetSrpVerifierText.
  virtual qv::kep::LocaleString GetSrpVerifierText() = 0;
  /// [4] Reserved.
  virtual int32_t Reserved4() { return kNotImplemented; }
  /// [5] Reserved.
  virtual int32_t Reserved5() { return kNotImplemented; }
  /// [6] Reserved.
  virtual int32_t Reserved6() { return kNotImplemented; }
  /// [7] Reserved.
  virtual int32_t Reserved7() { return kNotImplemented; }
  /// [8] Reserved.
  virtual int32_t Reserved8() { return kNotImplemented; }
  /// [9] Reserved.
  virtual int32_t Reserved9() { return kNotImplemented; }
  /// [10] Reserved.
  virtual int32_t Reserved10() { return kNotImplemented; }
  /// [11] Reserved.
  virtual int32_t Reserved11() { return kNotImplemented; }
  /// [12] Reserved.
  virtual int32_t Reserved12() { return kNotImplemented; }
  /// [13] Reserved.
  virtual int32_t Reserved13() { return kNotImplemented; }
  /// [14] Reserved.
  virtual int32_t Reserved14() { return kNotImplemented; }
  /// [15] Reserved.
  virtual int32_t Reserved15() { return kNotImplemented; }
  /// [16] Reserved.
  virtual int32_t Reserved16() { return kNotImplemented; }
  /// [17] Reserved.
  virtual int32_t Reserved17() { return kNotImplemented; }
  /// [18] The HA1 (lower-case hex MD5 of "name:ZERira:password"); empty when none is set.
  virtual qv::kep::LocaleString GetDigestHash() = 0;

 protected:
  ~Account() = default;
};

/// A user's XML description: the root element "user" without an XML declaration (the
/// caller writes the declaration), UTF-8, every text escaped.
class XmlDocument : public Object {
 public:
  /// [2] With `position` null or *position null: the number of bytes of the document (0
  /// means failure). Otherwise writes the document's bytes (no NUL) from *position, which
  /// must leave at least that many bytes before `end`, advances *position past them and
  /// returns non-zero; returns 0 and writes nothing when the room is too small.
  virtual uint32_t WriteXml(char** position, char* end) = 0;

 protected:
  ~XmlDocument() = default;
};

/// Users and their credentials.
class UserDatabase : public Object {
 public:
  /// [2] Number of users; -1 on failure.
  virtual int32_t GetUserCount(qv::kep::Status& status) = 0;
  /// [3] Names of all users in byte order; null on failure.
  virtual NameCollection* GetUserNames(qv::kep::Status& status) = 0;
  /// [4] The user `name` (matched exactly; stored names are lower-case); null when unknown
  /// (status not an error) or on failure (status an error).
  virtual User* FindUser(const char* name, qv::kep::Status& status) = 0;
  /// [5] Reserved.
  virtual int32_t Reserved5() { return kNotImplemented; }
  /// [6] Reserved.
  virtual int32_t Reserved6() { return kNotImplemented; }
  /// [7] Reserved.
  virtual int32_t Reserved7() { return kNotImplemented; }
  /// [8] Reserved.
  virtual int32_t Reserved8() { return kNotImplemented; }
  /// [9] Reserved.
  virtual int32_t Reserved9() { return kNotImplemented; }
  /// [10] The XML description of user `name`: its name, its groups and its aggregate
  /// permissions. Null when the user is unknown or on failure (status an error).
  virtual XmlDocument* GetUserXml(const char* name, qv::kep::Status& status) = 0;

 protected:
  ~UserDatabase() = default;
};

/// Groups, memberships and permissions.
class AccessDatabase : public Object {
 public:
  /// [2] All groups in name order; null on failure.
  virtual GroupCollection* GetAllGroups(qv::kep::Status& status) = 0;
  /// [3] All registered permissions in name order; null on failure.
  virtual PermissionCollection* GetRegisteredPermissions(qv::kep::Status& status) = 0;
  /// [4] The registered permission `name`; null when not registered or on failure.
  virtual Permission* FindPermission(const char* name, qv::kep::Status& status) = 0;
  /// [5] The group `name` ("everyone" always exists); null when unknown or on failure.
  virtual Group* FindGroup(const char* name, qv::kep::Status& status) = 0;
  /// [6] The user's own permissions (not those of its groups); null on failure.
  virtual PermissionCollection* GetUserPermissions(const char* userName,
                                                   qv::kep::Status& status) = 0;
  /// [7] Non-zero when the user is a member of the group; 0 otherwise or on failure.
  virtual int32_t IsMember(const char* userName, const char* groupName,
                           qv::kep::Status& status) = 0;
  /// [8] Non-zero when the permission is among the user's aggregate permissions; 0
  /// otherwise or on failure.
  virtual int32_t HasPermission(const char* userName, const char* permission,
                                qv::kep::Status& status) = 0;
  /// [9] Reserved.
  virtual int32_t Reserved9() { return kNotImplemented; }
  /// [10] The user's aggregate permissions: its own together with those of all its groups,
  /// each name once, in name order. Empty for a user without any (or an unknown user);
  /// null on failure.
  virtual PermissionCollection* GetAggregatePermissions(const char* userName,
                                                        qv::kep::Status& status) = 0;
  /// [11] The user's groups in name order (empty for an unknown user); null on failure.
  virtual GroupCollection* GetGroups(const char* userName, qv::kep::Status& status) = 0;
  /// [12] Reserved.
  virtual int32_t Reserved12() { return kNotImplemented; }
  /// [13] For the names in [first, last): with `createMissing` non-zero registers those not
  /// yet registered (all in one transaction), and gives the permissions of the names asked
  /// for, each once, in the order asked; with `createMissing` 0 gives only the names already
  /// registered. Null on failure (then nothing is registered). A name must be non-empty
  /// and free of control characters (kErrorArgument otherwise).
  virtual PermissionCollection* RegisterPermissions(const char* const* first,
                                                    const char* const* last, int32_t createMissing,
                                                    qv::kep::Status& status) = 0;
  /// [14] Reserved.
  virtual int32_t Reserved14() { return kNotImplemented; }
  /// [15] Reserved.
  virtual int32_t Reserved15() { return kNotImplemented; }
  /// [16] Reserved.
  virtual int32_t Reserved16() { return kNotImplemented; }
  /// [17] Reserved.
  virtual int32_t Reserved17() { return kNotImplemented; }
  /// [18] Reserved.
  virtual int32_t Reserved18() { return kNotImplemented; }
  /// [19] Reserved.
  virtual int32_t Reserved19() { return kNotImplemented; }
  /// [20] Reserved.
  virtual int32_t Reserved20() { return kNotImplemented; }
  /// [21] The account of user `userName`; null when unknown or on failure.
  virtual Account* FindAccount(const char* userName, qv::kep::Status& status) = 0;

 protected:
  ~AccessDatabase() = default;
};

/// The object "GetInterface" gives.
class Interface : public Object {
 public:
  /// [2] The interface version, kInterfaceVersion.
  virtual int32_t GetVersion() = 0;
  /// [3] The path of the database file in use.
  virtual qv::kep::LocaleString GetDatabasePath() = 0;
  /// [4] The user database; owned by this object (no reference for the caller).
  virtual UserDatabase* GetUserDatabase() = 0;
  /// [5] Non-zero when the database can be opened and has its schema; otherwise 0 with
  /// the reason in the status.
  virtual int32_t CheckDatabase(qv::kep::Status& status) = 0;
  /// [6] The access database; owned by this object (no reference for the caller).
  virtual AccessDatabase* GetAccessDatabase() = 0;

 protected:
  ~Interface() = default;
};

/// Type of "GetInterface": the interface object for `version` kInterfaceVersion (handed
/// out without a reference for the caller), null for any other version. Exported with C
/// linkage by libqvauth.so.
using GetInterfaceFunction = Interface* (*)(int version);

/// A holder of one reference: takes it on construction or assignment (AddRef), gives it
/// back on destruction or reassignment (Release). Not for the databases or elements, whose
/// lifetimes are their owners'.
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept = default;
  explicit RefPtr(T* object) noexcept : object_(object) {
    if (object_ != nullptr) {
      object_->AddRef();
    }
  }
  RefPtr(const RefPtr& other) noexcept : RefPtr(other.object_) {}
  RefPtr& operator=(const RefPtr& other) noexcept {
    reset(other.object_);
    return *this;
  }
  RefPtr& operator=(T* object) noexcept {
    reset(object);
    return *this;
  }
  ~RefPtr() { reset(nullptr); }

  /// Holds `object` instead (a reference is taken on it first, then the old one is given
  /// back, so resetting to the same object is safe).
  void reset(T* object) noexcept {
    if (object != nullptr) {
      object->AddRef();
    }
    T* old = object_;
    object_ = object;
    if (old != nullptr) {
      old->Release();
    }
  }
  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace qvauth

extern "C" {
/// The library's entry point; see GetInterfaceFunction.
qvauth::Interface* GetInterface(int version);
}
