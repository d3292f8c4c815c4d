// Line-and-field reading shared by the group and verifier files.
#include "srp/text_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

int skipLine(FILE* stream) {
  for (;;) {
    int c = std::fgetc(stream);
    if (c == '\n') {
      return 0;
    }
    if (c == EOF) {
      return -1;
    }
  }
}

namespace {

// Reads one field: characters up to ':' or the end of the stream (consumed) or a line end
// (left on the stream), each handed to `keep`, which says whether it stored it. Returns how
// many it stored.
template <class Keep>
int readFieldCharacters(FILE* stream, Keep keep) {
  int stored = 0;
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF || c == ':') {
      break;
    }
    if (c == '\r' || c == '\n') {
      std::ungetc(c, stream);
      break;
    }
    if (keep(static_cast<char>(c), stored)) {
      ++stored;
    }
  }
  return stored;
}

}  // namespace

int readField(FILE* stream, char* buffer, int size) {
  const int stored = readFieldCharacters(stream, [&](char character, int count) {
    if (count >= size - 1) {
      return false;
    }
    buffer[count] = character;
    return true;
  });
  if (size > 0) {
    buffer[stored] = '\0';
  }
  return stored;
}

int readFieldInto(FILE* stream, CountedString* string) {
  countedStringSetLength(string, 0);
  return readFieldCharacters(
      stream, [&](char character, int) { return countedStringAppend(string, &character, 1) > 0; });
}

int readTextField(FILE* stream, char* buffer, int size) {
  bool holdsNul = false;
  const int stored = readFieldCharacters(stream, [&](char character, int count) {
    holdsNul = holdsNul || character == '\0';
    if (count >= size - 1) {
      return false;
    }
    buffer[count] = character;
    return true;
  });
  if (size > 0) {
    buffer[stored] = '\0';
  }
  return holdsNul ? -1 : stored;
}

int indexFieldValue(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) {
    return 0;
  }
  return static_cast<int>(value);
}
