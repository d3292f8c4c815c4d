// Every operation the module calls, reached by its position in the table of virtual
// operations, as a caller compiled against another declaration would reach it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library_support.h"

namespace qvauth_test {
namespace {

using qv::kep::LocaleString;
using qv::kep::Status;

// The entry at `index` of the object's table, called with the object as `this`.
template <class Result, class Object, class... Arguments>
Result CallAt(Object* object, int index, Arguments... arguments) {
  using Function = Result (*)(Object*, Arguments...);
  void** table = *reinterpret_cast<void***>(object);
  return reinterpret_cast<Function>(table[index])(object, arguments...);
}

// The same for an operation that returns a string: the Itanium C++ ABI passes the address
// of the result before `this`.
template <class Object>
std::string TextAt(Object* object, int index) {
  using Function = void (*)(LocaleString*, Object*);
  void** table = *reinterpret_cast<void***>(object);
  alignas(LocaleString) unsigned char room[sizeof(LocaleString)];
  auto* result = reinterpret_cast<LocaleString*>(room);
  reinterpret_cast<Function>(table[index])(result, object);
  std::string text(result->c_str(), result->size());
  result->~LocaleString();
  return text;
}

TEST(InterfacePositionsTest, EveryListedOperationAnswersAtItsPosition) {
  QvauthFixture fixture;
  ASSERT_TRUE(fixture.AddUser("alice", "secret"));
  ASSERT_EQ(fixture.Run({"group", "add", "admins"}).exitCode, 0);
  ASSERT_EQ(fixture.Run({"member", "add", "alice", "admins"}).exitCode, 0);
  ASSERT_EQ(fixture.Run({"group", "grant", "admins", "write"}).exitCode, 0);
  ASSERT_EQ(fixture.Run({"group", "grant", "everyone", "view"}).exitCode, 0);
  LoadedLibrary library(fixture);
  qvauth::Interface* interface = library.interface();
  ASSERT_NE(interface, nullptr);
  Status status;

  // Object: 0 AddRef, 1 Release.
  EXPECT_EQ(CallAt<uint32_t>(interface, 0), 2u);  // LoadedLibrary holds the first
  EXPECT_EQ(CallAt<uint32_t>(interface, 1), 1u);

  // Interface: 4 GetUserDatabase, 6 GetAccessDatabase.
  auto* users = CallAt<qvauth::UserDatabase*>(interface, 4);
  auto* access = CallAt<qvauth::AccessDatabase*>(interface, 6);
  ASSERT_EQ(users, interface->GetUserDatabase());
  ASSERT_EQ(access, interface->GetAccessDatabase());

  // User database: 4 FindUser, 10 GetUserXml.
  auto* user = CallAt<qvauth::User*>(users, 4, "alice", &status);
  ASSERT_NE(user, nullptr);
  CallAt<uint32_t>(user, 0);
  // User: 10 GetSrpVerifierText.
  EXPECT_EQ(TextAt(user, 10).substr(0, 3), "v1:");
  CallAt<uint32_t>(user, 1);
  auto* xml = CallAt<qvauth::XmlDocument*>(users, 10, "alice", &status);
  ASSERT_NE(xml, nullptr);
  qvauth::RefPtr<qvauth::XmlDocument> heldXml(xml);
  // XML document: 2 WriteXml.
  char* none = nullptr;
  uint32_t size = CallAt<uint32_t>(xml, 2, &none, static_cast<char*>(nullptr));
  ASSERT_GT(size, 0u);
  std::string text(size, '\0');
  char* cursor = &text[0];
  EXPECT_NE(CallAt<uint32_t>(xml, 2, &cursor, &text[0] + size), 0u);
  EXPECT_EQ(text.rfind("<user>", 0), 0u);

  // Access database: 5 FindGroup, 10 GetAggregatePermissions, 11 GetGroups,
  // 13 RegisterPermissions, 21 FindAccount.
  auto* everyone = CallAt<qvauth::Group*>(access, 5, "everyone", &status);
  ASSERT_NE(everyone, nullptr);
  qvauth::RefPtr<qvauth::Group> heldEveryone(everyone);
  // Group: 11 GetPermissionNames; 7 GetName.
  EXPECT_EQ(TextAt(everyone, 7), "everyone");
  auto* names = CallAt<qvauth::NameCollection*>(everyone, 11);
  ASSERT_NE(names, nullptr);
  qvauth::RefPtr<qvauth::NameCollection> heldNames(names);
  // Collection: 7 Count, 8 GetIterator; iterator: 5 IsValid, 6 Next, 9 Current (the name).
  EXPECT_EQ(CallAt<uint32_t>(names, 7), 1u);
  auto* nameIterator = CallAt<qvauth::NameIterator*>(names, 8);
  qvauth::RefPtr<qvauth::NameIterator> heldNameIterator(nameIterator);
  EXPECT_NE(CallAt<int32_t>(nameIterator, 5), 0);
  EXPECT_EQ(Narrow(*CallAt<const LocaleString*>(nameIterator, 9)), "view");
  CallAt<int32_t>(nameIterator, 6);
  EXPECT_EQ(CallAt<int32_t>(nameIterator, 5), 0);

  auto* permissions = CallAt<qvauth::PermissionCollection*>(access, 10, "alice", &status);
  ASSERT_NE(permissions, nullptr);
  qvauth::RefPtr<qvauth::PermissionCollection> heldPermissions(permissions);
  auto* permissionIterator = CallAt<qvauth::PermissionIterator*>(permissions, 8);
  qvauth::RefPtr<qvauth::PermissionIterator> heldPermissionIterator(permissionIterator);
  // Iterator 9 on objects: a reference to the element pointer; permission 7 GetName.
  qvauth::Permission* const* element = CallAt<qvauth::Permission* const*>(permissionIterator, 9);
  EXPECT_EQ(TextAt(*element, 7), "write");

  auto* groups = CallAt<qvauth::GroupCollection*>(access, 11, "alice", &status);
  ASSERT_NE(groups, nullptr);
  qvauth::RefPtr<qvauth::GroupCollection> heldGroups(groups);
  EXPECT_EQ(CallAt<uint32_t>(groups, 7), 1u);
  qvauth::RefPtr<qvauth::GroupIterator> groupIterator(CallAt<qvauth::GroupIterator*>(groups, 8));
  EXPECT_EQ(TextAt(*CallAt<qvauth::Group* const*>(groupIterator.get(), 9), 7), "admins");

  const char* asked[] = {"Fresh"};
  auto* registered = CallAt<qvauth::PermissionCollection*>(
      access, 13, static_cast<const char* const*>(asked),
      static_cast<const char* const*>(asked + 1), int32_t{1}, &status);
  ASSERT_NE(registered, nullptr);
  qvauth::RefPtr<qvauth::PermissionCollection> heldRegistered(registered);
  EXPECT_EQ(CallAt<uint32_t>(registered, 7), 1u);

  auto* account = CallAt<qvauth::Account*>(access, 21, "alice", &status);
  ASSERT_NE(account, nullptr);
  qvauth::RefPtr<qvauth::Account> heldAccount(account);
  // Account: 18 GetDigestHash (md5sum of "alice:ZERira:secret").
  EXPECT_EQ(TextAt(account, 18), "f5070199c61e6d192a97e55de6fb605a");
  EXPECT_FALSE(status.IsError());
}

// A returned object frees itself on its last Release; the count is atomic and exact.
TEST(InterfacePositionsTest, ObjectsAreHandedOutWithoutAReference) {
  QvauthFixture fixture;
  ASSERT_TRUE(fixture.AddUser("alice", "secret"));
  LoadedLibrary library(fixture);
  Status status;
  qvauth::User* user = library.users()->FindUser("alice", status);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->AddRef(), 1u);
  EXPECT_EQ(user->AddRef(), 2u);
  EXPECT_EQ(user->Release(), 1u);
  EXPECT_EQ(user->Release(), 0u);  // freed here (the sanitizer build checks the rest)
}

}  // namespace
}  // namespace qvauth_test
