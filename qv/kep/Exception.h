// qv/kep/Exception: the library's exception kinds, with status codes and source locations.
#pragma once

#include <cstdint>
#include <exception>

#include "qv/kep/StringBase.h"

namespace qv::kep::exception {

/// Base of every kind the library raises. Carries the site number and the static source
/// unit name of its raise site (0 and null when none was recorded); handlers read them as
/// fields. what() and GetCode() never fail and never allocate.
class Exception : public std::exception {
 public:
  /// No location: site 0, file null.
  Exception() noexcept = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override;

  /// "unspecified exception".
  const char* what() const noexcept override;
  /// 0xFFFFFFFF.
  virtual uint32_t GetCode() const noexcept;

  /// Site number of the raise site (see Raise); 0 when none was recorded.
  int32_t line = 0;
  /// Static, not owned: the source unit of the raise site; null when none was recorded.
  const char* file = nullptr;
};

/// Sets the raise site's location on `kind` and throws it by value. The location is the
/// unit name and the site number of the raise site, named constants at the top of the raising
/// file. Site numbers are fixed identifiers of the operations that raise; they are not line
/// numbers of this code and do not change when the code moves.
template <class Kind>
[[noreturn]] void Raise(Kind kind, const char* file, int32_t line) {
  kind.file = file;
  kind.line = line;
  throw kind;
}

/// The kinds with a fixed message, one row each: X(Name, Base, message, code). Adding a kind
/// is one row. Each is catchable as its base; a kind whose base is not Exception keeps the
/// base's code.
///   WrongLibraryVersion: the user-database library answered with no interface of the version
///     asked for.
///   OutOfRange: a size computation would wrap, or an index is not below a size.
///   BoundExceeded: a request would grow something past its bound.
///   ObjectAlreadyExists: something that must not exist yet already does.
///   NonexistentException: something looked up does not exist.
///   InvalidOperation: the object is not in a state that allows the call.
///   InvalidArgument: an argument is not acceptable.
///   FileWriteFailed, FileReadFailed: writing or reading a file failed.
///   DeserializationError: a serial record is malformed or shorter than it says.
///   BufferOverflow: an output buffer is too small for what must be written.
///   FileAlreadyExists: a file that must not exist yet already does.
///   InvalidLocale: a character set or locale cannot be used.
///   InvalidSequence: malformed UTF-8.
#define QVKEP_EXCEPTION_KINDS(X)                                                              \
  X(WrongLibraryVersion, Exception, "Installed library is of the wrong version", 0x8ABC7001u) \
  X(OutOfRange, Exception, "Out of range", 0x8ABC7007u)                                       \
  X(BoundExceeded, Exception, "A request was made that would exceed the bounds", 0x8ABC7007u) \
  X(ObjectAlreadyExists, Exception, "Object already exists", 0x8ABC7009u)                     \
  X(NonexistentException, Exception, "The object does not exist", 0x8ABC700Au)                \
  X(InvalidOperation, Exception, "Invalid operation", 0x8ABC700Eu)                            \
  X(InvalidArgument, Exception, "Invalid argument(s)", 0x8ABC700Fu)                           \
  X(FileWriteFailed, Exception, "Write file operation failed", 0x8ABC7011u)                   \
  X(FileReadFailed, Exception, "Read file operation failed", 0x8ABC7012u)                     \
  X(DeserializationError, Exception, "Failed to deserialize", 0x8ABC7014u)                    \
  X(BufferOverflow, Exception, "Buffer overflowed", 0x8ABC7017u)                              \
  X(FileAlreadyExists, Exception, "File already exists", 0x8ABC701Bu)                         \
  X(InvalidLocale, Exception, "Invalid locale", 0x8ABC7024u)                                  \
  X(InvalidSequence, Exception, "Invalid UTF8 encoding sequence", 0x8ABC7030u)

/// The kinds whose message is a prefix followed by a text: X(Name, Base, prefix). Each keeps
/// its base's code and is catchable as it. The constructor raises std::bad_alloc (leaking
/// nothing) when the message cannot be built.
///   OutOfRange2: "Out of range: " + text (a string offset beyond the end, for example).
///   BoundExceeded2: "A request was made that would exceed the bounds: " + text.
///   InvalidArgument2: "Invalid argument(s): " + text.
#define QVKEP_EXCEPTION_TEXT_KINDS(X)                                                   \
  X(OutOfRange2, OutOfRange, "Out of range: ")                                          \
  X(BoundExceeded2, BoundExceeded, "A request was made that would exceed the bounds: ") \
  X(InvalidArgument2, InvalidArgument, "Invalid argument(s): ")

#define QVKEP_DECLARE_EXCEPTION_KIND(Name, Base, message, code) \
  class Name : public Base {                                    \
   public:                                                      \
    const char* what() const noexcept override;                 \
    uint32_t GetCode() const noexcept override;                 \
  };
QVKEP_EXCEPTION_KINDS(QVKEP_DECLARE_EXCEPTION_KIND)
#undef QVKEP_DECLARE_EXCEPTION_KIND

#define QVKEP_DECLARE_EXCEPTION_TEXT_KIND(Name, Base, prefix) \
  class Name : public Base {                                  \
   public:                                                    \
    explicit Name(const LocaleString& text);                  \
    const char* what() const noexcept override;               \
                                                              \
    LocaleString message;                                     \
  };
QVKEP_EXCEPTION_TEXT_KINDS(QVKEP_DECLARE_EXCEPTION_TEXT_KIND)
#undef QVKEP_DECLARE_EXCEPTION_TEXT_KIND

/// Access to a resource was refused: "Access denied: " followed by the text, 0x8ABC7019.
class AccessDenied : public Exception {
 public:
  /// The message is the prefix followed by `text`; std::bad_alloc when it cannot be built.
  explicit AccessDenied(const LocaleString& text);
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;

  LocaleString message;
};

}  // namespace qv::kep::exception

namespace qv::kep::osdep {

/// An operating-system failure with the system's own error value; its text is its message.
/// Code 42.
class OSException : public exception::Exception {
 public:
  /// Message "Unknown error", error value 0.
  OSException();
  /// Message a copy of `text`, error value `value`; std::bad_alloc when it cannot be built.
  OSException(const LocaleString& text, int32_t value);

  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
  /// The operating system's error value.
  virtual int32_t GetOSError() const noexcept;

  LocaleString message;
  int32_t osError = 0;
};

/// A failed POSIX call, with its errno value. Code 0 for errno 0, 7 for ENOENT, 42
/// otherwise.
class PosixError : public OSException {
 public:
  /// The current errno and its system text.
  PosixError();
  /// `value` and its system text (strerror_r); a text the system cannot give is empty.
  explicit PosixError(int value);
  /// Message a copy of `text`, error value `value`.
  PosixError(const LocaleString& text, int32_t value);

  uint32_t GetCode() const noexcept override;
};

}  // namespace qv::kep::osdep
