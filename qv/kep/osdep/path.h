// qv/kep/osdep/path: the shared directory, '/'-separated path operations, file queries and
// file-system operations.
#pragma once

#include <cstdint>

#include "qv/kep/StringBase.h"

namespace qv::kep::osdep {

// Paths are WideString text; '/' is the only separator and a path is absolute when its
// first character is '/'. Paths are narrowed to the locale's character set for every
// system call, and text from the system is widened from it (InvalidLocale when the
// conversion cannot be set up). Every system call is repeated while it fails with EINTR,
// unless an operation says otherwise. Raise sites carry the source qv/kep/osdep/path.

/// The file whose first line names the shared directory.
inline constexpr wchar_t kSharedDirectoryFile[] = L"/etc/vaelcor/share/share.dir";
/// The shared directory when neither the environment nor the file names one.
inline constexpr wchar_t kDefaultSharedDirectory[] = L"/usr/local/vaelcor/share";

/// The shared directory (never empty): "QVSHAREDDIR" when it is set and absolute; the
/// default when it is set otherwise (the file is not read then); else the first line of
/// kSharedDirectoryFile when it is an absolute path; else kDefaultSharedDirectory.
WideString SharedDirectory();

/// SharedDirectory with `shareDirFile` read in place of kSharedDirectoryFile.
WideString SharedDirectoryFromFile(const WideString& shareDirFile);

/// The value of "TMPDIR" whenever it is set (even empty or relative), else "/tmp".
WideString TempDirectory();

/// A name for a file in `directory` (TempDirectory when empty; a TMPDIR that is a directory
/// wins, as with the C library's temporary names), the first 5 characters of `prefix` and 6
/// more, that did not exist when it was made; nothing is left created. Raises InvalidArgument
/// for an empty prefix (site 1449) or a relative directory (site 1453), NonexistentException
/// (site 1455) when the directory is not a directory, PosixError (site 1484) when no name can
/// be made.
WideString TempFileName(const WideString& prefix, const WideString& directory);

/// The working directory; empty when it cannot be determined.
WideString CurrentDirectory();

/// CurrentDirectory for ".", else JoinPath(CurrentDirectory(), path): an absolute path
/// comes back unchanged.
WideString MakeAbsolutePath(const WideString& path);

/// The separator, '/'.
wchar_t PathSeparator() noexcept;

/// Whether the first character is '/' (an empty or null path is not absolute).
bool IsAbsolutePath(const WideString& path) noexcept;
bool IsAbsolutePath(const wchar_t* path) noexcept;

/// `right` when it is absolute or `left` is empty; else left + right when left ends with
/// '/', else left + '/' + right. Separators inside either part are kept.
WideString JoinPath(const WideString& left, const WideString& right);
LocaleString JoinPath(const LocaleString& left, const LocaleString& right);

/// The directory part: everything before the run of '/' in front of the last component.
/// A path made only of '/' (or empty) comes back unchanged; a single name gives the
/// leading run of '/' alone ("" or "/"). A trailing '/' makes the last component empty:
/// "/a/b/" gives "/a/b".
WideString DirectoryName(const WideString& path);

/// Everything after the last '/'; the whole path when it holds none.
WideString BaseName(const WideString& path);

/// Appends '/' unless the path already ends with one. Raises InvalidArgument (site 593)
/// for an empty path.
void AddTrailingSeparator(WideString& path);

/// The absolute `path` with "." and ".." components resolved as text (nothing is asked
/// of the file system). Empty for a relative path, a path that climbs above the root or
/// one with a component "...". A path without any '.' comes back unchanged, and a
/// trailing '/' is kept as found.
WideString NormalizePath(const WideString& path);

/// Whether `path` is absolute and names a directory, links followed.
bool IsDirectory(const wchar_t* path);

/// Whether `path` names a symbolic link itself (lstat).
bool IsSymbolicLink(const char* path);
/// As above; false at once for a path that is not absolute.
bool IsSymbolicLink(const wchar_t* path);

/// Whether `path` names a regular file, links followed; false when nothing is there.
/// Raises InvalidArgument (site 1124) for a relative path, PosixError (site 1170) when
/// stat fails other than with ENOENT.
bool IsRegularFile(const WideString& path);

/// The whole target text stored in the link at `path`, widened (also for links whose
/// reported size is 0 or out of date). Raises InvalidArgument (site 1020) unless the path
/// is absolute and a symbolic link, PosixError when lstat (site 1026) or readlink (site
/// 1032) fails.
WideString ReadSymbolicLink(const WideString& path);

// ---- Operations that change the file system or the working directory ------------------

/// Changes the working directory (one chdir, relative paths allowed) and returns the one
/// before. Raises PosixError (site 230); the working directory then stays.
WideString ChangeDirectory(const WideString& path);

/// Copies the bytes of `source` to `destination` (a new file gets 0600; an overwritten one
/// keeps its permissions). Raises InvalidArgument (site 1251) unless both are absolute.
/// Without `overwrite` the destination is created exclusively: FileAlreadyExists (site
/// 1254) when it is there, untouched. With `overwrite`, a destination that is the source
/// itself (same file, whatever the path text) is left alone. A failed read raises
/// FileReadFailed (site 1293), a failed write or close FileWriteFailed (site 1290); the
/// partial destination is then removed. Open failures raise PosixError from BinaryFile.
void CopyFile(const WideString& source, const WideString& destination, bool overwrite);

/// Renames `source` to `destination`; nothing for the same text. Across file systems:
/// removes a regular file at the destination, copies (CopyFile without overwrite), and
/// removes the source only after the copy succeeded; if the source cannot be removed the
/// copy is removed again and that failure raised. Raises InvalidArgument (site 1384)
/// unless both are absolute, PosixError (site 1424) when rename fails otherwise.
void RenameFile(const WideString& source, const WideString& destination);

/// Unlinks `path`. Unless `ignoreErrors`: InvalidArgument (site 1188) for a relative path,
/// PosixError (site 1221) when unlink fails. With `ignoreErrors` nothing is reported.
void RemoveFile(const wchar_t* path, bool ignoreErrors);
void RemoveFile(const WideString& path, bool ignoreErrors);

/// Creates the link `linkPath` holding `target` as its text; neither is checked.
/// Raises PosixError (site 933).
void CreateSymbolicLink(const WideString& linkPath, const WideString& target);

/// Creates every missing directory of `path` up to its last '/' (the text after it is a
/// file name and is not created), with 0700 less the umask. Raises InvalidArgument (site
/// 728) for a relative path; when a directory cannot be made, ObjectAlreadyExists (site
/// 608) for EEXIST, else AccessDenied "Access denied: " + that directory (site 610 for
/// ENOENT, 617 otherwise). Directories made before a failure stay.
void CreateDirectories(const wchar_t* path);
/// As above, each new directory getting exactly `mode` (chmod after mkdir; one whose
/// chmod fails is removed again and that failure reported).
void CreateDirectories(const wchar_t* path, uint32_t mode);

/// Removes the empty directory `path`, or only the link when `path` is a symbolic link to
/// a directory (with or without a trailing '/'). Raises NonexistentException (site 1061)
/// when `path` is not a directory, AccessDenied "Access denied: " + path (site 635) when
/// rmdir fails.
void RemoveDirectory(const wchar_t* path);

/// Copies the tree at `source` into `destination` (created with 0700 when missing; a '/'
/// is added to it): subdirectories recursively, files with CopyFile overwriting; names
/// that begin with '.' are not copied. Raises InvalidArgument (site 1300) unless both are
/// absolute or when the destination lies inside the source (or is it),
/// NonexistentException (site 1303) when the source is not a directory.
void CopyDirectoryTree(const WideString& source, const WideString& destination);

/// Removes the tree at `path`, hidden names included; a symbolic link (with or without a
/// trailing '/') is removed as a link and nothing below it is touched. Raises
/// NonexistentException (site 1079) when `path` is not a directory.
void RemoveDirectoryTree(const wchar_t* path);

}  // namespace qv::kep::osdep
