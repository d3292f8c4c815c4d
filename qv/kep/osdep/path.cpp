// qv/kep/osdep/path: the shared directory, '/'-separated path operations, file queries and
// file-system operations.
#include "qv/kep/osdep/path.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "qv/kep/Exception.h"
#include "qv/kep/NumericCast.h"
#include "qv/kep/SafeInteger.h"
#include "qv/kep/Vector.h"
#include "qv/kep/osdep/BinaryFile.h"
#include "qv/kep/osdep/FindFiles.h"
#include "qv/kep/osdep/IConv.h"

namespace qv::kep::osdep {

namespace {

constexpr char kSourceUnit[] = "qv/kep/osdep/path";

constexpr int32_t kLineChangeDirectoryFailed = 230;
constexpr int32_t kLineEmptyPathForSeparator = 593;
constexpr int32_t kLineDirectoryExists = 608;
constexpr int32_t kLineDirectoryParentMissing = 610;
constexpr int32_t kLineDirectoryNotCreated = 617;
constexpr int32_t kLineRemoveDirectoryFailed = 635;
constexpr int32_t kLineCreateDirectoriesRelative = 728;
constexpr int32_t kLineSymlinkFailed = 933;
constexpr int32_t kLineNotASymbolicLink = 1020;
constexpr int32_t kLineLinkStatFailed = 1026;
constexpr int32_t kLineReadlinkFailed = 1032;
constexpr int32_t kLineRemoveDirectoryMissing = 1061;
constexpr int32_t kLineRemoveTreeMissing = 1079;
constexpr int32_t kLineRegularFileRelative = 1124;
constexpr int32_t kLineRegularFileStatFailed = 1170;
constexpr int32_t kLineRemoveFileRelative = 1188;
constexpr int32_t kLineUnlinkFailed = 1221;
constexpr int32_t kLineCopyFileRelative = 1251;
constexpr int32_t kLineCopyFileExists = 1254;
constexpr int32_t kLineCopyFileWriteFailed = 1290;
constexpr int32_t kLineCopyFileReadFailed = 1293;
constexpr int32_t kLineCopyTreeBadArgument = 1300;
constexpr int32_t kLineCopyTreeMissingSource = 1303;
constexpr int32_t kLineRenameRelative = 1384;
constexpr int32_t kLineRenameFailed = 1424;
constexpr int32_t kLineTempPrefixEmpty = 1449;
constexpr int32_t kLineTempDirectoryRelative = 1453;
constexpr int32_t kLineTempDirectoryMissing = 1455;
constexpr int32_t kLineTempNameFailed = 1484;

constexpr char kSharedDirectoryVariable[] = "QVSHAREDDIR";
constexpr char kTempDirectoryVariable[] = "TMPDIR";
constexpr wchar_t kDefaultTempDirectory[] = L"/tmp";
constexpr uint32_t kCopyChunk = 4096;
// The first buffer for a link's target when lstat reports a smaller size.
constexpr uint32_t kMinimumLinkBuffer = 256;
// Directories made for a copied tree, and by CreateDirectories without a mode.
constexpr mode_t kPrivateDirectoryMode = 0700;

// Frees a block that the C library allocated for us (getcwd, realpath).
struct FreeBlock {
  void operator()(char* block) const noexcept { free(block); }
};
using CBlock = std::unique_ptr<char, FreeBlock>;

WideString Widen(const char* text) {
  return WideString(text);
}

WideString Widen(const char* text, uint32_t count) {
  return WideString(text, count);
}

template <class String>
bool EndsWithSeparator(const String& path) {
  return !path.empty() && path[path.size() - 1] == static_cast<typename String::value_type>('/');
}

bool SameText(const WideString& a, const WideString& b) {
  return a.size() == b.size() && std::wmemcmp(a.data(), b.data(), a.size()) == 0;
}

bool IsText(const WideString& s, const wchar_t* text) {
  const size_t length = std::wcslen(text);
  return s.size() == length && std::wmemcmp(s.data(), text, length) == 0;
}

// The path without its trailing run of '/', but never shorter than one character: a
// trailing '/' makes lstat follow a link, which must not make a link look like a directory.
WideString WithoutTrailingSeparators(const wchar_t* path) {
  uint32_t length = NumericCast<uint32_t>(std::wcslen(path));
  while (length > 1 && path[length - 1] == L'/') {
    --length;
  }
  return WideString(path, length);
}

// Directory walks hand a directory to glob; its own '*', '?', '[' and '\' must match
// only themselves, so that a directory named "[a]" lists itself and not "a".
WideString EscapeGlobPattern(const WideString& path) {
  WideString escaped;
  escaped.reserve(path.size());
  for (const wchar_t c : path) {
    if (c == L'*' || c == L'?' || c == L'[' || c == L'\\') {
      escaped.push_back(L'\\');
    }
    escaped.push_back(c);
  }
  return escaped;
}

template <class String>
String JoinPaths(const String& left, const String& right) {
  using Element = typename String::value_type;
  const Element separator = static_cast<Element>('/');
  if ((!right.empty() && right[0] == separator) || left.empty()) {
    return right;
  }
  String joined(left);
  if (left[left.size() - 1] != separator) {
    joined.push_back(separator);
  }
  joined.append(right);
  return joined;
}

int StatRetrying(const char* path, struct stat* info) {
  int r;
  do {
    r = stat(path, info);
  } while (r == -1 && errno == EINTR);
  return r;
}

int LstatRetrying(const char* path, struct stat* info) {
  int r;
  do {
    r = lstat(path, info);
  } while (r == -1 && errno == EINTR);
  return r;
}

// Whether both paths name one existing file (device and inode), whatever their text.
bool SameFile(const WideString& a, const WideString& b) {
  struct stat first;
  struct stat second;
  return StatRetrying(LocaleString(a).c_str(), &first) == 0 &&
         StatRetrying(LocaleString(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The absolute `path` with its existing part resolved by realpath (links and dot
// components) and the part that does not exist yet appended as text.
WideString ResolvedPath(const WideString& path) {
  WideString probe = WithoutTrailingSeparators(path.c_str());
  WideString tail;
  for (;;) {
    CBlock resolved(realpath(LocaleString(probe).c_str(), nullptr));
    if (resolved) {
      WideString result = JoinPaths(Widen(resolved.get()), tail);
      const WideString normalized = NormalizePath(result);
      return normalized.empty() ? result : normalized;
    }
    if (probe.size() <= 1) {
      return path;
    }
    tail = JoinPaths(BaseName(probe), tail);
    probe = WithoutTrailingSeparators(DirectoryName(probe).c_str());
  }
}

// Whether `inner` is `outer` or lies below it, judged on resolved paths.
bool LiesInside(const WideString& inner, const WideString& outer) {
  WideString resolvedInner = ResolvedPath(inner);
  WideString resolvedOuter = ResolvedPath(outer);
  AddTrailingSeparator(resolvedInner);
  AddTrailingSeparator(resolvedOuter);
  return resolvedInner.size() >= resolvedOuter.size() &&
         std::wmemcmp(resolvedInner.data(), resolvedOuter.data(), resolvedOuter.size()) == 0;
}

// Removes what CopyFile wrote when it failed: only a regular file, and only while the
// path still names the file that was written (never a device or another file).
void RemovePartialCopy(const WideString& destination, const struct stat& written) {
  struct stat now;
  if (!S_ISREG(written.st_mode)) {
    return;
  }
  try {
    const LocaleString narrow(destination);
    if (LstatRetrying(narrow.c_str(), &now) == 0 && now.st_dev == written.st_dev &&
        now.st_ino == written.st_ino) {
      unlink(narrow.c_str());
    }
  } catch (const exception::Exception&) {
  }
}

void MakeDirectory(const WideString& directory, bool withMode, mode_t mode) {
  if (IsDirectory(directory.c_str())) {
    return;
  }
  const LocaleString narrow(directory);
  int r;
  do {
    r = mkdir(narrow.c_str(), withMode ? mode : kPrivateDirectoryMode);
  } while (r == -1 && errno == EINTR);
  int error = r == -1 ? errno : 0;
  if (r == 0 && withMode) {
    // mkdir applies the umask; chmod gives exactly the mode asked for.
    do {
      r = chmod(narrow.c_str(), mode);
    } while (r == -1 && errno == EINTR);
    if (r == -1) {
      error = errno;
      do {
        r = rmdir(narrow.c_str());
      } while (r == -1 && errno == EINTR);
      if (r == -1) {
        error = errno;
      }
    }
  }
  if (error == 0) {
    return;
  }
  if (error == EEXIST) {
    exception::Raise(exception::ObjectAlreadyExists(), kSourceUnit, kLineDirectoryExists);
  }
  exception::Raise(exception::AccessDenied(narrow), kSourceUnit,
                   error == ENOENT ? kLineDirectoryParentMissing : kLineDirectoryNotCreated);
}

void CreateDirectoriesWith(const wchar_t* path, bool withMode, mode_t mode) {
  if (!IsAbsolutePath(path)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineCreateDirectoriesRelative);
  }
  // The text after the last '/' is a file name and is not created.
  uint32_t length = NumericCast<uint32_t>(std::wcslen(path));
  while (path[length - 1] != L'/') {
    --length;
  }
  const WideString directory(path, length);
  for (uint32_t i = 1; i < length; ++i) {
    if (directory[i] == L'/') {
      MakeDirectory(WideString(directory.data(), i), withMode, mode);
    }
  }
  MakeDirectory(directory, withMode, mode);
}

}  // namespace

WideString SharedDirectory() {
  return SharedDirectoryFromFile(WideString(kSharedDirectoryFile));
}

WideString SharedDirectoryFromFile(const WideString& shareDirFile) {
  if (const char* value = getenv(kSharedDirectoryVariable)) {
    WideString directory = Widen(value);
    if (IsAbsolutePath(directory)) {
      return directory;
    }
    // Set but not absolute: the default, without consulting the file.
    return WideString(kDefaultSharedDirectory);
  }
  WideString firstLine = ReadFirstLine(shareDirFile);
  if (!firstLine.empty()) {
    return firstLine;
  }
  return WideString(kDefaultSharedDirectory);
}

WideString TempDirectory() {
  if (const char* value = getenv(kTempDirectoryVariable)) {
    return Widen(value);
  }
  return WideString(kDefaultTempDirectory);
}

namespace {
// The name rule of the C library's temporary names: a TMPDIR that is a directory wins over
// `directory`; trailing '/' are dropped from the directory; at most the first 5 characters of
// the prefix; 6 characters that make the name unused. mkstemp makes the name, so that no
// other file had it; the file is removed again, since only the name is asked for.
std::string UnusedFileName(const LocaleString& directory, const LocaleString& prefix) {
  constexpr size_t kPrefixKept = 5;
  std::string where = directory.c_str();
  const char* variable = secure_getenv(kTempDirectoryVariable);
  struct stat info;
  if (variable != nullptr && stat(variable, &info) == 0 && S_ISDIR(info.st_mode)) {
    where = variable;
  }
  while (where.size() > 1 && where.back() == '/') {
    where.pop_back();
  }
  std::string name = where + "/" + std::string(prefix.c_str()).substr(0, kPrefixKept) + "XXXXXX";
  const int descriptor = mkstemp(&name[0]);
  if (descriptor < 0) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineTempNameFailed);
  }
  close(descriptor);
  unlink(name.c_str());
  return name;
}
}  // namespace

WideString TempFileName(const WideString& prefix, const WideString& directory) {
  if (prefix.empty()) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineTempPrefixEmpty);
  }
  const WideString where = directory.empty() ? TempDirectory() : directory;
  if (!IsAbsolutePath(where)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineTempDirectoryRelative);
  }
  if (!IsDirectory(where.c_str())) {
    exception::Raise(exception::NonexistentException(), kSourceUnit, kLineTempDirectoryMissing);
  }
  return Widen(UnusedFileName(LocaleString(where), LocaleString(prefix)).c_str());
}

