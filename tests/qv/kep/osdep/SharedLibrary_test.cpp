// Tests of SharedLibrary: the file-name rule, loading, symbols, copies and kept open failures.
#include "qv/kep/osdep/SharedLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qv/kep/Exception.h"

namespace qv::kep::osdep {
namespace {

using VersionCall = int32_t (*)();

WideString Fixture(const char* behaviour) {
  const std::string path = std::string(ZERIRA_FIXTURE_DIR) + "/zerira_fixture_" + behaviour;
  return WideString(LocaleString(path.c_str()));
}

std::string Narrow(const WideString& w) {
  return std::string(LocaleString(w).c_str());
}

// Raises and returns the PosixError of a throwing GetSymbol.
PosixError SymbolFailure(SharedLibrary& library, const char* symbol) {
  try {
    library.GetSymbol(LocaleString(symbol), false);
  } catch (const PosixError& e) {
    return e;
  }
  ADD_FAILURE() << "GetSymbol raised nothing";
  return PosixError(LocaleString(""), -1);
}

void ExpectFrom(const PosixError& e, int32_t line) {
  ASSERT_NE(e.file, nullptr);
  EXPECT_STREQ(e.file, "qv/kep/osdep/SharedLibrary");
  EXPECT_EQ(e.line, line);
  EXPECT_EQ(e.GetOSError(), 0);
  EXPECT_EQ(e.GetCode(), 0u);
}

TEST(SharedLibraryTest, FileNameRuleAddsPrefixAndSuffixToBareNames) {
  struct Case {
    const wchar_t* name;
    const wchar_t* file;
  };
  const Case cases[] = {
      {L"", L""},
      {L"qvauth", L"libqvauth.so"},
      {L"x/zerira", L"x/libzerira.so"},
      {L"/usr/local/vaelcor/share/ZERira/zerira", L"/usr/local/vaelcor/share/ZERira/libzerira.so"},
      {L"/qvauth", L"/libqvauth.so"},
      {L"a.b", L"a.b"},
      {L"libqvauth.so.1", L"libqvauth.so.1"},
      {L"/opt/x/module.bin", L"/opt/x/module.bin"},
      {L"dir.d/name", L"dir.d/libname.so"},
      {L"x/", L"x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(WideString(c.name)));
    EXPECT_EQ(Narrow(SharedLibrary::LibraryFileName(WideString(c.name))),
              Narrow(WideString(c.file)));
  }
}

TEST(SharedLibraryTest, DefaultObjectIsNotLoadedAndReportsLine483) {
  SharedLibrary library;
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.GetHandle(), nullptr);
  EXPECT_EQ(library.GetSymbol(LocaleString("GetInterface"), true), nullptr);
  dlerror();  // no loader error pending
  const PosixError e = SymbolFailure(library, "GetInterface");
  ExpectFrom(e, 483);
  EXPECT_STREQ(e.what(), "");
  EXPECT_EQ(library.Unload(), 0);
}

TEST(SharedLibraryTest, LoadsAndResolvesSymbols) {
  SharedLibrary library(Fixture("returns_object"));
  ASSERT_TRUE(library.IsLoaded());
  EXPECT_NE(library.GetHandle(), nullptr);
  EXPECT_NE(library.GetSymbol(LocaleString("GetInterface"), false), nullptr);
  EXPECT_NE(library.GetSymbol(WideString(L"LastVersion"), false), nullptr);
  EXPECT_EQ(library.GetSymbol(LocaleString("NoSuchSymbol"), true), nullptr);

  const PosixError e = SymbolFailure(library, "NoSuchSymbol");
  ExpectFrom(e, 489);
  EXPECT_NE(std::strstr(e.what(), "NoSuchSymbol"), nullptr) << e.what();

  EXPECT_EQ(library.Unload(), 0);
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Unload(), 0);
}

TEST(SharedLibraryTest, NarrowNameLoadsLikeTheWideOne) {
  const std::string path = std::string(ZERIRA_FIXTURE_DIR) + "/zerira_fixture_returns_object";
  SharedLibrary library(LocaleString(path.c_str()));
  EXPECT_TRUE(library.IsLoaded());
}

TEST(SharedLibraryTest, FailedOpenIsReportedByEveryLaterThrowingLookup) {
  struct Case {
    WideString name;
    const char* reasonPart;
  };
  const Case cases[] = {
      // The bare name is tried as libqvauth-missing.so.
      {WideString(L"qvauth-missing"), "libqvauth-missing.so"},
      {Fixture("nowhere"), "libzerira_fixture_nowhere.so"},
      {Fixture("unresolved"), "SymbolThatNothingDefines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reasonPart);
    SharedLibrary library(c.name);
    EXPECT_FALSE(library.IsLoaded());
    // Something else asks the loader meanwhile, which would consume a pending text.
    dlerror();
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "zerira_no_such_symbol"), nullptr);
    const PosixError first = SymbolFailure(library, "GetInterface");
    ExpectFrom(first, 483);
    EXPECT_NE(std::strstr(first.what(), c.reasonPart), nullptr) << first.what();
    const PosixError second = SymbolFailure(library, "GetInterface");
    EXPECT_STREQ(second.what(), first.what());
  }
}

