// Tests of the operations that change the file system: copying, renaming, removing,
// creating directories and links, and the tree walks.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../test_support.h"
#include "qv/kep/Exception.h"
#include "qv/kep/osdep/path.h"

namespace qv::kep::osdep {
namespace {

using testing::Exists;
using testing::ExpectPathRaises;
using testing::N;
using testing::Permissions;
using testing::ReadTextFile;
using testing::ScratchDirectory;
using testing::W;
using testing::WriteTextFile;

// Limits the size of files this process writes, so that writes past it fail (EFBIG),
// and ignores the signal that the limit would otherwise send. Undone when it ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  struct rlimit old_;
  void (*oldHandler_)(int);
};

class FileSystemTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return scratch_ / name; }
  WideString WP(const std::string& name) const { return W(scratch_ / name); }
  ScratchDirectory scratch_;
};

TEST_F(FileSystemTest, CopyFileCreatesAnExactCopyWithPermissions0600) {
  std::string content;
  for (int i = 0; i < 10000; ++i) {
    content.push_back(static_cast<char>(i * 7));
  }
  WriteTextFile(P("source"), content);
  chmod(P("source").c_str(), 0644);
  CopyFile(WP("source"), WP("copy"), false);
  EXPECT_EQ(ReadTextFile(P("copy")), content);
  EXPECT_EQ(Permissions(P("copy")), 0600u);

  WriteTextFile(P("empty"), "");
  CopyFile(WP("empty"), WP("empty-copy"), false);
  EXPECT_TRUE(Exists(P("empty-copy")));
  EXPECT_EQ(ReadTextFile(P("empty-copy")), "");
}

TEST_F(FileSystemTest, CopyFileOverwritesOnlyWhenAsked) {
  WriteTextFile(P("source"), "new");
  WriteTextFile(P("dest"), "older and longer");
  chmod(P("dest").c_str(), 0640);
  ExpectPathRaises<exception::FileAlreadyExists>(
      1254, [&] { CopyFile(WP("source"), WP("dest"), false); });
  EXPECT_EQ(ReadTextFile(P("dest")), "older and longer");
  CopyFile(WP("source"), WP("dest"), true);
  EXPECT_EQ(ReadTextFile(P("dest")), "new");
  EXPECT_EQ(Permissions(P("dest")), 0640u);
}

TEST_F(FileSystemTest, CopyFileOntoItselfLeavesTheFileWhateverThePathText) {
  WriteTextFile(P("file"), "precious");
  ASSERT_EQ(mkdir(P("dir").c_str(), 0700), 0);
  ASSERT_EQ(link(P("file").c_str(), P("hardlink").c_str()), 0);
  ASSERT_EQ(symlink(P("file").c_str(), P("symlink").c_str()), 0);
  const char* const others[] = {"file", "dir/../file", "./file", "hardlink", "symlink"};
  for (const char* other : others) {
    SCOPED_TRACE(other);
    CopyFile(WP("file"), WP(other), true);
    EXPECT_EQ(ReadTextFile(P("file")), "precious");
    ExpectPathRaises<exception::FileAlreadyExists>(1254,
                                                   [&] { CopyFile(WP("file"), WP(other), false); });
    EXPECT_EQ(ReadTextFile(P("file")), "precious");
  }
}

TEST_F(FileSystemTest, CopyFileWithoutOverwriteCreatesTheDestinationExclusively) {
  WriteTextFile(P("source"), "data");
  // Not a regular file, but there: the exclusive creation refuses it, and the link's
  // target is not created through it.
  ASSERT_EQ(symlink(P("target").c_str(), P("dangling").c_str()), 0);
  ExpectPathRaises<exception::FileAlreadyExists>(
      1254, [&] { CopyFile(WP("source"), WP("dangling"), false); });
  EXPECT_FALSE(Exists(P("target")));
}

TEST_F(FileSystemTest, CopyFileChecksItsPathsAndOpens) {
  WriteTextFile(P("source"), "data");
  ExpectPathRaises<exception::InvalidArgument>(1251, [&] { CopyFile(W("source"), WP("d"), true); });
  ExpectPathRaises<exception::InvalidArgument>(1251, [&] { CopyFile(WP("source"), W("d"), true); });
  try {
    CopyFile(WP("missing"), WP("d"), true);
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 250);
    EXPECT_STREQ(e.file, "qv/kep/osdep/BinaryFile");
  }
  EXPECT_FALSE(Exists(P("d")));
}

