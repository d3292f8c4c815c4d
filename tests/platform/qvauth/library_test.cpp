// libqvauth.so through GetInterface, on users made by the qvauth command.
#include <expat.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/sha.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library_support.h"
#include "srp_groups.h"

namespace qvauth_test {
namespace {

using qv::kep::Status;

// The true argument pumps the whole text through while the source is being constructed, so bytes
// is filled before the return. The source owns the decoder and the sink and deletes them with
// itself; the sink only refers to bytes.
std::string Base64Decode(const std::string& text) {
  std::string bytes;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

// Reads the bytes as an unsigned big-endian number, the Crypto++ default, so leading zero bytes do
// not change the value.
CryptoPP::Integer FromBytes(const std::string& bytes) {
  return CryptoPP::Integer(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
}

// Runs one or more statements separated by semicolons on a connection of its own, past the library
// and the command. A failed open ends only this helper, not the calling test.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // An EXPECT and not an ASSERT, so that the message is freed and the connection closed after a
  // failed statement too. On success error stays null, which sqlite3_free accepts.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Gives each test a database with one user, alice, in two groups, and the library loaded on it.
// library_ is declared after fixture_ and so is destroyed first: the library is closed while the
// fixture's files still exist.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added with a capital, but stored as "alice": the commands below and the lookups in the tests
    // use the lower-case name.
    ASSERT_TRUE(fixture_.AddUser("Alice", "secret"));
    // The grants overlap on purpose of the checks below: "write" comes to alice through both
    // groups and must be listed once, while "view" belongs only to everyone, of which she is not a
    // member. The verbs run in order, since a group must exist before it gets members.
    for (std::vector<std::string> verb :
         std::vector<std::vector<std::string>>{{"group", "add", "admins"},
                                               {"group", "add", "ops"},
                                               {"member", "add", "alice", "admins"},
                                               {"member", "add", "alice", "ops"},
                                               {"group", "grant", "admins", "write"},
                                               {"group", "grant", "ops", "write"},
                                               {"group", "grant", "ops", "deploy"},
                                               {"user", "grant", "alice", "read"},
                                               {"group", "grant", "everyone", "view"}}) {
      CommandResult result = fixture_.Run(verb);
      ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // A fatal failure here or above keeps the test body from running, so the tests can use
    // library_ without checking it again.
    library_ = std::make_unique<LoadedLibrary>(fixture_);
    ASSERT_NE(library_->interface(), nullptr);
  }

  QvauthFixture fixture_;
  std::unique_ptr<LoadedLibrary> library_;
};

TEST_F(LibraryTest, OnlyVersion1238GivesTheInterface) {
  const int versions[] = {0, 1, 1237, 1239, -1238};
  for (int version : versions) {
    SCOPED_TRACE(version);
    EXPECT_EQ(library_->entry()(version), nullptr);
  }
  // A second request gives the very object the fixture already holds, not a new interface.
  EXPECT_EQ(library_->entry()(1238), library_->interface());
  EXPECT_EQ(library_->interface()->GetVersion(), 1238);
  // QVSHAREDDIR was restored when the LoadedLibrary constructor ended, so the path has to be the
  // one settled while the interface was made.
  EXPECT_EQ(Narrow(library_->interface()->GetDatabasePath()), fixture_.databasePath());
  Status status;
  EXPECT_NE(library_->interface()->CheckDatabase(status), 0);
  EXPECT_FALSE(status.IsError());
}

TEST_F(LibraryTest, FindsUsersByTheirLowerCaseName) {
  Status status;
  status.code = -7;  // every operation clears the status first
  qvauth::RefPtr<qvauth::User> alice(library_->users()->FindUser("alice", status));
  ASSERT_TRUE(alice);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Narrow(alice->GetName()), "alice");
  // The library matches the name exactly as given: it neither lowers the case of "Alice" nor trims
  // "alice ". A name that is not found gives null with a clear status, so callers must test the
  // pointer and the status separately.
  for (const char* unknown : {"Alice", "bob", "", "alice "}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(library_->users()->FindUser(unknown, status), nullptr);
    EXPECT_FALSE(status.IsError());
  }
  EXPECT_EQ(library_->users()->GetUserCount(status), 1);
  EXPECT_EQ(NamesOf(library_->users()->GetUserNames(status)), std::vector<std::string>{"alice"});
}

TEST_F(LibraryTest, DigestHashIsMd5OfNameRealmPassword) {
  // md5sum of "alice:ZERira:secret", computed apart.
  const std::string expected = "f5070199c61e6d192a97e55de6fb605a";
  Status status;
  // The hash is made from the stored lower-case name, although the user was added as "Alice".
  // Accounts and users must give the same value.
  qvauth::RefPtr<qvauth::Account> account(library_->access()->FindAccount("alice", status));
  ASSERT_TRUE(account);
  EXPECT_EQ(Narrow(account->GetDigestHash()), expected);
  qvauth::RefPtr<qvauth::User> user(library_->users()->FindUser("alice", status));
  EXPECT_EQ(Narrow(user->GetDigestHash()), expected);
  EXPECT_EQ(library_->access()->FindAccount("nobody", status), nullptr);
  EXPECT_FALSE(status.IsError());
}

TEST_F(LibraryTest, VerifierIsGToTheXModNOnItsGroup) {
  Status status;
  qvauth::RefPtr<qvauth::User> user(library_->users()->FindUser("alice", status));
  ASSERT_TRUE(user);
  // The text is a three-character prefix followed by salt, verifier and group index, with '$'
  // between them. The pieces are cut apart by hand here, so a change of the format must be
  // followed in this test.
  std::string text = Narrow(user->GetSrpVerifierText());
  ASSERT_GT(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3).find('$'), std::string::npos);
  std::string rest = text.substr(3);
  size_t first = rest.find('$');
  // For a rest of "AB$CDE$2", first is 2 and second is 6, so the salt is "AB", the verifier "CDE"
  // and the index "2". With no '$' at all, first + 1 wraps round to 0 and second is npos as well,
  // so the one check below covers both separators.
  size_t second = rest.find('$', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(rest.find('$', second + 1), std::string::npos);
  std::string salt = Base64Decode(rest.substr(0, first));
  std::string verifier = Base64Decode(rest.substr(first + 1, second - first - 1));
  std::string indexText = rest.substr(second + 1);
  ASSERT_EQ(indexText.size(), 1u);
  // One digit, so '3' gives 3. The two range checks must stay fatal, because index selects an
  // entry of kSrpGroups further down.
  int index = indexText[0] - '0';
  ASSERT_GE(index, 0);
  ASSERT_LE(index, 4);
  EXPECT_EQ(salt.size(), 16u);

  // x = SHA1(salt | SHA1("alice:secret")), with Crypto++'s SHA-1.
  std::string inner(CryptoPP::SHA1::DIGESTSIZE, '\0'), x(CryptoPP::SHA1::DIGESTSIZE, '\0');
  // Only name and password go in here; the realm, which is part of the digest hash, is not part of
  // x.
  std::string identity = "alice:secret";
  CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&inner[0]),
                                   reinterpret_cast<const CryptoPP::byte*>(identity.data()),
                                   identity.size());
  // The salt comes first, then the raw 20 bytes of the inner digest, not its hexadecimal text.
  // Another order or form gives a different x.
  std::string salted = salt + inner;
  CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&x[0]),
                                   reinterpret_cast<const CryptoPP::byte*>(salted.data()),
                                   salted.size());
  CryptoPP::Integer n = FromBytes(Base64Decode(qvauth::kSrpGroups[index].modulus));
  CryptoPP::Integer g = FromBytes(Base64Decode(qvauth::kSrpGroups[index].generator));
  // Comparing as integers would accept a verifier padded with zero bytes in front, which is why
  // its first byte is checked separately.
  EXPECT_EQ(FromBytes(verifier), a_exp_b_mod_c(g, FromBytes(x), n));
  EXPECT_NE(verifier[0], '\0');  // big-endian without leading zero bytes
  qvauth::RefPtr<qvauth::Account> account(library_->access()->FindAccount("alice", status));
  // Equal to the last character, salt included, so a lookup reads the stored text and does not
  // draw a new salt.
  EXPECT_EQ(Narrow(account->GetSrpVerifierText()), text);
}