WideString CurrentDirectory() {
  CBlock directory(getcwd(nullptr, 0));
  if (!directory) {
    return WideString();
  }
  return Widen(directory.get());
}

WideString MakeAbsolutePath(const WideString& path) {
  if (IsText(path, L".")) {
    return CurrentDirectory();
  }
  return JoinPath(CurrentDirectory(), path);
}

wchar_t PathSeparator() noexcept {
  return L'/';
}

bool IsAbsolutePath(const WideString& path) noexcept {
  return !path.empty() && path[0] == L'/';
}

bool IsAbsolutePath(const wchar_t* path) noexcept {
  return path != nullptr && path[0] == L'/';
}

WideString JoinPath(const WideString& left, const WideString& right) {
  return JoinPaths(left, right);
}

LocaleString JoinPath(const LocaleString& left, const LocaleString& right) {
  return JoinPaths(left, right);
}

WideString DirectoryName(const WideString& path) {
  const uint32_t length = path.size();
  uint32_t rootEnd = 0;
  while (rootEnd < length && path[rootEnd] == L'/') {
    ++rootEnd;
  }
  if (rootEnd == length) {
    return path;
  }
  uint32_t cursor = length;
  while (cursor > rootEnd && path[cursor - 1] != L'/') {
    --cursor;
  }
  if (cursor == rootEnd) {
    return WideString(path.data(), rootEnd);
  }
  // path[cursor - 1] is the last '/'; drop the whole run it ends. The run cannot reach
  // into the leading one, since path[rootEnd] is not '/'.
  --cursor;
  while (path[cursor - 1] == L'/') {
    --cursor;
  }
  return WideString(path.data(), cursor);
}

