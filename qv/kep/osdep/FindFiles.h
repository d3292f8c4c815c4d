// qv/kep/osdep/FindFiles: the paths that match a shell wildcard pattern, through glob.
#pragma once

#include <cstdint>

#include "qv/kep/StringBase.h"
#include "qv/kep/Vector.h"

namespace qv::kep::osdep {

// Option bits of FindFiles::Find; other bits are ignored.
/// Wildcards also match names that begin with '.' (the "." and ".." entries never appear).
constexpr uint32_t FindIncludeHidden = 1;
/// Only absolute directories, each with a trailing '/'.
constexpr uint32_t FindDirectoriesOnly = 2;
/// A symbolic link is replaced by its target text as stored (which may be relative).
constexpr uint32_t FindResolveLinks = 4;
/// The "." and ".." entries of the first match's directory are appended.
constexpr uint32_t FindAddDotEntries = 8;

/// Groups the two searches; the object holds nothing.
class FindFiles {
 public:
  /// The paths matching `pattern` in glob's sorted order (the pattern's directory part
  /// followed by the name), widened; a vector whose capacity equals its size. Nothing
  /// matching gives an empty result. A directory that cannot be read ends the search:
  /// PosixError (source qv/kep/osdep/FindFiles, site 417), whose error value is never 0,
  /// as for any other glob failure. OutOfRange (qv/kep/SafeInteger, site 163) when the
  /// entries' byte size does not fit in 32 bits; ReadSymbolicLink's exceptions with
  /// FindResolveLinks.
  Vector<WideString> Find(const WideString& pattern, uint32_t options) const;

  /// As above with no options, except that directories that cannot be read are passed over.
  Vector<WideString> Find(const WideString& pattern) const;
};

namespace detail {
/// The error value reported for a failed glob: `savedErrno` when it is not 0, else one
/// that matches the glob result (ENOMEM for GLOB_NOSPACE, EIO otherwise).
int GlobErrorValue(int globResult, int savedErrno) noexcept;
}  // namespace detail

}  // namespace qv::kep::osdep