TEST_F(FileSystemTest, CopyFileThatCannotWriteRaisesAndLeavesNoPartialDestination) {
  std::string content(20000, 'x');
  WriteTextFile(P("source"), content);
  WriteTextFile(P("existing"), "old");
  {
    FileSizeLimit limit(6000);
    ExpectPathRaises<exception::FileWriteFailed>(1290,
                                                 [&] { CopyFile(WP("source"), WP("new"), false); });
    ExpectPathRaises<exception::FileWriteFailed>(
        1290, [&] { CopyFile(WP("source"), WP("existing"), true); });
  }
  EXPECT_FALSE(Exists(P("new")));
  EXPECT_FALSE(Exists(P("existing")));
  EXPECT_EQ(ReadTextFile(P("source")), content);
}

TEST_F(FileSystemTest, CopyFileThatCannotReadRaisesAndLeavesNoPartialDestination) {
  ASSERT_EQ(mkdir(P("dir").c_str(), 0700), 0);  // opens for reading, but read() fails
  ExpectPathRaises<exception::FileReadFailed>(1293,
                                              [&] { CopyFile(WP("dir"), WP("copy"), false); });
  EXPECT_FALSE(Exists(P("copy")));
}

TEST_F(FileSystemTest, RenameFileMovesOrRaises) {
  WriteTextFile(P("a"), "content");
  RenameFile(WP("a"), WP("a"));
  EXPECT_EQ(ReadTextFile(P("a")), "content");
  RenameFile(WP("a"), WP("b"));
  EXPECT_FALSE(Exists(P("a")));
  EXPECT_EQ(ReadTextFile(P("b")), "content");
  ExpectPathRaises<exception::InvalidArgument>(1384, [&] { RenameFile(W("b"), WP("c")); });
  try {
    RenameFile(WP("missing"), WP("c"));
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 1424);
    EXPECT_EQ(e.GetOSError(), ENOENT);
  }
}

// A second file system for the cross-device rename: /dev/shm when it is one.
class CrossDeviceTest : public FileSystemTest {
 protected:
  void SetUp() override {
    struct stat here;
    struct stat there;
    if (stat(scratch_.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev) {
      GTEST_SKIP() << "no second file system";
    }
    otherScratch_ = std::make_unique<zerira_test::ScratchDirectory>("osdep", "/dev/shm");
    if (!otherScratch_->ok()) {
      GTEST_SKIP() << "no second file system";
    }
    other_ = otherScratch_->path();
  }
  std::unique_ptr<zerira_test::ScratchDirectory> otherScratch_;
  std::string other_;
};

TEST_F(CrossDeviceTest, RenameAcrossFileSystemsCopiesAndRemovesTheSource) {
  WriteTextFile(P("source"), "moving");
  WriteTextFile(other_ + "/dest", "replaced");
  RenameFile(WP("source"), W(other_ + "/dest"));
  EXPECT_FALSE(Exists(P("source")));
  EXPECT_EQ(ReadTextFile(other_ + "/dest"), "moving");
}

TEST_F(CrossDeviceTest, RenameAcrossFileSystemsKeepsTheSourceWhenTheCopyFails) {
  const std::string content(20000, 'y');
  WriteTextFile(P("source"), content);
  {
    FileSizeLimit limit(6000);
    ExpectPathRaises<exception::FileWriteFailed>(
        1290, [&] { RenameFile(WP("source"), W(other_ + "/moved")); });
  }
  EXPECT_EQ(ReadTextFile(P("source")), content);
  EXPECT_FALSE(Exists(other_ + "/moved"));
}

TEST_F(FileSystemTest, RemoveFileReportsUnlessErrorsAreIgnored) {
  WriteTextFile(P("f"), "x");
  RemoveFile(WP("f"), false);
  EXPECT_FALSE(Exists(P("f")));
  try {
    RemoveFile(WP("f"), false);
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 1221);
    EXPECT_STREQ(e.file, "qv/kep/osdep/path");
    EXPECT_EQ(e.GetOSError(), ENOENT);
    EXPECT_EQ(e.GetCode(), 7u);
  }
  RemoveFile(WP("f"), true);
  RemoveFile(W("relative-and-missing"), true);
  ExpectPathRaises<exception::InvalidArgument>(1188, [] { RemoveFile(W("relative"), false); });
  ExpectPathRaises<exception::InvalidArgument>(1188, [] { RemoveFile(L"relative", false); });
}

TEST_F(FileSystemTest, CreateSymbolicLinkStoresTheTargetText) {
  CreateSymbolicLink(WP("link"), W("some/target"));
  char target[64] = {};
  EXPECT_EQ(readlink(P("link").c_str(), target, sizeof target), 11);
  EXPECT_STREQ(target, "some/target");
  try {
    CreateSymbolicLink(WP("link"), W("other"));
    ADD_FAILURE() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.line, 933);
    EXPECT_EQ(e.GetOSError(), EEXIST);
  }
}

