// qv/kep/osdep/FindFiles: the paths that match a shell wildcard pattern, through glob.
#include "qv/kep/osdep/FindFiles.h"

#include <errno.h>
#include <glob.h>

#include <cstddef>

#include "qv/kep/Exception.h"
#include "qv/kep/osdep/path.h"

namespace qv::kep::osdep {

namespace {

constexpr char kSourceUnit[] = "qv/kep/osdep/FindFiles";
constexpr int32_t kLineGlobFailed = 417;

// Frees the glob result on every way out, exceptions included.
class GlobResult {
 public:
  GlobResult() noexcept : found_() {}
  ~GlobResult() { globfree(&found_); }
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  glob_t* get() noexcept { return &found_; }
  const glob_t& operator*() const noexcept { return found_; }

 private:
  glob_t found_;
};

// Whether the last component, a trailing '/' set aside, is "." or "..".
bool IsDotEntry(const WideString& entry) {
  uint32_t end = entry.size();
  if (end > 0 && entry[end - 1] == L'/') {
    --end;
  }
  uint32_t start = end;
  while (start > 0 && entry[start - 1] != L'/') {
    --start;
  }
  const uint32_t length = end - start;
  return (length == 1 && entry[start] == L'.') ||
         (length == 2 && entry[start] == L'.' && entry[start + 1] == L'.');
}

Vector<WideString> Search(const WideString& pattern, uint32_t options, bool withOptions) {
  const LocaleString narrow(pattern);
  int flags = 0;
  if (withOptions) {
    flags |= GLOB_ERR;
    if (options & FindIncludeHidden) {
      flags |= GLOB_PERIOD;
    }
    if (options & FindDirectoriesOnly) {
      flags |= GLOB_ONLYDIR | GLOB_MARK;
    }
  }
  GlobResult found;
  errno = 0;
  const int result = glob(narrow.c_str(), flags, nullptr, found.get());
  if (result == GLOB_NOMATCH) {
    return Vector<WideString>();
  }
  if (result != 0) {
    exception::Raise(PosixError(detail::GlobErrorValue(result, errno)), kSourceUnit,
                     kLineGlobFailed);
  }

  Vector<WideString> kept;
  for (size_t i = 0; i < (*found).gl_pathc; ++i) {
    WideString entry((*found).gl_pathv[i]);
    if (IsDotEntry(entry)) {
      continue;
    }
    if ((options & FindResolveLinks) && IsSymbolicLink(entry.c_str())) {
      entry = ReadSymbolicLink(entry);
    }
    if (options & FindDirectoriesOnly) {
      if (!IsDirectory(entry.c_str())) {
        continue;
      }
      AddTrailingSeparator(entry);
    }
    kept.push_back(entry);
  }
  if ((options & FindAddDotEntries) && (*found).gl_pathc > 0) {
    const LocaleString directory(DirectoryName(WideString((*found).gl_pathv[0])));
    kept.push_back(WideString{JoinPath(directory, LocaleString("."))});
    kept.push_back(WideString{JoinPath(directory, LocaleString(".."))});
  }
  // The copy is sized exactly: its capacity equals its size.
  return Vector<WideString>(kept);
}

}  // namespace

Vector<WideString> FindFiles::Find(const WideString& pattern, uint32_t options) const {
  return Search(pattern, options, true);
}

Vector<WideString> FindFiles::Find(const WideString& pattern) const {
  return Search(pattern, 0, false);
}

namespace detail {

// glob does not always leave errno set when it gives up (running out of memory, or a
// read error it met before the failing call returned), and an error value of 0 would
// read as success to a caller.
int GlobErrorValue(int globResult, int savedErrno) noexcept {
  if (savedErrno != 0) {
    return savedErrno;
  }
  return globResult == GLOB_NOSPACE ? ENOMEM : EIO;
}

}  // namespace detail

}  // namespace qv::kep::osdep
