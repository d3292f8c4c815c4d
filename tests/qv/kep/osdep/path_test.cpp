// Tests of the shared directory, the path computations and the file queries.
#include "qv/kep/osdep/path.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "../test_support.h"
#include "qv/kep/Exception.h"
#include "qv/kep/osdep/IConv.h"

namespace qv::kep::osdep {
namespace {

using testing::Exists;
using testing::ExpectPathRaises;
using testing::N;
using testing::ScopedEnvironment;
using testing::ScratchDirectory;
using testing::W;
using testing::WriteTextFile;

template <class Kind>
void ExpectRaisedAt(const Kind& e, int32_t line) {
  EXPECT_EQ(e.line, line);
  ASSERT_NE(e.file, nullptr);
  EXPECT_STREQ(e.file, "qv/kep/osdep/path");
}

struct TextCase {
  const char* input;
  const char* expected;
};

struct JoinCase {
  const char* left;
  const char* right;
  const char* expected;
};

TEST(PathTextTest, JoinPathFollowsTheSeparatorRules) {
  const JoinCase cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/b"},        {"", "b", "b"},
      {"/a", "", "/a/"},   {"a//", "b", "a//b"}, {"/a", "b//c", "/a/b//c"}, {"", "", ""},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " + " + c.right);
    EXPECT_EQ(N(JoinPath(W(c.left), W(c.right))), c.expected);
    EXPECT_STREQ(JoinPath(LocaleString(c.left), LocaleString(c.right)).c_str(), c.expected);
  }
}

TEST(PathTextTest, DirectoryNameDropsTheLastComponentAndItsSeparators) {
  const TextCase cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a/b"}, {"a//b", "a"},    {"/a", "/"},
      {"//a", "//"},  {"a", ""},         {"/", "/"},       {"", ""},
      {"///", "///"}, {"/a//b", "/a"},   {"a/b/c", "a/b"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(N(DirectoryName(W(c.input))), c.expected);
  }
}

TEST(PathTextTest, BaseNameIsTheTextAfterTheLastSeparator) {
  const TextCase cases[] = {{"/a/b", "b"}, {"/a/b/", ""}, {"name", "name"}, {"", ""}, {"/", ""}};
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(N(BaseName(W(c.input))), c.expected);
  }
}

TEST(PathTextTest, NormalizePathResolvesDotComponents) {
  const TextCase cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b/", "/a/b/"},
      {"/a/..", "/"},
      {"/.", "/"},
      {"/..", ""},
      {"/a/../..", ""},
      {"/a/.../b", ""},
      {"/...", ""},
      {"a/b", ""},
      {"./a", ""},
      {"", ""},
      {"/a//b/.", "/a//b"},
      {"/a//b", "/a//b"},
      {"/a//b/", "/a//b/"},
      {"/a/..../b", "/a/..../b"},
      {"/a/b/c/../../d/", "/a/d/"},
      {"/a/.b/c.", "/a/.b/c."},
      {"/a/b/..", "/a"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(N(NormalizePath(W(c.input))), c.expected);
  }
}

TEST(PathTextTest, AddTrailingSeparatorAddsOneSeparatorOnly) {
  const TextCase cases[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"a", "a/"}, {"/", "/"}};
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    WideString path = W(c.input);
    AddTrailingSeparator(path);
    EXPECT_EQ(N(path), c.expected);
  }
  ExpectPathRaises<exception::InvalidArgument>(593, [] {
    WideString empty;
    AddTrailingSeparator(empty);
  });
}

TEST(PathTextTest, AbsolutePathsBeginWithTheSeparator) {
  EXPECT_EQ(PathSeparator(), L'/');
  EXPECT_TRUE(IsAbsolutePath(W("/a")));
  EXPECT_TRUE(IsAbsolutePath(L"/"));
  EXPECT_FALSE(IsAbsolutePath(W("a/b")));
  EXPECT_FALSE(IsAbsolutePath(W("")));
  EXPECT_FALSE(IsAbsolutePath(L""));
  EXPECT_FALSE(IsAbsolutePath(static_cast<const wchar_t*>(nullptr)));
}

TEST(SharedDirectoryTest, ProductionFilesAreTheSystemPaths) {
  EXPECT_STREQ(kSharedDirectoryFile, L"/etc/vaelcor/share/share.dir");
  EXPECT_STREQ(kDefaultSharedDirectory, L"/usr/local/vaelcor/share");
}

TEST(SharedDirectoryTest, EnvironmentVariableDecidesWhenSet) {
  ScratchDirectory scratch;
  const std::string file = scratch / "share.dir";
  WriteTextFile(file, "/from/file\n");
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"/from/env", "/from/env"},
      {"/from/env/", "/from/env/"},
      {"relative/dir", "/usr/local/vaelcor/share"},
      {"", "/usr/local/vaelcor/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnvironment variable("QVSHAREDDIR", c.value);
    EXPECT_EQ(N(SharedDirectoryFromFile(W(file))), c.expected);
    if (c.value[0] == '/') {
      EXPECT_EQ(N(SharedDirectory()), c.expected);
    }
  }
}