TEST_F(FileSystemTest, CreateDirectoriesStopsAtTheLastSeparator) {
  CreateDirectories(WP("a/b/c").c_str());
  EXPECT_TRUE(IsDirectory(WP("a/b").c_str()));
  EXPECT_FALSE(Exists(P("a/b/c")));
  CreateDirectories(WP("a/b/c/").c_str());
  EXPECT_TRUE(IsDirectory(WP("a/b/c").c_str()));
  CreateDirectories(WP("x//y/").c_str());
  EXPECT_TRUE(IsDirectory(WP("x/y").c_str()));
  ExpectPathRaises<exception::InvalidArgument>(728, [] { CreateDirectories(L"relative/dir/"); });
}

TEST_F(FileSystemTest, CreateDirectoriesWithAModeIgnoresTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t old = umask(mask);
    const std::string top = mask == 022 ? "m22" : "m77";
    CreateDirectories(WP(top + "/inner/").c_str(), 0755);
    umask(old);
    EXPECT_EQ(Permissions(P(top)), 0755u);
    EXPECT_EQ(Permissions(P(top + "/inner")), 0755u);
  }
  const mode_t old = umask(022);
  CreateDirectories(WP("plain/").c_str());
  umask(old);
  EXPECT_EQ(Permissions(P("plain")), 0700u);
}

TEST_F(FileSystemTest, CreateDirectoriesReportsWhatCouldNotBeMade) {
  WriteTextFile(P("file"), "x");
  ExpectPathRaises<exception::ObjectAlreadyExists>(
      608, [&] { CreateDirectories(WP("file/sub/").c_str()); });
  const std::string longName(300, 'n');
  try {
    CreateDirectories(WP(longName + "/").c_str());
    ADD_FAILURE() << "no exception";
  } catch (const exception::AccessDenied& e) {
    EXPECT_EQ(e.line, 617);
    EXPECT_EQ(std::string(e.what()), "Access denied: " + P(longName));
  }
}

TEST_F(FileSystemTest, RemoveDirectoryRemovesEmptyDirectoriesAndLinksOnly) {
  ASSERT_EQ(mkdir(P("empty").c_str(), 0700), 0);
  RemoveDirectory(WP("empty").c_str());
  EXPECT_FALSE(Exists(P("empty")));

  ASSERT_EQ(mkdir(P("full").c_str(), 0700), 0);
  WriteTextFile(P("full/f"), "x");
  try {
    RemoveDirectory(WP("full").c_str());
    ADD_FAILURE() << "no exception";
  } catch (const exception::AccessDenied& e) {
    EXPECT_EQ(e.line, 635);
    EXPECT_STREQ(e.file, "qv/kep/osdep/path");
    EXPECT_EQ(std::string(e.what()), "Access denied: " + P("full"));
  }
  ExpectPathRaises<exception::NonexistentException>(1061,
                                                    [&] { RemoveDirectory(WP("full/f").c_str()); });
  ExpectPathRaises<exception::NonexistentException>(1061,
                                                    [&] { RemoveDirectory(WP("none").c_str()); });

  for (const char* given : {"link", "link/", "link//"}) {
    SCOPED_TRACE(given);
    ASSERT_EQ(symlink(P("full").c_str(), P("link").c_str()), 0);
    RemoveDirectory(WP(given).c_str());
    EXPECT_FALSE(Exists(P("link")));
    EXPECT_EQ(ReadTextFile(P("full/f")), "x");
  }
}

TEST_F(FileSystemTest, RemoveDirectoryTreeRemovesHiddenNamesAndNestedDirectories) {
  CreateDirectories(WP("tree/a/b/").c_str());
  WriteTextFile(P("tree/.hidden"), "h");
  WriteTextFile(P("tree/a/file"), "f");
  WriteTextFile(P("tree/a/b/.deep"), "d");
  ASSERT_EQ(mkdir(P("tree/.hiddendir").c_str(), 0700), 0);
  RemoveDirectoryTree(WP("tree").c_str());
  EXPECT_FALSE(Exists(P("tree")));
  ExpectPathRaises<exception::NonexistentException>(
      1079, [&] { RemoveDirectoryTree(WP("tree").c_str()); });
}

TEST_F(FileSystemTest, RemoveDirectoryTreeNeverFollowsALinkIntoItsTarget) {
  CreateDirectories(WP("keep/inner/").c_str());
  WriteTextFile(P("keep/file"), "k");
  CreateDirectories(WP("tree/").c_str());
  ASSERT_EQ(symlink(P("keep").c_str(), P("tree/inlink").c_str()), 0);
  for (const char* given : {"toplink", "toplink/"}) {
    SCOPED_TRACE(given);
    ASSERT_EQ(symlink(P("keep").c_str(), P("toplink").c_str()), 0);
    RemoveDirectoryTree(WP(given).c_str());
    EXPECT_FALSE(Exists(P("toplink")));
    EXPECT_EQ(ReadTextFile(P("keep/file")), "k");
    EXPECT_TRUE(Exists(P("keep/inner")));
  }
  RemoveDirectoryTree(WP("tree/").c_str());
  EXPECT_FALSE(Exists(P("tree")));
  EXPECT_EQ(ReadTextFile(P("keep/file")), "k");
}