WideString BaseName(const WideString& path) {
  uint32_t cursor = path.size();
  while (cursor > 0 && path[cursor - 1] != L'/') {
    --cursor;
  }
  return WideString(path.data() + cursor, path.size() - cursor);
}

void AddTrailingSeparator(WideString& path) {
  if (path.empty()) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineEmptyPathForSeparator);
  }
  if (!EndsWithSeparator(path)) {
    path.push_back(L'/');
  }
}

WideString NormalizePath(const WideString& path) {
  if (!IsAbsolutePath(path)) {
    return WideString();
  }
  bool hasDot = false;
  for (const wchar_t c : path) {
    if (c == L'.') {
      hasDot = true;
      break;
    }
  }
  if (!hasDot) {
    return path;
  }
  WideString copy(path);
  const bool appended = !EndsWithSeparator(copy);
  if (appended) {
    copy.push_back(L'/');
  }
  // Every '/' ends one component; walk them from the last to the first (the empty one
  // before the leading '/', the root), building the result from the back.
  WideString built;
  uint32_t pendingParents = 0;
  bool aboveRoot = false;
  uint32_t separator = copy.size() - 1;
  for (;;) {
    uint32_t start = separator;
    while (start > 0 && copy[start - 1] != L'/') {
      --start;
    }
    const wchar_t* component = copy.data() + start;
    const uint32_t length = separator - start;
    const bool isRoot = start == 0;
    if (length == 3 && component[0] == L'.' && component[1] == L'.' && component[2] == L'.') {
      return WideString();
    }
    if (length == 2 && component[0] == L'.' && component[1] == L'.') {
      ++pendingParents;
    } else if (length == 1 && component[0] == L'.') {
      // dropped
    } else if (pendingParents > 0) {
      --pendingParents;
      if (isRoot) {
        aboveRoot = true;
      }
    } else {
      WideString segment(component, length);
      segment.push_back(L'/');
      segment.append(built);
      built.swap(segment);
    }
    if (isRoot) {
      break;
    }
    separator = start - 1;
  }
  if (aboveRoot) {
    return WideString();
  }
  return appended ? DirectoryName(built) : built;
}