TEST_F(LibraryTest, GroupsMembershipsAndAggregatePermissions) {
  Status status;
  EXPECT_EQ(NamesOf(library_->access()->GetGroups("alice", status)),
            (std::vector<std::string>{"admins", "ops"}));
  // The union of alice's own "read" with what admins and ops grant, in name order. "write",
  // granted by both groups, appears once.
  EXPECT_EQ(NamesOf(library_->access()->GetAggregatePermissions("alice", status)),
            (std::vector<std::string>{"deploy", "read", "write"}));
  EXPECT_EQ(NamesOf(library_->access()->GetUserPermissions("alice", status)),
            std::vector<std::string>{"read"});
  EXPECT_EQ(NamesOf(library_->access()->GetAllGroups(status)),
            (std::vector<std::string>{"admins", "everyone", "ops"}));
  EXPECT_NE(library_->access()->IsMember("alice", "ops", status), 0);
  // The group everyone exists, but alice is not reported as a member and its "view" is not counted
  // among her permissions.
  EXPECT_EQ(library_->access()->IsMember("alice", "everyone", status), 0);
  EXPECT_NE(library_->access()->HasPermission("alice", "deploy", status), 0);
  EXPECT_EQ(library_->access()->HasPermission("alice", "view", status), 0);
  // An unknown user has no groups and no permissions, which is not an error.
  qvauth::RefPtr<qvauth::PermissionCollection> none(
      library_->access()->GetAggregatePermissions("nobody", status));
  // NamesOf gives an empty list for a null collection too, so the pointer is checked directly to
  // tell an empty collection from none.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Count(), 0u);
  EXPECT_FALSE(status.IsError());

  qvauth::RefPtr<qvauth::Group> ops(library_->access()->FindGroup("ops", status));
  ASSERT_TRUE(ops);
  EXPECT_EQ(NamesOf(ops->GetPermissionNames()), (std::vector<std::string>{"deploy", "write"}));
  EXPECT_EQ(NamesOf(ops->GetMemberNames()), std::vector<std::string>{"alice"});
  EXPECT_EQ(library_->access()->FindGroup("nothing", status), nullptr);
}