TEST(SharedDirectoryTest, FileIsReadWhenTheVariableIsUnset) {
  ScratchDirectory scratch;
  ScopedEnvironment variable("QVSHAREDDIR", nullptr);
  const TextCase cases[] = {
      {"/opt/share\nmore text\n", "/opt/share"},      {"/opt/share\r\n", "/opt/share"},
      {"opt/share\n", "/usr/local/vaelcor/share"},    {"", "/usr/local/vaelcor/share"},
      {"\n/opt/share\n", "/usr/local/vaelcor/share"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    WriteTextFile(scratch / "share.dir", c.input);
    EXPECT_EQ(N(SharedDirectoryFromFile(W(scratch / "share.dir"))), c.expected);
  }
  EXPECT_EQ(N(SharedDirectoryFromFile(W(scratch / "missing"))), "/usr/local/vaelcor/share");
}

TEST(ReadFirstLineTest, GivesAnAbsoluteFirstLineFromOneShortRead) {
  ScratchDirectory scratch;
  const std::string file = scratch / "line";
  const std::string longLine = "/" + std::string(299, 'x');
  struct Case {
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"/opt/share\nmore", "/opt/share"},
      {"/opt/share\r\n", "/opt/share"},
      {"/opt/sh\rare\n", "/opt/sh"},
      {std::string("/opt\0share\n", 12), "/opt"},
      {"opt/share", ""},
      {"\n/opt/share", ""},
      {"", ""},
      {longLine + "\n", longLine.substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteTextFile(file, c.content);
    EXPECT_EQ(N(ReadFirstLine(W(file))), c.expected);
  }
  EXPECT_EQ(N(ReadFirstLine(W(scratch / "missing"))), "");
  EXPECT_EQ(N(ReadFirstLine(W(scratch.path()))), "");  // a directory cannot be read
}

TEST(TempDirectoryTest, TmpdirIsTakenAsItIsWhenSet) {
  {
    ScopedEnvironment variable("TMPDIR", "");
    EXPECT_EQ(N(TempDirectory()), "");
  }
  {
    ScopedEnvironment variable("TMPDIR", "relative");
    EXPECT_EQ(N(TempDirectory()), "relative");
  }
  {
    ScopedEnvironment variable("TMPDIR", nullptr);
    EXPECT_EQ(N(TempDirectory()), "/tmp");
  }
}

TEST(TempDirectoryTest, TempFileNameChecksItsArgumentsAndNamesANewFile) {
  ScratchDirectory scratch;
  ScopedEnvironment variable("TMPDIR", scratch.path().c_str());
  ExpectPathRaises<exception::InvalidArgument>(1449,
                                               [] { TempFileName(WideString(), WideString()); });
  ExpectPathRaises<exception::InvalidArgument>(1453,
                                               [] { TempFileName(W("pre"), W("relative/dir")); });
  ExpectPathRaises<exception::NonexistentException>(
      1455, [&] { TempFileName(W("pre"), W(scratch / "missing")); });
  {
    ScopedEnvironment relative("TMPDIR", "relative");
    ExpectPathRaises<exception::InvalidArgument>(1453,
                                                 [] { TempFileName(W("pre"), WideString()); });
  }
  for (const WideString& directory : {W(scratch.path()), WideString()}) {
    const std::string name = N(TempFileName(W("pre"), directory));
    SCOPED_TRACE(name);
    EXPECT_EQ(name.compare(0, scratch.path().size() + 4, scratch.path() + "/pre"), 0);
    EXPECT_FALSE(Exists(name));
  }
}

class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* old = getcwd(nullptr, 0);
    ASSERT_NE(old, nullptr);
    old_ = old;
    free(old);
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(old_.c_str()), 0); }
  ScratchDirectory scratch_;
  std::string old_;
};

TEST_F(WorkingDirectoryTest, MakeAbsolutePathJoinsTheWorkingDirectory) {
  EXPECT_EQ(N(CurrentDirectory()), scratch_.path());
  EXPECT_EQ(N(MakeAbsolutePath(W("."))), scratch_.path());
  EXPECT_EQ(N(MakeAbsolutePath(W("name"))), scratch_ / "name");
  EXPECT_EQ(N(MakeAbsolutePath(W("/abs/path"))), "/abs/path");
}