bool IsDirectory(const wchar_t* path) {
  if (!IsAbsolutePath(path)) {
    return false;
  }
  struct stat info;
  return StatRetrying(LocaleString(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const char* path) {
  struct stat info;
  return LstatRetrying(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsSymbolicLink(const wchar_t* path) {
  if (!IsAbsolutePath(path)) {
    return false;
  }
  return IsSymbolicLink(LocaleString(path).c_str());
}

bool IsRegularFile(const WideString& path) {
  if (!IsAbsolutePath(path)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineRegularFileRelative);
  }
  struct stat info;
  if (StatRetrying(LocaleString(path).c_str(), &info) == -1) {
    if (errno == ENOENT) {
      return false;
    }
    exception::Raise(PosixError(errno), kSourceUnit, kLineRegularFileStatFailed);
  }
  return S_ISREG(info.st_mode);
}

WideString ReadSymbolicLink(const WideString& path) {
  const LocaleString narrow(path);
  if (narrow.empty() || narrow[0] != '/' || !IsSymbolicLink(narrow.c_str())) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineNotASymbolicLink);
  }
  struct stat info;
  if (LstatRetrying(narrow.c_str(), &info) == -1) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineLinkStatFailed);
  }
  // One byte more than the size lstat gave, so that a complete target leaves room: a
  // buffer that readlink fills may have cut the target short (a link replaced since the
  // lstat, or one of the links that report no size, such as those under /proc), and is
  // read again twice as large.
  const uint32_t size = NumericCast<uint32_t>(info.st_size);
  uint32_t capacity = size < kMinimumLinkBuffer ? kMinimumLinkBuffer : SafeInteger::Add(size, 1);
  for (;;) {
    std::unique_ptr<char[]> target(new char[capacity]);
    ssize_t placed;
    do {
      placed = readlink(narrow.c_str(), target.get(), capacity);
    } while (placed == -1 && errno == EINTR);
    if (placed == -1) {
      exception::Raise(PosixError(errno), kSourceUnit, kLineReadlinkFailed);
    }
    if (static_cast<uint32_t>(placed) < capacity) {
      return Widen(target.get(), static_cast<uint32_t>(placed));
    }
    capacity = SafeInteger::Double(capacity);
  }
}