TEST_F(LibraryTest, EveryoneAlwaysExists) {
  Status status;
  qvauth::RefPtr<qvauth::Group> everyone(library_->access()->FindGroup("everyone", status));
  ASSERT_TRUE(everyone);
  EXPECT_EQ(Narrow(everyone->GetName()), "everyone");
  EXPECT_EQ(NamesOf(everyone->GetPermissionNames()), std::vector<std::string>{"view"});
  // The command must refuse with exit code 1 and name the group in its message; the lookup after
  // it shows that the group is still there.
  CommandResult refused = fixture_.Run({"group", "del", "everyone"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("everyone"), std::string::npos);
  EXPECT_TRUE(qvauth::RefPtr<qvauth::Group>(library_->access()->FindGroup("everyone", status)));
}

TEST_F(LibraryTest, RegisterPermissionsAddsMissingNamesAndGivesThoseAsked) {
  struct Case {
    std::vector<const char*> names;
    int32_t create;
    std::vector<std::string> expected;
  };
  // The order of the cases matters: the second finds the "Admin" made by the first, and the last
  // finds the "fresh" made by the third. In the third, the repeated "read" is given once, and the
  // result follows the order of asking, not the alphabet.
  const Case cases[] = {
      {{"Admin"}, 1, {"Admin"}},  // new, kept as written
      {{"admin"}, 1, {"Admin"}},  // already there in another case
      {{"read", "fresh", "read"}, 1, {"read", "fresh"}},
      {{"unknown"}, 0, {}},  // looking up only
      {{"fresh"}, 0, {"fresh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    Status status;
    // The names are passed as a half-open range, the end pointer being one past the last name.
    qvauth::RefPtr<qvauth::PermissionCollection> result(library_->access()->RegisterPermissions(
        c.names.data(), c.names.data() + c.names.size(), c.create, status));
    ASSERT_TRUE(result);
    EXPECT_FALSE(status.IsError());
    EXPECT_EQ(NamesOf(result.get()), c.expected);
    EXPECT_EQ(result->Count(), c.expected.size());
  }
  // The four names granted in SetUp, plus "Admin" and "fresh". "unknown" is missing because it was
  // asked for with create 0.
  Status status;
  EXPECT_EQ(NamesOf(library_->access()->GetRegisteredPermissions(status)),
            (std::vector<std::string>{"Admin", "deploy", "fresh", "read", "view", "write"}));
  // The lookup ignores case but gives back the spelling of the first registration.
  qvauth::RefPtr<qvauth::Permission> found(library_->access()->FindPermission("ADMIN", status));
  ASSERT_TRUE(found);
  EXPECT_EQ(Narrow(found->GetName()), "Admin");

  const char* bad[] = {"ok", "", "tab\there"};
  for (int i = 1; i < 3; ++i) {
    // Both ranges start with the acceptable "ok": for i = 1 the call gets "ok" and "". The refusal
    // of the range must therefore also keep "ok" from being registered.
    EXPECT_EQ(library_->access()->RegisterPermissions(bad, bad + i + 1, 1, status), nullptr);
    EXPECT_EQ(status.code, qvauth::kErrorArgument);
  }
  EXPECT_EQ(library_->access()->FindPermission("ok", status), nullptr);  // all or nothing
}

// Collects what expat makes of a document.
struct Parsed {
  // Element names in the order of their start tags; texts are in the order of the end tags that
  // close them.
  std::vector<std::string> elements;
  std::vector<std::string> texts;
  std::string current;
};

// Gives false for a document that is not well formed. The handlers are C callbacks and can capture
// nothing, so they reach parsed through the user data pointer.
bool ParseXml(const std::string& document, Parsed& parsed) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &parsed);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto* p = static_cast<Parsed*>(data);
        p->elements.push_back(name);
        // Text seen before a child element is dropped, so current holds only what came after the
        // latest tag. An enclosing element that closes right after its last child therefore adds
        // no text.
        p->current.clear();
      },
      [](void* data, const XML_Char*) {
        auto* p = static_cast<Parsed*>(data);
        if (!p->current.empty()) {
          p->texts.push_back(p->current);
        }
        p->current.clear();
      });
  // Expat may deliver one run of text in several pieces, for instance around an entity, so the
  // pieces are appended and stored only at the end tag.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
    static_cast<Parsed*>(data)->current.append(s, static_cast<size_t>(length));
  });
  bool ok =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// What the module does: its own prolog, then the document written after it.