TEST_F(WorkingDirectoryTest, ChangeDirectoryReturnsTheOldDirectory) {
  ASSERT_EQ(mkdir((scratch_ / "sub").c_str(), 0700), 0);
  EXPECT_EQ(N(ChangeDirectory(W("sub"))), scratch_.path());
  EXPECT_EQ(N(CurrentDirectory()), scratch_ / "sub");
  try {
    ChangeDirectory(W(scratch_ / "missing"));
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    ExpectRaisedAt(e, 230);
    EXPECT_EQ(e.GetOSError(), ENOENT);
  }
  EXPECT_EQ(N(CurrentDirectory()), scratch_ / "sub");
}

TEST_F(WorkingDirectoryTest, FileQueriesAnswerForDirectoriesFilesAndLinks) {
  ASSERT_EQ(mkdir((scratch_ / "dir").c_str(), 0700), 0);
  WriteTextFile(scratch_ / "file", "x");
  ASSERT_EQ(symlink("dir", (scratch_ / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("file", (scratch_ / "filelink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (scratch_ / "dangling").c_str()), 0);

  const WideString dir = W(scratch_ / "dir");
  const WideString dirLink = W(scratch_ / "dirlink");
  const WideString file = W(scratch_ / "file");
  EXPECT_TRUE(IsDirectory(dir.c_str()));
  EXPECT_FALSE(IsDirectory(L"dir"));  // relative, although it exists here
  EXPECT_TRUE(IsDirectory(dirLink.c_str()));
  EXPECT_FALSE(IsDirectory(file.c_str()));
  EXPECT_FALSE(IsDirectory(W(scratch_ / "missing").c_str()));

  EXPECT_TRUE(IsSymbolicLink(dirLink.c_str()));
  EXPECT_TRUE(IsSymbolicLink("dirlink"));    // the narrow form takes relative paths
  EXPECT_FALSE(IsSymbolicLink(L"dirlink"));  // the wide form does not
  EXPECT_TRUE(IsSymbolicLink(W(scratch_ / "dangling").c_str()));
  EXPECT_FALSE(IsSymbolicLink(dir.c_str()));
  EXPECT_FALSE(IsSymbolicLink(W(scratch_ / "missing").c_str()));

  EXPECT_TRUE(IsRegularFile(file));
  EXPECT_TRUE(IsRegularFile(W(scratch_ / "filelink")));
  EXPECT_FALSE(IsRegularFile(dir));
  EXPECT_FALSE(IsRegularFile(W(scratch_ / "missing")));
  EXPECT_FALSE(IsRegularFile(W(scratch_ / "dangling")));
  ExpectPathRaises<exception::InvalidArgument>(1124, [] { IsRegularFile(W("file")); });
  try {
    IsRegularFile(W(scratch_ / "file/below"));
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    ExpectRaisedAt(e, 1170);
    EXPECT_EQ(e.GetOSError(), ENOTDIR);
  }
}

TEST_F(WorkingDirectoryTest, ReadSymbolicLinkGivesTheStoredTargetText) {
  ASSERT_EQ(symlink("bare", (scratch_ / "l1").c_str()), 0);
  ASSERT_EQ(symlink("/some/absolute/target", (scratch_ / "l2").c_str()), 0);
  EXPECT_EQ(N(ReadSymbolicLink(W(scratch_ / "l1"))), "bare");
  EXPECT_EQ(N(ReadSymbolicLink(W(scratch_ / "l2"))), "/some/absolute/target");
  WriteTextFile(scratch_ / "file", "x");
  ExpectPathRaises<exception::InvalidArgument>(1020,
                                               [&] { ReadSymbolicLink(W(scratch_ / "file")); });
  ExpectPathRaises<exception::InvalidArgument>(1020, [] { ReadSymbolicLink(W("l1")); });
  ExpectPathRaises<exception::InvalidArgument>(1020,
                                               [&] { ReadSymbolicLink(W(scratch_ / "none")); });
}

// Links of the process file system report a size of 0; their target is read all the same.
TEST_F(WorkingDirectoryTest, ReadSymbolicLinkReadsLinksThatReportNoSize) {
  struct stat info;
  if (lstat("/proc/self/cwd", &info) != 0 || !S_ISLNK(info.st_mode) || info.st_size != 0) {
    GTEST_SKIP() << "no process file system";
  }
  EXPECT_EQ(N(ReadSymbolicLink(W("/proc/self/cwd"))), scratch_.path());
}

TEST_F(WorkingDirectoryTest, ReadSymbolicLinkGivesLongTargetsWhole) {
  const std::string longTarget = "/" + std::string(1000, 't') + "/" + std::string(200, 'u');
  ASSERT_EQ(symlink(longTarget.c_str(), (scratch_ / "long").c_str()), 0);
  EXPECT_EQ(N(ReadSymbolicLink(W(scratch_ / "long"))), longTarget);
}

}  // namespace
}  // namespace qv::kep::osdep