TEST_F(FileSystemTest, TreeWalksTakeWildcardCharactersInTheDirectoryLiterally) {
  for (const char* name : {"[a]", "a", "*", "q?", "back\\slash"}) {
    CreateDirectories(WP(std::string(name) + "/").c_str());
    WriteTextFile(P(std::string(name) + "/own"), name);
  }
  CopyDirectoryTree(WP("[a]"), WP("copy-of-bracket/"));
  EXPECT_EQ(ReadTextFile(P("copy-of-bracket/own")), "[a]");
  CopyDirectoryTree(WP("back\\slash"), WP("copy-of-backslash/"));
  EXPECT_EQ(ReadTextFile(P("copy-of-backslash/own")), "back\\slash");
  for (const char* name : {"[a]", "*", "q?", "back\\slash"}) {
    SCOPED_TRACE(name);
    RemoveDirectoryTree(WP(name).c_str());
    EXPECT_FALSE(Exists(P(name)));
  }
  EXPECT_EQ(ReadTextFile(P("a/own")), "a");
}

TEST_F(FileSystemTest, CopyDirectoryTreeCopiesVisibleEntriesRecursively) {
  CreateDirectories(WP("src/sub/deeper/").c_str());
  WriteTextFile(P("src/top"), "1");
  WriteTextFile(P("src/sub/mid"), "2");
  WriteTextFile(P("src/sub/deeper/low"), "3");
  WriteTextFile(P("src/.hidden"), "h");
  const mode_t old = umask(022);
  CopyDirectoryTree(WP("src"), WP("out/dest/"));
  umask(old);
  EXPECT_EQ(Permissions(P("out/dest")), 0700u);
  EXPECT_EQ(ReadTextFile(P("out/dest/top")), "1");
  EXPECT_EQ(ReadTextFile(P("out/dest/sub/mid")), "2");
  EXPECT_EQ(ReadTextFile(P("out/dest/sub/deeper/low")), "3");
  EXPECT_FALSE(Exists(P("out/dest/.hidden")));

  // A destination without a trailing '/' is made as a directory too; existing files are
  // overwritten.
  CreateDirectories(WP("again/").c_str());
  WriteTextFile(P("again/top"), "old");
  CopyDirectoryTree(WP("src/"), WP("again"));
  EXPECT_EQ(ReadTextFile(P("again/top")), "1");
  CopyDirectoryTree(WP("src"), WP("fresh"));
  EXPECT_EQ(ReadTextFile(P("fresh/sub/mid")), "2");
}

TEST_F(FileSystemTest, CopyDirectoryTreeRefusesADestinationInsideItsSource) {
  CreateDirectories(WP("src/sub/").c_str());
  WriteTextFile(P("src/file"), "x");
  ASSERT_EQ(symlink(P("src").c_str(), P("alias").c_str()), 0);
  const char* const destinations[] = {"src/sub/copy/", "src/new",       "src",           "src/",
                                      "alias/inner/",  "src/sub/../x/", "other/../src/y"};
  for (const char* destination : destinations) {
    SCOPED_TRACE(destination);
    ExpectPathRaises<exception::InvalidArgument>(
        1300, [&] { CopyDirectoryTree(WP("src"), WP(destination)); });
  }
  EXPECT_FALSE(Exists(P("src/sub/copy")));
  EXPECT_FALSE(Exists(P("src/new")));
  EXPECT_FALSE(Exists(P("src/x")));
  // A sibling whose name merely begins with the source's is not inside it.
  CopyDirectoryTree(WP("src"), WP("src2/"));
  EXPECT_EQ(ReadTextFile(P("src2/file")), "x");
}

TEST_F(FileSystemTest, CopyDirectoryTreeChecksItsArguments) {
  ExpectPathRaises<exception::InvalidArgument>(1300,
                                               [&] { CopyDirectoryTree(W("rel"), WP("d/")); });
  ExpectPathRaises<exception::InvalidArgument>(1300,
                                               [&] { CopyDirectoryTree(WP("x"), W("rel/")); });
  ExpectPathRaises<exception::NonexistentException>(
      1303, [&] { CopyDirectoryTree(WP("none"), WP("d/")); });
  EXPECT_FALSE(Exists(P("d")));
}

}  // namespace
}  // namespace qv::kep::osdep
