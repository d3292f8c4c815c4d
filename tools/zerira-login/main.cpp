// zerira-login: logs a user in on a server running the module, over SRP-6a, and prints the
// user's XML description and the session cookie.
//
//   zerira-login [--password-stdin] URL USER   "/login"; the password is read from the terminal
//                                              without echo, or one line from standard input
//   zerira-login --openkey URL                 "/openkey": an anonymous session key
#include <cryptopp/misc.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "curl_transport.h"
#include "login_client.h"

namespace {

constexpr char kProgram[] = "zerira-login";

int usage() {
  std::cerr << "usage: " << kProgram << " [--password-stdin] URL USER\n"
            << "       " << kProgram << " --openkey URL\n";
  return 2;
}

void stripLineEnd(std::string* line) {
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) {
    line->pop_back();
  }
}

// One line from standard input.
bool readPasswordFromStdin(std::string* password) {
  if (!std::getline(std::cin, *password) && password->empty()) {
    return false;
  }
  stripLineEnd(password);
  return true;
}

// Prompts on the terminal and reads one line with echo off; the echo is restored afterwards.
bool readPasswordFromTerminal(std::string* password, std::string* error) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    *error = "no terminal to read the password from (use --password-stdin)";
    return false;
  }
  termios saved{};
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const char prompt[] = "Password: ";
  ssize_t written = write(tty, prompt, sizeof prompt - 1);
  (void)written;
  password->clear();
  char c;
  bool ok = false;
  ssize_t got;
  while ((got = read(tty, &c, 1)) == 1 || (got < 0 && errno == EINTR)) {
    if (got < 0) {
      continue;
    }
    if (c == '\n') {
      ok = true;
      break;
    }
    password->push_back(c);
  }
  if (restore) {
    tcsetattr(tty, TCSAFLUSH, &saved);
  }
  close(tty);
  if (!ok && password->empty()) {
    *error = "no password given";
    return false;
  }
  stripLineEnd(password);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool openKey = false;
  bool passwordFromStdin = false;
  std::string positional[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--openkey") {
      openKey = true;
    } else if (arg == "--password-stdin") {
      passwordFromStdin = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << kProgram << ": unknown option " << arg << "\n";
      return usage();
    } else if (count < 2) {
      positional[count++] = arg;
    } else {
      return usage();
    }
  }
  if (count != (openKey ? 1 : 2) || (openKey && passwordFromStdin)) {
    return usage();
  }

  std::string password;
  password.reserve(1024);  // so that reading a password of usual length leaves no stray copy
  std::string error;
  if (!openKey) {
    bool read = passwordFromStdin ? readPasswordFromStdin(&password)
                                  : readPasswordFromTerminal(&password, &error);
    if (!read) {
      std::cerr << kProgram << ": " << (error.empty() ? "no password on standard input" : error)
                << "\n";
      return 1;
    }
  }

  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::cerr << kProgram << ": libcurl could not be initialised\n";
    return 1;
  }
  int status = 0;
  {
    zerira_login::CurlTransport transport(positional[0]);
    zerira_login::LoginResult result;
    if (zerira_login::runLogin(transport, positional[1], password, openKey, &result, &error)) {
      if (!result.userXml.empty()) {
        std::cout << result.userXml;
        if (result.userXml.back() != '\n') {
          std::cout << "\n";
        }
      }
      std::cout << zerira_login::kSessionCookie << "=" << result.sessionCookie << "\n";
    } else {
      std::cerr << kProgram << ": " << error << "\n";
      status = 1;
    }
  }
  CryptoPP::SecureWipeBuffer(&password[0], password.capacity());
  curl_global_cleanup();
  return status;
}
