// Tests of the wildcard search over glob.
#include "qv/kep/osdep/FindFiles.h"

#include <errno.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../test_support.h"
#include "qv/kep/Exception.h"

namespace qv::kep::osdep {
namespace {

using testing::N;
using testing::ScratchDirectory;
using testing::W;
using testing::WriteTextFile;

// Keeps the order of the result, so the comparisons below check the sequence as well as the names.
// N narrows each character by a cast, which limits this to ASCII paths.
std::vector<std::string> Texts(const Vector<WideString>& found) {
  std::vector<std::string> texts;
  for (const WideString& entry : found) {
    texts.push_back(N(entry));
  }
  return texts;
}

class FindFilesTest : public ::testing::Test {
 protected:
  // Two visible names and one hidden name are the fixed content that the expected lists below
  // count on. The framework builds a new fixture for each test, so entries added by one test are
  // not seen by another.
  void SetUp() override {
    WriteTextFile(scratch_ / "a", "");
    WriteTextFile(scratch_ / "b", "");
    WriteTextFile(scratch_ / ".hidden", "");
  }
  std::string P(const std::string& name) const { return scratch_ / name; }
  ScratchDirectory scratch_;
  FindFiles finder_;
};

TEST_F(FindFilesTest, NothingMatchingGivesAnEmptyResult) {
  // FindAddDotEntries takes its directory from the first match, so with no match there is nothing
  // to append and the result stays empty.
  for (const uint32_t options : {0u, FindAddDotEntries, FindIncludeHidden | FindAddDotEntries}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(finder_.Find(W(P("nothing*")), options).size(), 0u);
  }
  EXPECT_EQ(finder_.Find(W(P("nothing*"))).size(), 0u);
  EXPECT_EQ(finder_.Find(W(P("missing-dir/*"))).size(), 0u);
}

TEST_F(FindFilesTest, HiddenNamesMatchOnlyWhenAskedAndDotEntriesNever) {
  EXPECT_EQ(Texts(finder_.Find(W(P("*")))), (std::vector<std::string>{P("a"), P("b")}));
  EXPECT_EQ(Texts(finder_.Find(W(P("*")), 0)), (std::vector<std::string>{P("a"), P("b")}));
  // The hidden name comes first because '.' (0x2E) sorts before 'a' (0x61).
  EXPECT_EQ(Texts(finder_.Find(W(P("*")), FindIncludeHidden)),
            (std::vector<std::string>{P(".hidden"), P("a"), P("b")}));
  // As a plain glob pattern, ".*" can also match "." and "..", so this shows that they are
  // filtered out even when hidden names are requested.
  EXPECT_EQ(Texts(finder_.Find(W(P(".*")), FindIncludeHidden)),
            (std::vector<std::string>{P(".hidden")}));
}

TEST_F(FindFilesTest, ResultHasExactCapacity) {
  const Vector<WideString> found = finder_.Find(W(P("*")), FindIncludeHidden);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(found.capacity(), found.size());
}

TEST_F(FindFilesTest, DirectoriesOnlyGivesAbsoluteDirectoriesWithATrailingSeparator) {
  ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
  // The target "d" is relative to the link's own directory, so the link leads to a directory. It
  // is listed under its own name, while the regular files a and b drop out.
  ASSERT_EQ(symlink("d", P("dlink").c_str()), 0);
  EXPECT_EQ(Texts(finder_.Find(W(P("*")), FindDirectoriesOnly)),
            (std::vector<std::string>{P("d/"), P("dlink/")}));

  // With a null buffer getcwd allocates the string, which is why it is freed below.
  char* old = getcwd(nullptr, 0);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  // Only the count is kept, and it is checked after the working directory is restored, so a wrong
  // result cannot leave the process in the scratch directory. The relative pattern gives nothing
  // although d and dlink are there.
  const size_t relativeCount = finder_.Find(W("*"), FindDirectoriesOnly).size();
  EXPECT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(relativeCount, 0u);
}

TEST_F(FindFilesTest, ResolveLinksGivesTheStoredTargetText) {
  // Nothing named "bare" exists, so the link dangles. The result is still the link's text as
  // stored, with no directory put in front.
  ASSERT_EQ(symlink("bare", P("l").c_str()), 0);
  EXPECT_EQ(Texts(finder_.Find(W(P("l*")), FindResolveLinks)), (std::vector<std::string>{"bare"}));
  EXPECT_EQ(Texts(finder_.Find(W(P("l*")))), (std::vector<std::string>{P("l")}));
}

TEST_F(FindFilesTest, AddDotEntriesAppendsTheFirstMatchsDirectoryEntries) {
  EXPECT_EQ(Texts(finder_.Find(W(P("*")), FindAddDotEntries)),
            (std::vector<std::string>{P("a"), P("b"), P("."), P("..")}));
}

TEST_F(FindFilesTest, UnreadableDirectoryFailsOnlyTheOptionsForm) {
  // A link that loops cannot be opened as a directory, even by a privileged user.
  ASSERT_EQ(symlink("loop", P("loop").c_str()), 0);
  // Without the options argument the same failure is silent and looks like an empty match; the
  // call with 0 below raises and carries ELOOP as the system error.
  EXPECT_EQ(finder_.Find(W(P("loop/*"))).size(), 0u);
  try {
    finder_.Find(W(P("loop/*")), 0);
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 417);
    EXPECT_STREQ(e.file, "qv/kep/osdep/FindFiles");
    EXPECT_EQ(e.GetOSError(), ELOOP);
  }
}

// A zero error number is replaced by one that suits the glob result, ENOMEM or EIO. A nonzero one
// passes through, so GLOB_ABORTED with EACCES stays EACCES.
TEST(GlobErrorValueTest, NeverGivesZero) {
  EXPECT_EQ(detail::GlobErrorValue(GLOB_NOSPACE, 0), ENOMEM);
  EXPECT_EQ(detail::GlobErrorValue(GLOB_ABORTED, 0), EIO);
  EXPECT_EQ(detail::GlobErrorValue(GLOB_ABORTED, EACCES), EACCES);
  EXPECT_EQ(detail::GlobErrorValue(GLOB_NOSPACE, ENOMEM), ENOMEM);
}

}  // namespace
}  // namespace qv::kep::osdep
