// qv/kep/osdep/IConv: character-set conversion between byte and wide text through iconv.
#include "qv/kep/osdep/IConv.h"

#include <iconv.h>

#include <cstring>
#include <cwchar>

#include "qv/kep/Exception.h"
#include "qv/kep/SafeInteger.h"
#include "qv/kep/osdep/BinaryFile.h"
#include "qv/kep/osdep/path.h"

namespace qv::kep::osdep {

namespace {

constexpr char kSourceUnit[] = "qv/kep/osdep/IConv";
constexpr int32_t kLineOpenFailed = 71;

constexpr char kWideCharset[] = "wchar_t";

// Owns one iconv descriptor for the length of one conversion.
class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      exception::Raise(exception::InvalidLocale(), kSourceUnit, kLineOpenFailed);
    }
  }
  ~Descriptor() { iconv_close(cd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // Converts all of the input that fits into the output. Whatever iconv stops on (an
  // invalid or incomplete sequence, or a unit that does not fit) is replaced by one
  // '?' of the output's unit and skipped as one unit of the input; the reason is not
  // looked at, so the loop ends as soon as either side is used up.
  template <typename OutUnit>
  void Run(char* in, size_t inLeft, size_t inUnit, OutUnit* out, size_t outLeft) {
    char* outBytes = reinterpret_cast<char*>(out);
    while (inLeft > 0 && outLeft > 0) {
      if (iconv(cd_, &in, &inLeft, &outBytes, &outLeft) != static_cast<size_t>(-1)) {
        continue;
      }
      if (inLeft < inUnit || outLeft < sizeof(OutUnit)) {
        break;
      }
      const OutUnit replacement = static_cast<OutUnit>('?');
      std::memcpy(outBytes, &replacement, sizeof(OutUnit));
      outBytes += sizeof(OutUnit);
      outLeft -= sizeof(OutUnit);
      in += inUnit;
      inLeft -= inUnit;
    }
    end_ = outBytes;
  }

  char* OutputEnd() const { return end_; }

 private:
  iconv_t cd_;
  char* end_ = nullptr;
};

inline uint32_t RangeLength(const char* begin, const char* end) {
  return begin != nullptr && begin < end ? static_cast<uint32_t>(end - begin) : 0;
}

inline uint32_t RangeLength(const wchar_t* begin, const wchar_t* end) {
  return begin != nullptr && begin < end ? static_cast<uint32_t>(end - begin) : 0;
}

}  // namespace

uint32_t CharsetToWideLength(const char* begin, const char* end, const char*) {
  return RangeLength(begin, end);
}

uint32_t WideToCharsetLength(const wchar_t* begin, const wchar_t* end, const char*) {
  return SafeInteger::Multiply(RangeLength(begin, end), 4);
}

void IConvToWide(const char* begin, const char* end, const char* charset, wchar_t* dest,
                 wchar_t*& destEnd) {
  Descriptor cd(kWideCharset, charset);
  const size_t inLeft = RangeLength(begin, end);
  const size_t outLeft =
      dest != nullptr && dest < destEnd ? static_cast<size_t>(destEnd - dest) * sizeof(wchar_t) : 0;
  // iconv's input is not const in its prototype but is only read.
  cd.Run(const_cast<char*>(begin), inLeft, 1, dest, outLeft);
  destEnd = reinterpret_cast<wchar_t*>(cd.OutputEnd());
}

void IConvFromWide(const wchar_t* begin, const wchar_t* end, const char* charset, char* dest,
                   char*& destEnd) {
  Descriptor cd(charset, kWideCharset);
  const size_t inLeft = static_cast<size_t>(RangeLength(begin, end)) * sizeof(wchar_t);
  const size_t outLeft =
      dest != nullptr && dest < destEnd ? static_cast<size_t>(destEnd - dest) : 0;
  cd.Run(reinterpret_cast<char*>(const_cast<wchar_t*>(begin)), inLeft, sizeof(wchar_t), dest,
         outLeft);
  destEnd = cd.OutputEnd();
}

uint32_t CharsetToWide(const char* begin, const char* end, const char* charset, wchar_t* dest,
                       wchar_t*& destEnd) {
  IConvToWide(begin, end, charset, dest, destEnd);
  return static_cast<uint32_t>(destEnd - dest);
}

uint32_t WideToCharset(const wchar_t* begin, const wchar_t* end, const char* charset, char* dest,
                       char*& destEnd) {
  IConvFromWide(begin, end, charset, dest, destEnd);
  return static_cast<uint32_t>(destEnd - dest);
}

wchar_t* NewWideFromCharset(const char* begin, const char* end, const char* charset) {
  const uint32_t n = RangeLength(begin, end);
  if (n == 0) {
    return new wchar_t[1]();
  }
  const uint32_t elements = SafeInteger::Add(n, 1);
  SafeInteger::Multiply(elements, sizeof(wchar_t));  // the block's size must fit in 32 bits
  wchar_t* const result = new wchar_t[elements];
  wchar_t* last = result + n;
  try {
    IConvToWide(begin, end, charset, result, last);
  } catch (...) {
    delete[] result;
    throw;
  }
  *last = 0;
  return result;
}

wchar_t* NewWideFromCharset(const char* buffer, int32_t maxLength, const char* charset) {
  if (buffer == nullptr || maxLength <= 0) {
    return new wchar_t[1]();
  }
  const void* zero = std::memchr(buffer, 0, static_cast<size_t>(maxLength));
  const char* end = zero != nullptr ? static_cast<const char*>(zero) : buffer + maxLength;
  return NewWideFromCharset(buffer, end, charset);
}

char* NewCharsetFromWide(const wchar_t* begin, const wchar_t* end, const char* charset) {
  const uint32_t count = RangeLength(begin, end);
  if (count == 0) {
    return new char[1]();
  }
  const uint32_t n = SafeInteger::Multiply(count, sizeof(wchar_t));
  char* const result = new char[SafeInteger::Add(n, 1)];
  char* last = result + n;
  try {
    IConvFromWide(begin, end, charset, result, last);
  } catch (...) {
    delete[] result;
    throw;
  }
  *last = 0;
  return result;
}

char* NewCharsetFromWide(const wchar_t* str, const char* charset) {
  return NewCharsetFromWide(str, str + std::wcslen(str), charset);
}

namespace {

// The first line is taken from a single read of at most this many bytes.
constexpr uint32_t kFirstLineRead = 255;

}  // namespace

WideString ReadFirstLine(const WideString& path) {
  BinaryFile file;
  if (file.Open(path, ModeRead) == -1) {
    return WideString();
  }
  char line[kFirstLineRead + 1];
  const int32_t got = file.Read(line, kFirstLineRead);
  if (got <= 0) {
    return WideString();
  }
  line[got] = '\0';
  if (char* feed = std::strchr(line, '\n')) {
    *feed = '\0';
  }
  if (char* carriageReturn = std::strchr(line, '\r')) {
    *carriageReturn = '\0';
  }
  WideString text(static_cast<const char*>(line));
  return IsAbsolutePath(text) ? text : WideString();
}

}  // namespace qv::kep::osdep