WideString ChangeDirectory(const WideString& path) {
  WideString previous = CurrentDirectory();
  const LocaleString narrow(path);
  if (chdir(narrow.c_str()) == -1) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineChangeDirectoryFailed);
  }
  return previous;
}

void CopyFile(const WideString& source, const WideString& destination, bool overwrite) {
  if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineCopyFileRelative);
  }
  if (!overwrite && IsRegularFile(destination)) {
    exception::Raise(exception::FileAlreadyExists(), kSourceUnit, kLineCopyFileExists);
  }
  // Copying a file onto itself would truncate it before reading it.
  if (SameText(source, destination) || (overwrite && SameFile(source, destination))) {
    return;
  }
  BinaryFile input(source, ModeRead, false);
  BinaryFile output;
  try {
    // Without overwrite the destination is created exclusively, so that a file that
    // appeared since the check above is not overwritten.
    output.OpenOrThrow(destination,
                       ModeCreate | ModeReadWrite | (overwrite ? ModeTruncate : ModeExclusive));
  } catch (const PosixError& error) {
    if (!overwrite && error.GetOSError() == EEXIST) {
      exception::Raise(exception::FileAlreadyExists(), kSourceUnit, kLineCopyFileExists);
    }
    throw;
  }
  struct stat written {};
  if (fstat(output.Descriptor(), &written) == -1) {
    written.st_mode = 0;
  }
  try {
    unsigned char chunk[kCopyChunk];
    for (;;) {
      const int32_t got = input.Read(chunk, kCopyChunk);
      if (got == 0) {
        break;
      }
      if (got < 0) {
        exception::Raise(exception::FileReadFailed(), kSourceUnit, kLineCopyFileReadFailed);
      }
      if (output.WriteFully(chunk, static_cast<uint32_t>(got)) != got) {
        exception::Raise(exception::FileWriteFailed(), kSourceUnit, kLineCopyFileWriteFailed);
      }
    }
    // A close that fails may have lost written data (a failed sync included).
    if (output.Close() != 0) {
      exception::Raise(exception::FileWriteFailed(), kSourceUnit, kLineCopyFileWriteFailed);
    }
  } catch (...) {
    output.Close();
    RemovePartialCopy(destination, written);
    throw;
  }
}

void RenameFile(const WideString& source, const WideString& destination) {
  if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineRenameRelative);
  }
  if (SameText(source, destination)) {
    return;
  }
  const LocaleString narrowSource(source);
  const LocaleString narrowDestination(destination);
  int r;
  do {
    r = rename(narrowSource.c_str(), narrowDestination.c_str());
  } while (r == -1 && errno == EINTR);
  if (r == 0) {
    return;
  }
  if (errno != EXDEV) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineRenameFailed);
  }
  // Across file systems: copy, then remove the source. CopyFile raises on any failure
  // (leaving no partial copy), so the source is only removed after a complete copy.
  if (IsRegularFile(destination)) {
    RemoveFile(destination, false);
  }
  CopyFile(source, destination, false);
  try {
    RemoveFile(source, false);
  } catch (const exception::Exception&) {
    try {
      RemoveFile(destination, false);
    } catch (const exception::Exception&) {
    }
    throw;
  }
}

