// Tests of loading an interface object from a library's entry point.
#include "qv/kep/LoadSharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FixtureInterface.h"
#include "qv/kep/Exception.h"

namespace qv::kep {
namespace {

using VersionCall = int32_t (*)();
constexpr int32_t kVersion = 1238;

WideString Fixture(const char* behaviour) {
  const std::string path = std::string(ZERIRA_FIXTURE_DIR) + "/zerira_fixture_" + behaviour;
  return WideString(LocaleString(path.c_str()));
}

// Holds a test library open, so that what its entry point recorded outlives a failed load
// (which unloads the loader's own handle).
class Watched {
 public:
  explicit Watched(const char* behaviour) : library_(Fixture(behaviour)) {}
  // The version that the entry point last received.
  int32_t LastVersion() {
    auto call =
        reinterpret_cast<VersionCall>(library_.GetSymbol(LocaleString("LastVersion"), false));
    return call();
  }

 private:
  osdep::SharedLibrary library_;
};

TEST(LoadSharedLibraryTest, GivesTheInterfaceForTheVersionAskedFor) {
  for (int32_t version : {kVersion, 7}) {
    SCOPED_TRACE(version);
    const SharedInterface<fixture::FixtureInterface> loaded =
        LoadSharedLibrary<fixture::FixtureInterface>(Fixture("returns_object"), "GetInterface",
                                                     version);
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_EQ(loaded->answer, fixture::kAnswer);
    EXPECT_EQ(loaded->version, version);
    EXPECT_TRUE(loaded.Library().IsLoaded());
  }
}

TEST(LoadSharedLibraryTest, CopyKeepsTheLibraryLoadedForTheInterface) {
  auto* copy =
      new SharedInterface<fixture::FixtureInterface>(LoadSharedLibrary<fixture::FixtureInterface>(
          Fixture("returns_object"), "GetInterface", kVersion));
  {
    const SharedInterface<fixture::FixtureInterface> again(*copy);
    EXPECT_EQ(again.Get(), copy->Get());
  }
  EXPECT_TRUE(copy->Library().IsLoaded());
  EXPECT_EQ(copy->Get()->answer, fixture::kAnswer);
  delete copy;
}

template <class Kind>
void ExpectLoadRaises(const char* behaviour, const char* file, int32_t line) {
  SCOPED_TRACE(behaviour);
  try {
    LoadSharedLibrary<fixture::FixtureInterface>(Fixture(behaviour), "GetInterface", kVersion);
    ADD_FAILURE() << "nothing raised";
  } catch (const Kind& e) {
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, file);
    EXPECT_EQ(e.line, line);
  }
}

TEST(LoadSharedLibraryTest, NoInterfaceRaisesWrongLibraryVersion) {
  Watched returnsNull("returns_null");
  Watched wrongVersion("wrong_version");
  ExpectLoadRaises<exception::WrongLibraryVersion>("returns_null", "qv/kep/LoadSharedLibrary", 218);
  ExpectLoadRaises<exception::WrongLibraryVersion>("wrong_version", "qv/kep/LoadSharedLibrary",
                                                   218);
  // Both were asked for exactly the version given.
  EXPECT_EQ(returnsNull.LastVersion(), kVersion);
  EXPECT_EQ(wrongVersion.LastVersion(), kVersion);
}

TEST(LoadSharedLibraryTest, OtherFoundationKindBecomesThePlainException) {
  Watched otherError("other_error");
  try {
    LoadSharedLibrary<fixture::FixtureInterface>(Fixture("other_error"), "GetInterface", kVersion);
    ADD_FAILURE() << "nothing raised";
  } catch (const exception::InvalidArgument&) {
    ADD_FAILURE() << "the library's own kind passed through";
  } catch (const exception::WrongLibraryVersion&) {
    ADD_FAILURE() << "counted as no interface";
  } catch (const exception::Exception& e) {
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, "qv/kep/LoadSharedLibrary");
    EXPECT_EQ(e.line, 214);
    EXPECT_EQ(e.GetCode(), 0xFFFFFFFFu);
    EXPECT_STREQ(e.what(), "unspecified exception");
  }
  EXPECT_EQ(otherError.LastVersion(), kVersion);
}

TEST(LoadSharedLibraryTest, MissingLibraryOrEntryPointRaisesPosixError) {
  ExpectLoadRaises<osdep::PosixError>("nowhere", "qv/kep/osdep/SharedLibrary", 483);
  ExpectLoadRaises<osdep::PosixError>("unresolved", "qv/kep/osdep/SharedLibrary", 483);
  ExpectLoadRaises<osdep::PosixError>("no_entry_point", "qv/kep/osdep/SharedLibrary", 489);
}

TEST(LoadSharedLibraryTest, EveryFailureIsAFoundationException) {
  for (const char* behaviour :
       {"returns_null", "wrong_version", "other_error", "nowhere", "no_entry_point"}) {
    SCOPED_TRACE(behaviour);
    EXPECT_THROW(
        LoadSharedLibrary<fixture::FixtureInterface>(Fixture(behaviour), "GetInterface", kVersion),
        exception::Exception);
  }
}

}  // namespace
}  // namespace qv::kep