std::string WholeDocument(qvauth::XmlDocument* document) {
  std::string text = "<?xml version='1.0' encoding='UTF-8'?>";
  // With no buffer, whether the cursor pointer is null or points to null, WriteXml writes nothing
  // and returns the size needed.
  uint32_t size = document->WriteXml(nullptr, nullptr);
  char* empty = nullptr;
  EXPECT_EQ(document->WriteXml(&empty, nullptr), size);
  size_t prolog = text.size();
  text.resize(prolog + size);
  char* cursor = &text[prolog];
  // The prolog has 38 characters, so a document of 200 bytes gives a text of 238: the cursor
  // starts at offset 38, this end is at 237, one byte short, and the full end is at 238.
  char* tooShort = &text[prolog + size - 1];
  EXPECT_EQ(document->WriteXml(&cursor, tooShort), 0u);
  // Goes on with the same cursor, so it fits only if the refused call left the cursor at the
  // start. Afterwards the cursor stands just past the last byte written.
  EXPECT_NE(document->WriteXml(&cursor, &text[0] + text.size()), 0u);
  EXPECT_EQ(cursor, &text[0] + text.size());
  return text;
}

TEST_F(LibraryTest, UserXmlIsWellFormedAndEscaped) {
  // Names the command refuses, written straight into the database.
  Sql(fixture_.databasePath(),
      "INSERT INTO groups(name) VALUES('a&b<c>\"d''e');"
      "INSERT INTO groups(name) VALUES('bad' || char(1) || x'ff');"
      "INSERT INTO memberships SELECT u.id, g.id FROM users u, groups g"
      " WHERE u.name = 'alice' AND g.name LIKE 'a&b%' OR g.name LIKE 'bad%';");
  Status status;
  // The quote doubled in the SQL stands for one apostrophe, so the first group is a&b<c>"d'e, with
  // the characters XML gives a meaning. The second holds a control character and a byte that is
  // not valid UTF-8.
  qvauth::RefPtr<qvauth::XmlDocument> document(library_->users()->GetUserXml("alice", status));
  ASSERT_TRUE(document);
  std::string text = WholeDocument(document.get());
  Parsed parsed;
  ASSERT_TRUE(ParseXml(text, parsed)) << text;
  EXPECT_EQ(parsed.elements.front(), "user");
  // The user name, then the groups, then the permissions, each list in name order: '&' sorts
  // before 'd', so the odd group precedes admins. The control character and the invalid byte each
  // become U+FFFD, EF BF BD in UTF-8. Neither new group has grants, so the permissions are the
  // usual three.
  EXPECT_EQ(parsed.texts, (std::vector<std::string>{"alice", "a&b<c>\"d'e", "admins",
                                                    "bad\xEF\xBF\xBD\xEF\xBF\xBD", "ops", "deploy",
                                                    "read", "write"}));
  EXPECT_EQ(library_->users()->GetUserXml("nobody", status), nullptr);
  EXPECT_FALSE(status.IsError());
}

