// Tests of the exception kinds: texts, codes, locations and copies.
#include "qv/kep/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

namespace qv::kep {
namespace {

using exception::Exception;

struct KindCase {
  const char* name;
  std::function<std::unique_ptr<Exception>()> make;
  const char* text;
  uint32_t code;
};

TEST(ExceptionTest, EveryKindHasItsTextAndCodeAndNoLocation) {
  using namespace exception;
  const KindCase cases[] = {
      {"Exception", [] { return std::make_unique<Exception>(); }, "unspecified exception",
       0xFFFFFFFFu},
      {"WrongLibraryVersion", [] { return std::make_unique<WrongLibraryVersion>(); },
       "Installed library is of the wrong version", 0x8ABC7001u},
      {"OutOfRange", [] { return std::make_unique<OutOfRange>(); }, "Out of range", 0x8ABC7007u},
      {"OutOfRange2", [] { return std::make_unique<OutOfRange2>("String offset out of range"); },
       "Out of range: String offset out of range", 0x8ABC7007u},
      {"BoundExceeded", [] { return std::make_unique<BoundExceeded>(); },
       "A request was made that would exceed the bounds", 0x8ABC7007u},
      {"BoundExceeded2",
       [] { return std::make_unique<BoundExceeded2>("Resulting string too large"); },
       "A request was made that would exceed the bounds: Resulting string too large", 0x8ABC7007u},
      {"ObjectAlreadyExists", [] { return std::make_unique<ObjectAlreadyExists>(); },
       "Object already exists", 0x8ABC7009u},
      {"NonexistentException", [] { return std::make_unique<NonexistentException>(); },
       "The object does not exist", 0x8ABC700Au},
      {"InvalidOperation", [] { return std::make_unique<InvalidOperation>(); }, "Invalid operation",
       0x8ABC700Eu},
      {"InvalidArgument", [] { return std::make_unique<InvalidArgument>(); }, "Invalid argument(s)",
       0x8ABC700Fu},
      {"InvalidArgument2", [] { return std::make_unique<InvalidArgument2>("bad name"); },
       "Invalid argument(s): bad name", 0x8ABC700Fu},
      {"FileWriteFailed", [] { return std::make_unique<FileWriteFailed>(); },
       "Write file operation failed", 0x8ABC7011u},
      {"FileReadFailed", [] { return std::make_unique<FileReadFailed>(); },
       "Read file operation failed", 0x8ABC7012u},
      {"DeserializationError", [] { return std::make_unique<DeserializationError>(); },
       "Failed to deserialize", 0x8ABC7014u},
      {"BufferOverflow", [] { return std::make_unique<BufferOverflow>(); }, "Buffer overflowed",
       0x8ABC7017u},
      {"AccessDenied", [] { return std::make_unique<AccessDenied>("/etc/secret"); },
       "Access denied: /etc/secret", 0x8ABC7019u},
      {"FileAlreadyExists", [] { return std::make_unique<FileAlreadyExists>(); },
       "File already exists", 0x8ABC701Bu},
      {"InvalidLocale", [] { return std::make_unique<InvalidLocale>(); }, "Invalid locale",
       0x8ABC7024u},
      {"InvalidSequence", [] { return std::make_unique<InvalidSequence>(); },
       "Invalid UTF8 encoding sequence", 0x8ABC7030u},
      {"OSException", [] { return std::make_unique<osdep::OSException>(); }, "Unknown error", 42u},
      {"OSException(text, value)",
       [] { return std::make_unique<osdep::OSException>("dlopen failed", 5); }, "dlopen failed",
       42u},
      {"PosixError(text, 0)", [] { return std::make_unique<osdep::PosixError>("none", 0); }, "none",
       0u},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Exception> e = c.make();
    EXPECT_STREQ(e->what(), c.text);
    EXPECT_EQ(e->GetCode(), c.code);
    EXPECT_EQ(e->line, 0);
    EXPECT_EQ(e->file, nullptr);
  }
}

TEST(ExceptionTest, ComposedKindsWithEmptyTextKeepTheirPrefix) {
  EXPECT_STREQ(exception::OutOfRange2("").what(), "Out of range: ");
  EXPECT_STREQ(exception::BoundExceeded2("").what(),
               "A request was made that would exceed the bounds: ");
  EXPECT_STREQ(exception::InvalidArgument2("").what(), "Invalid argument(s): ");
  EXPECT_STREQ(exception::AccessDenied("").what(), "Access denied: ");
}

TEST(ExceptionTest, TextKindsAreCaughtAsTheirBaseWithTheComposedText) {
  try {
    throw exception::OutOfRange2("");
  } catch (const exception::OutOfRange& e) {
    EXPECT_STREQ(e.what(), "Out of range: ");
    EXPECT_EQ(e.GetCode(), 0x8ABC7007u);
  }
  try {
    throw exception::BoundExceeded2("x");
  } catch (const exception::BoundExceeded& e) {
    EXPECT_STREQ(e.what(), "A request was made that would exceed the bounds: x");
  }
  try {
    throw exception::InvalidArgument2("y");
  } catch (const exception::InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Invalid argument(s): y");
  }
  try {
    throw osdep::PosixError(ENOENT);
  } catch (const exception::Exception& e) {
    EXPECT_EQ(e.GetCode(), 7u);
  }
}

TEST(ExceptionTest, RaiseRecordsTheSiteAndThrowsTheKind) {
  static constexpr char kUnit[] = "qv/kep/SomeUnit";
  try {
    exception::Raise(exception::InvalidArgument2("z"), kUnit, 321);
    FAIL() << "nothing raised";
  } catch (const exception::InvalidArgument& e) {
    EXPECT_EQ(e.line, 321);
    EXPECT_EQ(e.file, kUnit);
    EXPECT_STREQ(e.what(), "Invalid argument(s): z");
  }
}

TEST(ExceptionTest, PosixErrorCodeFollowsTheErrorValue) {
  struct Case {
    int value;
    uint32_t code;
  };
  const Case cases[] = {{0, 0u}, {ENOENT, 7u}, {EACCES, 42u}, {EINVAL, 42u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    osdep::PosixError e(c.value);
    EXPECT_EQ(e.GetCode(), c.code);
    EXPECT_EQ(e.GetOSError(), c.value);
    EXPECT_EQ(e.osError, c.value);
  }
}

TEST(ExceptionTest, PosixErrorTakesTheSystemText) {
  osdep::PosixError e(ENOENT);
  EXPECT_STREQ(e.what(), std::strerror(ENOENT));
  EXPECT_GT(std::strlen(e.what()), 0u);
}

TEST(ExceptionTest, PosixErrorWithoutArgumentsTakesTheCurrentErrno) {
  const int saved = errno;
  errno = EACCES;
  osdep::PosixError e;
  errno = saved;
  EXPECT_EQ(e.GetOSError(), EACCES);
  EXPECT_STREQ(e.what(), std::strerror(EACCES));
}

TEST(ExceptionTest, CopyOfTextKindOutlivesItsSource) {
  auto source = std::make_unique<exception::OutOfRange2>("String offset out of range");
  source->line = 699;
  source->file = "qv/kep/StringBase";
  exception::OutOfRange2 copy(*source);
  const char* sourceText = source->what();
  source.reset();
  EXPECT_NE(copy.what(), sourceText);
  EXPECT_STREQ(copy.what(), "Out of range: String offset out of range");
  EXPECT_EQ(copy.line, 699);
  EXPECT_STREQ(copy.file, "qv/kep/StringBase");

  auto posix = std::make_unique<osdep::PosixError>("no symbol", 13);
  osdep::PosixError posixCopy(*posix);
  posix.reset();
  EXPECT_STREQ(posixCopy.what(), "no symbol");
  EXPECT_EQ(posixCopy.GetOSError(), 13);
  EXPECT_EQ(posixCopy.GetCode(), 42u);
}

TEST(ExceptionTest, ThrownCopyKeepsTextAfterTheRaisingScopeEnds) {
  try {
    {
      exception::AccessDenied local("/var/lib/x");
      exception::Raise(local, "qv/kep/osdep/path", 10);
    }
  } catch (const exception::Exception& e) {
    EXPECT_STREQ(e.what(), "Access denied: /var/lib/x");
    EXPECT_EQ(e.GetCode(), 0x8ABC7019u);
  }
}

TEST(ExceptionTest, KindsFormOneTreeUnderStdException) {
  using namespace exception;
  static_assert(std::is_base_of_v<std::exception, Exception>);
  static_assert(std::is_base_of_v<OutOfRange, OutOfRange2>);
  static_assert(std::is_base_of_v<BoundExceeded, BoundExceeded2>);
  static_assert(std::is_base_of_v<InvalidArgument, InvalidArgument2>);
  static_assert(std::is_base_of_v<osdep::OSException, osdep::PosixError>);
  static_assert(std::is_base_of_v<Exception, osdep::OSException>);
  static_assert(!std::is_base_of_v<OutOfRange, BoundExceeded>);
  static_assert(!std::is_base_of_v<OutOfRange, AccessDenied>);
  try {
    throw InvalidSequence();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF8 encoding sequence");
  }
}

TEST(ExceptionTest, OSExceptionWithoutArgumentsHasNoErrorValue) {
  const osdep::OSException e;
  EXPECT_STREQ(e.what(), "Unknown error");
  EXPECT_EQ(e.GetOSError(), 0);
  EXPECT_EQ(e.osError, 0);
  EXPECT_EQ(e.GetCode(), 42u);
  const osdep::OSException valued("dlopen failed", 13);
  EXPECT_EQ(valued.GetOSError(), 13);
  EXPECT_EQ(valued.GetCode(), 42u);
}

TEST(ExceptionTest, ErrorCodesAreNegativeAsSigned) {
  EXPECT_LT(static_cast<int32_t>(exception::Exception().GetCode()), 0);
  EXPECT_LT(static_cast<int32_t>(exception::InvalidSequence().GetCode()), 0);
  EXPECT_GT(static_cast<int32_t>(osdep::OSException().GetCode()), 0);
}

}  // namespace
}  // namespace qv::kep
