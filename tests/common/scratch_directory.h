// The one scratch directory of every test tree: made with mkdtemp, removed with everything in
// it when the object ends.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace zerira_test {

/// A directory of the test's own, "<parent>/<stem>-XXXXXX". The parent is the test build
/// folder (ZERIRA_TEST_BINARY_DIR) or, when that is not set, the working directory; a test
/// that needs another file system names the parent itself. The path is absolute and resolved.
/// Removal does not follow links and first gives back the permissions a test may have
/// dropped. ok() is false when the directory could not be made; path() is empty then.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& stem = "scratch", const std::string& parent = "") {
    std::string pattern = (parent.empty() ? DefaultParent() : parent) + "/" + stem + "-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) {
      return;
    }
    char* resolved = realpath(made, nullptr);
    path_ = resolved != nullptr ? resolved : made;
    free(resolved);
  }
  ~ScratchDirectory() {
    if (!path_.empty()) {
      nftw(path_.c_str(), MakeWritable, 16, FTW_PHYS);
      nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  /// Whether the directory was made.
  bool ok() const { return !path_.empty(); }
  /// The absolute, resolved path of the directory.
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const { return file(name); }

 private:
  static std::string DefaultParent() {
    const char* base = getenv("ZERIRA_TEST_BINARY_DIR");
    return base != nullptr && *base != '\0' ? base : ".";
  }
  static int MakeWritable(const char* p, const struct stat* info, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) {
      chmod(p, (info->st_mode & 07777) | S_IRWXU);
    }
    return 0;
  }
  static int RemoveEntry(const char* p, const struct stat*, int, struct FTW*) {
    remove(p);
    return 0;
  }

  std::string path_;
};

}  // namespace zerira_test
