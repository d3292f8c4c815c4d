// qv/kep/Exception: the library's exception kinds, with status codes and source locations.
#include "qv/kep/Exception.h"

#include <cerrno>
#include <cstring>

namespace qv::kep::exception {

namespace {
constexpr uint32_t kCodeUnspecified = 0xFFFFFFFFu;
constexpr uint32_t kCodeWrongLibraryVersion = 0x8ABC7001u;
constexpr uint32_t kCodeOutOfRange = 0x8ABC7007u;
constexpr uint32_t kCodeObjectAlreadyExists = 0x8ABC7009u;
constexpr uint32_t kCodeNonexistent = 0x8ABC700Au;
constexpr uint32_t kCodeInvalidOperation = 0x8ABC700Eu;
constexpr uint32_t kCodeInvalidArgument = 0x8ABC700Fu;
constexpr uint32_t kCodeFileWriteFailed = 0x8ABC7011u;
constexpr uint32_t kCodeFileReadFailed = 0x8ABC7012u;
constexpr uint32_t kCodeDeserialization = 0x8ABC7014u;
constexpr uint32_t kCodeBufferOverflow = 0x8ABC7017u;
constexpr uint32_t kCodeAccessDenied = 0x8ABC7019u;
constexpr uint32_t kCodeFileAlreadyExists = 0x8ABC701Bu;
constexpr uint32_t kCodeInvalidLocale = 0x8ABC7024u;
constexpr uint32_t kCodeInvalidSequence = 0x8ABC7030u;

// Prefix followed directly by the text: each prefix already ends in ": ".
LocaleString Compose(const char* prefix, const LocaleString& text) {
  return LocaleString(LocaleString(prefix), text);
}
}  // namespace

Exception::~Exception() = default;
const char* Exception::what() const noexcept { return "unspecified exception"; }
uint32_t Exception::GetCode() const noexcept { return kCodeUnspecified; }

const char* WrongLibraryVersion::what() const noexcept {
  return "Installed library is of the wrong version";
}
uint32_t WrongLibraryVersion::GetCode() const noexcept { return kCodeWrongLibraryVersion; }

const char* OutOfRange::what() const noexcept { return "Out of range"; }
uint32_t OutOfRange::GetCode() const noexcept { return kCodeOutOfRange; }

OutOfRange2::OutOfRange2(const LocaleString& text) : message(Compose("Out of range: ", text)) {}
const char* OutOfRange2::what() const noexcept { return message.c_str(); }

const char* BoundExceeded::what() const noexcept {
  return "A request was made that would exceed the bounds";
}
uint32_t BoundExceeded::GetCode() const noexcept { return kCodeOutOfRange; }

BoundExceeded2::BoundExceeded2(const LocaleString& text)
    : message(Compose("A request was made that would exceed the bounds: ", text)) {}
const char* BoundExceeded2::what() const noexcept { return message.c_str(); }

const char* ObjectAlreadyExists::what() const noexcept { return "Object already exists"; }
uint32_t ObjectAlreadyExists::GetCode() const noexcept { return kCodeObjectAlreadyExists; }

const char* NonexistentException::what() const noexcept { return "The object does not exist"; }
uint32_t NonexistentException::GetCode() const noexcept { return kCodeNonexistent; }

const char* InvalidOperation::what() const noexcept { return "Invalid operation"; }
uint32_t InvalidOperation::GetCode() const noexcept { return kCodeInvalidOperation; }

const char* InvalidArgument::what() const noexcept { return "Invalid argument(s)"; }
uint32_t InvalidArgument::GetCode() const noexcept { return kCodeInvalidArgument; }

InvalidArgument2::InvalidArgument2(const LocaleString& text)
    : message(Compose("Invalid argument(s): ", text)) {}
const char* InvalidArgument2::what() const noexcept { return message.c_str(); }

const char* FileWriteFailed::what() const noexcept { return "Write file operation failed"; }
uint32_t FileWriteFailed::GetCode() const noexcept { return kCodeFileWriteFailed; }

const char* FileReadFailed::what() const noexcept { return "Read file operation failed"; }
uint32_t FileReadFailed::GetCode() const noexcept { return kCodeFileReadFailed; }

const char* DeserializationError::what() const noexcept { return "Failed to deserialize"; }
uint32_t DeserializationError::GetCode() const noexcept { return kCodeDeserialization; }

const char* BufferOverflow::what() const noexcept { return "Buffer overflowed"; }
uint32_t BufferOverflow::GetCode() const noexcept { return kCodeBufferOverflow; }

AccessDenied::AccessDenied(const LocaleString& text)
    : message(Compose("Access denied: ", text)) {}
const char* AccessDenied::what() const noexcept { return message.c_str(); }
uint32_t AccessDenied::GetCode() const noexcept { return kCodeAccessDenied; }

const char* FileAlreadyExists::what() const noexcept { return "File already exists"; }
uint32_t FileAlreadyExists::GetCode() const noexcept { return kCodeFileAlreadyExists; }

const char* InvalidLocale::what() const noexcept { return "Invalid locale"; }
uint32_t InvalidLocale::GetCode() const noexcept { return kCodeInvalidLocale; }

const char* InvalidSequence::what() const noexcept { return "Invalid UTF8 encoding sequence"; }
uint32_t InvalidSequence::GetCode() const noexcept { return kCodeInvalidSequence; }

}  // namespace qv::kep::exception

namespace qv::kep::osdep {

namespace {
constexpr uint32_t kCodeOSException = 42;
constexpr uint32_t kCodeNoError = 0;
constexpr uint32_t kCodeNoSuchFile = 7;

// strerror_r comes in two forms: the GNU one returns the text (which may or may not be in
// the buffer), the XSI one returns 0 on success and fills the buffer. Overloads pick the
// right reading for whichever the C library declares.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

LocaleString SystemErrorText(int value) {
  char buffer[256];
  buffer[0] = '\0';
  const char* text = ErrorText(strerror_r(value, buffer, sizeof buffer), buffer);
  // A null text gives the empty message.
  return LocaleString(text);
}
}  // namespace

OSException::OSException() : message("Unknown error") {}
OSException::OSException(const LocaleString& text, int32_t value)
    : message(text), osError(value) {}
const char* OSException::what() const noexcept { return message.c_str(); }
uint32_t OSException::GetCode() const noexcept { return kCodeOSException; }
int32_t OSException::GetOSError() const noexcept { return osError; }

// errno is read before anything is built, so building the text cannot change it.
PosixError::PosixError() : PosixError(errno) {}
PosixError::PosixError(int value) : OSException(SystemErrorText(value), value) {}
PosixError::PosixError(const LocaleString& text, int32_t value) : OSException(text, value) {}

uint32_t PosixError::GetCode() const noexcept {
  if (osError == 0) {
    return kCodeNoError;
  }
  if (osError == ENOENT) {
    return kCodeNoSuchFile;
  }
  return kCodeOSException;
}

}  // namespace qv::kep::osdep
