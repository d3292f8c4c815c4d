// qv/kep/Exception: the library's exception kinds, with status codes and source locations.
#pragma once

#include <cstdint>
#include <exception>

#include "qv/kep/StringBase.h"

namespace qv::kep::exception {

/// Base of every kind the library raises. Carries the source line and the static source
/// unit name of its raise site (0 and null when none was recorded); handlers read them as
/// fields. what() and GetCode() never fail and never allocate.
class Exception : public std::exception {
 public:
  /// No location: line 0, file null.
  Exception() noexcept = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override;

  /// "unspecified exception".
  const char* what() const noexcept override;
  /// 0xFFFFFFFF.
  virtual uint32_t GetCode() const noexcept;

  /// Source line of the raise site; 0 when none was recorded.
  int32_t line = 0;
  /// Static, not owned: the source unit of the raise site; null when none was recorded.
  const char* file = nullptr;
};

/// Sets the raise site's location on `kind` and throws it by value. The location is a fixed
/// unit name and line (named constants at the site), so that it names the operation.
template <class Kind>
[[noreturn]] void Raise(Kind kind, const char* file, int32_t line) {
  kind.file = file;
  kind.line = line;
  throw kind;
}

/// The user-database library answered with no interface of the version asked for.
/// "Installed library is of the wrong version", 0x8ABC7001.
class WrongLibraryVersion : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// A size computation would wrap, or an index is not below a size. "Out of range",
/// 0x8ABC7007.
class OutOfRange : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// OutOfRange with a text: "Out of range: " followed by the text (a string offset beyond
/// the end, for example). Same code as OutOfRange; catchable as it.
class OutOfRange2 : public OutOfRange {
 public:
  /// The message is the prefix followed by the whole of `text`; raises std::bad_alloc
  /// (leaking nothing) when it cannot be built.
  explicit OutOfRange2(const LocaleString& text);
  const char* what() const noexcept override;

  LocaleString message;
};

/// A request would grow something past its bound. "A request was made that would exceed
/// the bounds", 0x8ABC7007.
class BoundExceeded : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// BoundExceeded with a text: "A request was made that would exceed the bounds: " followed
/// by the text. Same code; catchable as BoundExceeded.
class BoundExceeded2 : public BoundExceeded {
 public:
  /// The message is the prefix followed by `text`; std::bad_alloc when it cannot be built.
  explicit BoundExceeded2(const LocaleString& text);
  const char* what() const noexcept override;

  LocaleString message;
};

/// Something that must not exist yet already does. "Object already exists", 0x8ABC7009.
class ObjectAlreadyExists : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// Something looked up does not exist. "The object does not exist", 0x8ABC700A.
class NonexistentException : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// The object is not in a state that allows the call. "Invalid operation", 0x8ABC700E.
class InvalidOperation : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// An argument is not acceptable. "Invalid argument(s)", 0x8ABC700F.
class InvalidArgument : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// InvalidArgument with a text: "Invalid argument(s): " followed by the text. Same code;
/// catchable as InvalidArgument.
class InvalidArgument2 : public InvalidArgument {
 public:
  /// The message is the prefix followed by `text`; std::bad_alloc when it cannot be built.
  explicit InvalidArgument2(const LocaleString& text);
  const char* what() const noexcept override;

  LocaleString message;
};

/// Writing a file failed. "Write file operation failed", 0x8ABC7011.
class FileWriteFailed : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// Reading a file failed. "Read file operation failed", 0x8ABC7012.
class FileReadFailed : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// A serial record is malformed or shorter than it says. "Failed to deserialize",
/// 0x8ABC7014.
class DeserializationError : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// An output buffer is too small for what must be written. "Buffer overflowed", 0x8ABC7017.
class BufferOverflow : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// Access to a resource was refused: "Access denied: " followed by the text, 0x8ABC7019.
class AccessDenied : public Exception {
 public:
  /// The message is the prefix followed by `text`; std::bad_alloc when it cannot be built.
  explicit AccessDenied(const LocaleString& text);
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;

  LocaleString message;
};

/// A file that must not exist yet already does. "File already exists", 0x8ABC701B.
class FileAlreadyExists : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// A character set or locale cannot be used. "Invalid locale", 0x8ABC7024.
class InvalidLocale : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
};

/// Malformed UTF-8. "Invalid UTF8 encoding sequence", 0x8ABC7030.
class InvalidSequence : public Exception {
 public:
  const char* what() const noexcept override;
  uint32_t GetCode() const noexcept override;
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
