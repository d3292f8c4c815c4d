// Reading a password for the qvauth command without showing or keeping it.
#include "password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "credentials.h"

namespace qvauth {

namespace {

// Appends one byte. When the buffer is full the bytes move to a larger one and the old one is
// wiped before it is freed, so that no copy of the password stays behind in freed memory.
void AppendSecret(std::string& line, char c) {
  if (line.size() == line.capacity()) {
    std::string larger;
    larger.reserve(2 * line.capacity() + 1);
    larger.assign(line);
    WipeString(line);
    line.swap(larger);
  }
  line.push_back(c);
}

// Reads bytes up to a line break or the end; false (and the line wiped) when nothing at all
// could be read or reading failed.
bool ReadLine(int fd, std::string& line) {
  WipeString(line);
  bool any = false;
  char c = 0;
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      ok = any && got == 0;
      break;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    AppendSecret(line, c);
  }
  if (!ok) {
    WipeString(line);
    return false;
  }
  if (!line.empty() && line.back() == '\r') {
    line.back() = '\0';
    line.pop_back();
  }
  return true;
}

// Reads a line from the terminal with echo off, restoring its settings afterwards.
bool ReadHidden(int tty, const std::string& prompt, std::string& line) {
  if (::write(tty, prompt.data(), prompt.size()) < 0) {
    return false;
  }
  termios saved;
  if (::tcgetattr(tty, &saved) != 0) {
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
    return false;
  }
  bool ok = ReadLine(tty, line);
  ::tcsetattr(tty, TCSAFLUSH, &saved);
  return ok;
}

}  // namespace

bool ReadPasswordFromStdin(std::string& password) {
  return ReadLine(STDIN_FILENO, password);
}

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password,
                              std::string& error) {
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    error = "no terminal to read the password from (use --password-stdin)";
    return false;
  }
  std::string again;
  bool ok = ReadHidden(tty, prompt, password) && ReadHidden(tty, "Retype password: ", again);
  ::close(tty);
  if (!ok) {
    error = "cannot read the password from the terminal";
  } else if (password != again) {
    error = "the two passwords differ";
    ok = false;
  }
  WipeString(again);
  if (!ok) {
    WipeString(password);
  }
  return ok;
}

}  // namespace qvauth