TEST_F(LibraryTest, IteratorsWalkAndReset) {
  Status status;
  qvauth::RefPtr<qvauth::PermissionCollection> permissions(
      library_->access()->GetAggregatePermissions("alice", status));
  ASSERT_TRUE(permissions);
  EXPECT_NE(permissions->Contains("read"), 0);
  EXPECT_EQ(permissions->Contains("view"), 0);
  qvauth::RefPtr<qvauth::PermissionIterator> it(permissions->GetIterator());
  permissions = nullptr;  // the iterator keeps the collection alive
  EXPECT_EQ(it->Size(), 3u);
  // A new iterator already stands on the first element, "deploy". Next moves to "read" at 1,
  // "write" at 2 and then 3, past the end, where it returns 0; a further call stays at 3. Current
  // is asked only at valid positions.
  EXPECT_EQ(it->Next(), 1);
  EXPECT_EQ(it->Position(), 1u);
  EXPECT_EQ(Narrow(it->Current()->GetName()), "read");
  EXPECT_EQ(it->Next(), 1);
  EXPECT_EQ(it->Next(), 0);
  EXPECT_EQ(it->Next(), 0);
  EXPECT_EQ(it->Position(), 3u);
  it->Reset();
  EXPECT_EQ(Narrow(it->Current()->GetName()), "deploy");
}

TEST_F(LibraryTest, SeesChangesMadeByTheCommandWhileLoaded) {
  Status status;
  // Asked before the change so that the library has already read the database, and the next lookup
  // would show an answer it had kept.
  EXPECT_TRUE(qvauth::RefPtr<qvauth::User>(library_->users()->FindUser("alice", status)));
  ASSERT_EQ(fixture_.Run({"user", "del", "alice"}).exitCode, 0);
  EXPECT_EQ(library_->users()->FindUser("alice", status), nullptr);
  ASSERT_TRUE(fixture_.AddUser("bob", "pw"));
  EXPECT_TRUE(qvauth::RefPtr<qvauth::User>(library_->users()->FindUser("bob", status)));
}

