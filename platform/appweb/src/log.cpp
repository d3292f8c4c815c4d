// The error log: time-stamped lines, control characters escaped, one write per line.
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core.h"
#include "host.h"
#include "log_sink.h"

namespace appweb {
namespace {

// Formats a message into one string, then writes it as a single UTC-stamped line to the current
// sink. mprLog compares its level with the atomic threshold before it formats anything, while
// mprError has no such test. The mutex covers the sink descriptor and its ownership flag, so a
// sink change cannot fall in the middle of a line.
std::atomic<int> level{1};
std::mutex sinkMutex;
int sinkFd = 2;
bool sinkOwned = false;

}  // namespace

bool formatText(std::string* out, const char* fmt, va_list args) {
  if (!fmt)
    return false;
  // vsnprintf uses up the va_list it is given, so the first pass works on a copy and args stays
  // fresh for a second one.
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0)
    return false;
  if (static_cast<size_t>(n) < sizeof small) {
    out->assign(small, static_cast<size_t>(n));
    return true;
  }
  // One extra byte holds the terminator: a 300-character result needs 301 bytes here and is cut
  // back to 300 below. A length of 256 already takes this path.
  out->assign(static_cast<size_t>(n) + 1, '\0');
  if (vsnprintf(&(*out)[0], out->size(), fmt, args) != n)
    return false;
  out->resize(static_cast<size_t>(n));
  return true;
}

void writeLogLine(const char* tag, const std::string& text) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts;
  gmtime_r(&now.tv_sec, &parts);
  char stamp[64];
  size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
  snprintf(stamp + n, sizeof stamp - n, ".%03ldZ", now.tv_nsec / 1000000);

  std::string line(stamp);
  line += ' ';
  line += tag;
  line += ": ";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    // The backslash is escaped too, so a real newline, written as \x0a, differs from those four
    // characters in a message, which come out as \x5cx0a.
    if (c < 0x20 || c == 0x7f || c == '\\') {
      line += '\\';
      line += 'x';
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  std::lock_guard<std::mutex> guard(sinkMutex);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = write(sinkFd, line.data() + done, line.size() - done);
    if (w <= 0)
      break;
    done += static_cast<size_t>(w);
  }
}

void setLogSink(int fd, bool owned) {
  std::lock_guard<std::mutex> guard(sinkMutex);
  // Setting the same descriptor again must not close it, since it stays in use.
  if (sinkOwned && sinkFd != fd)
    close(sinkFd);
  sinkFd = fd;
  sinkOwned = owned;
}

namespace host {

void setLogLevel(int value) {
  level = value;
}
int logLevel() {
  return level;
}

}  // namespace host
}  // namespace appweb

extern "C" {

APPWEB_API void mprLog(int lvl, cchar* fmt, ...) {
  if (lvl > appweb::level)
    return;
  std::string text;
  va_list args;
  va_start(args, fmt);
  bool ok = appweb::formatText(&text, fmt, args);
  va_end(args);
  if (!ok)
    text = "(bad log format)";
  char tag[16];
  snprintf(tag, sizeof tag, "%d", lvl);
  appweb::writeLogLine(tag, text);
}

APPWEB_API void mprError(cchar* fmt, ...) {
  std::string text;
  va_list args;
  va_start(args, fmt);
  bool ok = appweb::formatText(&text, fmt, args);
  va_end(args);
  if (!ok)
    text = "(bad log format)";
  appweb::writeLogLine("error", text);
}

}  // extern "C"