void RemoveFile(const wchar_t* path, bool ignoreErrors) {
  if (!IsAbsolutePath(path) && !ignoreErrors) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineRemoveFileRelative);
  }
  LocaleString narrow;
  try {
    narrow = LocaleString(path);
  } catch (const exception::Exception&) {
    if (ignoreErrors) {
      return;
    }
    throw;
  }
  int r;
  do {
    r = unlink(narrow.c_str());
  } while (r == -1 && errno == EINTR);
  if (r == -1 && !ignoreErrors) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineUnlinkFailed);
  }
}

void RemoveFile(const WideString& path, bool ignoreErrors) {
  RemoveFile(path.c_str(), ignoreErrors);
}

void CreateSymbolicLink(const WideString& linkPath, const WideString& target) {
  const LocaleString narrowLink(linkPath);
  const LocaleString narrowTarget(target);
  int r;
  do {
    r = symlink(narrowTarget.c_str(), narrowLink.c_str());
  } while (r == -1 && errno == EINTR);
  if (r == -1) {
    exception::Raise(PosixError(errno), kSourceUnit, kLineSymlinkFailed);
  }
}

void CreateDirectories(const wchar_t* path) {
  CreateDirectoriesWith(path, false, 0);
}

void CreateDirectories(const wchar_t* path, uint32_t mode) {
  CreateDirectoriesWith(path, true, static_cast<mode_t>(mode));
}

void RemoveDirectory(const wchar_t* path) {
  if (!IsDirectory(path)) {
    exception::Raise(exception::NonexistentException(), kSourceUnit, kLineRemoveDirectoryMissing);
  }
  const WideString link = WithoutTrailingSeparators(path);
  if (IsSymbolicLink(link.c_str())) {
    RemoveFile(link, false);
    return;
  }
  const LocaleString narrow(path);
  int r;
  do {
    r = rmdir(narrow.c_str());
  } while (r == -1 && errno == EINTR);
  if (r == -1) {
    exception::Raise(exception::AccessDenied(narrow), kSourceUnit, kLineRemoveDirectoryFailed);
  }
}

void CopyDirectoryTree(const WideString& source, const WideString& destination) {
  if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineCopyTreeBadArgument);
  }
  if (!IsDirectory(source.c_str())) {
    exception::Raise(exception::NonexistentException(), kSourceUnit, kLineCopyTreeMissingSource);
  }
  // The destination is a directory: with its trailing '/' CreateDirectories makes it too.
  WideString target(destination);
  AddTrailingSeparator(target);
  // A copy into its own source would meet its own output while walking.
  if (LiesInside(target, source)) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineCopyTreeBadArgument);
  }
  if (!IsDirectory(target.c_str())) {
    CreateDirectories(target.c_str(), kPrivateDirectoryMode);
  }
  const Vector<WideString> entries =
      FindFiles().Find(JoinPath(EscapeGlobPattern(source), WideString(L"*")));
  for (const WideString& entry : entries) {
    const WideString name = BaseName(entry);
    if (IsText(name, L".") || IsText(name, L"..")) {
      continue;
    }
    WideString entryTarget = JoinPath(target, name);
    if (IsDirectory(entry.c_str())) {
      AddTrailingSeparator(entryTarget);
      CopyDirectoryTree(entry, entryTarget);
    } else {
      CopyFile(entry, entryTarget, true);
    }
  }
}

void RemoveDirectoryTree(const wchar_t* path) {
  if (!IsDirectory(path)) {
    exception::Raise(exception::NonexistentException(), kSourceUnit, kLineRemoveTreeMissing);
  }
  const WideString link = WithoutTrailingSeparators(path);
  if (IsSymbolicLink(link.c_str())) {
    RemoveFile(link, false);
    return;
  }
  const Vector<WideString> entries = FindFiles().Find(
      JoinPath(EscapeGlobPattern(WideString(path)), WideString(L"*")), FindIncludeHidden);
  for (const WideString& entry : entries) {
    if (IsDirectory(entry.c_str())) {
      RemoveDirectoryTree(entry.c_str());
    } else {
      RemoveFile(entry, false);
    }
  }
  RemoveDirectory(path);
}

}  // namespace qv::kep::osdep