// A database removed and made anew by the command while the library is loaded: the library
// reads the new file, not the removed one it had open.
TEST_F(LibraryTest, ReadsADatabaseMadeAnewWhileLoaded) {
  Status status;
  // Makes the library open the first file. Without this it could meet the new file on its first
  // query, and the test would show nothing.
  ASSERT_TRUE(qvauth::RefPtr<qvauth::User>(library_->users()->FindUser("alice", status)));
  // SQLite's log and shared-memory files belong to the removed database and go with it, so that
  // none of them lies beside the new file.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ::unlink((fixture_.databasePath() + suffix).c_str());
  }
  ASSERT_TRUE(fixture_.AddUser("bob", "pw"));
  // Repeated so that the lookups after the first one on the new file are checked as well.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(library_->users()->FindUser("alice", status), nullptr);
    EXPECT_FALSE(status.IsError());
    EXPECT_TRUE(qvauth::RefPtr<qvauth::User>(library_->users()->FindUser("bob", status)));
    EXPECT_TRUE(NamesOf(library_->access()->GetAggregatePermissions("alice", status)).empty());
  }
}

// The queries of a request, asked again after each change of the command, see the change: a
// kept query never holds on to the database as it was.
TEST_F(LibraryTest, RepeatedQueriesSeeEachChangeOfTheCommand) {
  // Puts the answers about alice into one text, at first her hash followed by "
  // perms=deploy,read,write, groups=admins,ops,". Each round starts the text anew, so the result
  // is that of the second round, when the same queries have just been run.
  auto snapshot = [this] {
    Status status;
    std::string text;
    for (int round = 0; round < 2; ++round) {
      qvauth::RefPtr<qvauth::Account> account(library_->access()->FindAccount("alice", status));
      text = (account ? Narrow(account->GetDigestHash()) : std::string("none")) + " perms=";
      for (const std::string& name :
           NamesOf(library_->access()->GetAggregatePermissions("alice", status))) {
        text += name + ",";
      }
      text += " groups=";
      for (const std::string& name : NamesOf(library_->access()->GetGroups("alice", status))) {
        text += name + ",";
      }
    }
    return text;
  };
  // Each change must alter the snapshot, and the order sees to that. Leaving ops takes away
  // "deploy" and "ops" but not "write", which admins still gives; only the revoke after it removes
  // "write". The new password changes the hash, and the deletion comes last because the others
  // need the user.
  const struct {
    std::vector<std::string> verb;
    std::string input;
  } changes[] = {
      {{"user", "grant", "alice", "extra"}, ""},
      {{"member", "del", "alice", "ops"}, ""},
      {{"group", "revoke", "admins", "write"}, ""},
      {{"user", "passwd", "alice", "--password-stdin"}, "other\n"},
      {{"user", "del", "alice"}, ""},
  };
  std::string before = snapshot();
  for (const auto& change : changes) {
    SCOPED_TRACE(change.verb[0] + " " + change.verb[1]);
    ASSERT_EQ(fixture_.Run(change.verb, change.input).exitCode, 0);
    std::string after = snapshot();
    EXPECT_NE(after, before);
    before = after;
  }
  EXPECT_EQ(before, "none perms= groups=");
}