TEST(SharedLibraryTest, SuccessfulLoadForgetsAnEarlierFailure) {
  SharedLibrary failed(WideString(L"qvauth-missing"));
  SharedLibrary library;
  library.Swap(failed);  // library now holds the failure, failed the empty state
  ASSERT_FALSE(library.IsLoaded());
  SharedLibrary good(Fixture("returns_object"));
  library.Swap(good);
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.Unload(), 0);
  dlerror();
  EXPECT_STREQ(SymbolFailure(library, "GetInterface").what(), "");
}

TEST(SharedLibraryTest, LoadByNameOnlyOnce) {
  SharedLibrary library;
  library.Load(Fixture("returns_object"));
  EXPECT_TRUE(library.IsLoaded());
  void* const handle = library.GetHandle();
  try {
    library.Load(Fixture("returns_null"));
    ADD_FAILURE() << "second Load raised nothing";
  } catch (const exception::InvalidOperation& e) {
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, "qv/kep/osdep/SharedLibrary");
    EXPECT_EQ(e.line, 761);
  }
  EXPECT_EQ(library.GetHandle(), handle);
  EXPECT_NE(library.GetSymbol(LocaleString("GetInterface"), true), nullptr);
  // A path that failed to open is a path all the same.
  SharedLibrary failed(WideString(L"qvauth-missing"));
  EXPECT_THROW(failed.Load(Fixture("returns_object")), exception::InvalidOperation);
  EXPECT_FALSE(failed.IsLoaded());
}

TEST(SharedLibraryTest, CopiesHoldTheLibraryOpenOnTheirOwn) {
  SharedLibrary target;
  {
    SharedLibrary source(Fixture("returns_object"));
    target = source;
    EXPECT_TRUE(source.IsLoaded());
    EXPECT_TRUE(target.IsLoaded());
    SharedLibrary copy(source);
    EXPECT_TRUE(copy.IsLoaded());
  }
  // The source and the copy are gone; the target's own open keeps the code mapped.
  auto lastVersion =
      reinterpret_cast<VersionCall>(target.GetSymbol(LocaleString("LastVersion"), false));
  ASSERT_NE(lastVersion, nullptr);
  lastVersion();
  EXPECT_EQ(target.Unload(), 0);

  // A copy of an object that is not loaded is not loaded either.
  SharedLibrary empty;
  SharedLibrary emptyCopy(empty);
  EXPECT_FALSE(emptyCopy.IsLoaded());
  target = empty;
  EXPECT_FALSE(target.IsLoaded());
}

TEST(SharedLibraryTest, LibraryKeptOpenWithoutUnloadOnDestroy) {
  void* handle = nullptr;
  {
    SharedLibrary library(Fixture("returns_null"), false, true);
    ASSERT_TRUE(library.IsLoaded());
    handle = library.GetHandle();
  }
  // Still open: RTLD_NOLOAD finds it without opening it anew.
  const std::string path = std::string(ZERIRA_FIXTURE_DIR) + "/libzerira_fixture_returns_null.so";
  void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(again, handle);
  if (again != nullptr) {
    dlclose(again);
    dlclose(handle);  // the open the object left behind
  }
}

}  // namespace
}  // namespace qv::kep::osdep
