// qv/kep/Exception: the library's exception kinds, with status codes and source locations.
#include "qv/kep/Exception.h"

#include <cerrno>
#include <cstring>

namespace qv::kep::exception {

namespace {
constexpr uint32_t kCodeUnspecified = 0xFFFFFFFFu;
constexpr uint32_t kCodeAccessDenied = 0x8ABC7019u;

// Prefix followed directly by the text: each prefix already ends in ": ".
LocaleString Compose(const char* prefix, const LocaleString& text) {
  return LocaleString(LocaleString(prefix), text);
}
}  // namespace

Exception::~Exception() = default;
const char* Exception::what() const noexcept {
  return "unspecified exception";
}
uint32_t Exception::GetCode() const noexcept {
  return kCodeUnspecified;
}

#define QVKEP_DEFINE_EXCEPTION_KIND(Name, Base, message, code) \
  const char* Name::what() const noexcept {                    \
    return message;                                            \
  }                                                            \
  uint32_t Name::GetCode() const noexcept {                    \
    return code;                                               \
  }
QVKEP_EXCEPTION_KINDS(QVKEP_DEFINE_EXCEPTION_KIND)
#undef QVKEP_DEFINE_EXCEPTION_KIND

#define QVKEP_DEFINE_EXCEPTION_TEXT_KIND(Name, Base, prefix)               \
  Name::Name(const LocaleString& text) : message(Compose(prefix, text)) {} \
  const char* Name::what() const noexcept {                                \
    return message.c_str();                                                \
  }
QVKEP_EXCEPTION_TEXT_KINDS(QVKEP_DEFINE_EXCEPTION_TEXT_KIND)
#undef QVKEP_DEFINE_EXCEPTION_TEXT_KIND

AccessDenied::AccessDenied(const LocaleString& text) : message(Compose("Access denied: ", text)) {}
const char* AccessDenied::what() const noexcept {
  return message.c_str();
}
uint32_t AccessDenied::GetCode() const noexcept {
  return kCodeAccessDenied;
}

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
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
  return result;
}

LocaleString SystemErrorText(int value) {
  char buffer[256];
  buffer[0] = '\0';
  const char* text = ErrorText(strerror_r(value, buffer, sizeof buffer), buffer);
  // A null text gives the empty message.
  return LocaleString(text);
}
}  // namespace

OSException::OSException() : message("Unknown error") {}
OSException::OSException(const LocaleString& text, int32_t value) : message(text), osError(value) {}
const char* OSException::what() const noexcept {
  return message.c_str();
}
uint32_t OSException::GetCode() const noexcept {
  return kCodeOSException;
}
int32_t OSException::GetOSError() const noexcept {
  return osError;
}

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