// A database the library cannot use: every call reports an error and nothing changes.
TEST(LibraryFaultTest, BrokenDatabasesGiveStatusErrors) {
  struct Case {
    const char* name;
    // Runs after the library is loaded, so the interface itself is made without trouble and the
    // fault has to show in the calls.
    std::function<void(const QvauthFixture&)> breakIt;
    int32_t code;
  };
  const Case cases[] = {
      {"schema missing",
       [](const QvauthFixture& f) { Sql(f.databasePath(), "CREATE TABLE other(x);"); },
       qvauth::kErrorSchema},
      {"empty file", [](const QvauthFixture& f) { std::ofstream(f.databasePath()); },
       qvauth::kErrorSchema},
      {"not a database",
       [](const QvauthFixture& f) { std::ofstream(f.databasePath()) << std::string(4096, 'x'); },
       qvauth::kErrorSchema},
      {"corrupt pages",
       [](const QvauthFixture& f) {
         ASSERT_TRUE(f.AddUser("alice", "secret"));
         std::fstream file(f.databasePath(), std::ios::in | std::ios::out | std::ios::binary);
         // The SQLite file header takes the first 100 bytes. It is kept, so the file still looks
         // like a database, and the page content behind it is overwritten. Opening for both
         // reading and writing keeps the file from being truncated.
         file.seekp(100);
         file << std::string(8000, '\x5a');
       },
       qvauth::kErrorSchema},
      {"directory missing",
       [](const QvauthFixture& f) { ::rmdir((f.sharedDirectory() + "/ZERira").c_str()); },
       qvauth::kErrorOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvauthFixture fixture;
    LoadedLibrary library(fixture);
    ASSERT_NE(library.interface(), nullptr);
    // rmdir removes only an empty directory, so the library file has to go first. The library
    // stays usable, since its mapping outlives the unlinked name.
    if (std::string(c.name) == "directory missing") {
      ::unlink(fixture.libraryPath().c_str());
    }
    c.breakIt(fixture);
    Status status;
    EXPECT_EQ(library.users()->FindUser("alice", status), nullptr);
    EXPECT_TRUE(status.IsError());
    EXPECT_LE(status.code, c.code == qvauth::kErrorSchema ? qvauth::kErrorSchema : c.code);
    ASSERT_NE(status.message, nullptr);
    EXPECT_EQ(library.interface()->CheckDatabase(status), 0);
    EXPECT_TRUE(status.IsError());
    // A single name passed as a range of one, to show that a call that writes fails like the ones
    // that read.
    const char* name = "x";
    EXPECT_EQ(library.access()->RegisterPermissions(&name, &name + 1, 1, status), nullptr);
    EXPECT_TRUE(status.IsError());
    CommandResult result = fixture.Run({"group", "add", "g"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("database"), std::string::npos) << result.err;
  }
}

TEST(LibraryFaultTest, DatabaseLockedLongerThanTheTimeoutIsAnError) {
  QvauthFixture fixture;
  ASSERT_TRUE(fixture.AddUser("alice", "secret"));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(fixture.databasePath().c_str(), &holder), SQLITE_OK);
  // In WAL mode BEGIN EXCLUSIVE alone would still let readers in; the exclusive locking mode, set
  // before the first access, shuts them out too. The insert is left uncommitted while the library
  // and the command try.
  ASSERT_EQ(sqlite3_exec(holder,
                         "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                         " INSERT INTO groups(name) VALUES('held');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    // Lives in its own block, so this library is closed before the lock is given up and the one
    // below starts afresh.
    LoadedLibrary library(fixture);
    Status status;
    EXPECT_EQ(library.users()->FindUser("alice", status), nullptr);
    EXPECT_EQ(status.code, qvauth::kErrorBusy);
    CommandResult result = fixture.Run({"group", "add", "g"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("locked"), std::string::npos) << result.err;
  }
  // Undoes the pending insert. Closing is needed as well, because in exclusive locking mode the
  // connection keeps its file lock after the transaction ends.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  LoadedLibrary library(fixture);
  Status status;
  EXPECT_TRUE(qvauth::RefPtr<qvauth::User>(library.users()->FindUser("alice", status)));
  // The command that met the lock must have left no group behind.
  EXPECT_EQ(library.access()->FindGroup("g", status), nullptr);
}

}  // namespace
}  // namespace qvauth_test
