// Line-and-field reading shared by the group and verifier files: colon fields, line skips, and
// the open, close, rewind and line-scanning steps of their readers.
#pragma once

#include <cstdio>

#include "srp/cstr.h"

// Colon-field readers. A field ends at ":" (consumed), at a carriage return or line feed (left
// on the stream) or at the end of the file.

/// Reads the rest of the line: 0 after consuming a line feed, -1 at the end of the file.
int skipLine(FILE* stream);
/// Reads one field, keeping at most size - 1 characters (the rest is dropped) and a
/// terminator. Returns the number of characters kept.
int readField(FILE* stream, char* buffer, int size);
/// Reads one whole field into `string`. Returns the number of characters stored.
int readFieldInto(FILE* stream, CountedString* string);
/// As readField, but -1 when the field holds a NUL byte, kept or dropped: such a field is
/// malformed, since as text it would read as another, shorter one. The field is consumed.
int readTextField(FILE* stream, char* buffer, int size);
/// The value of a decimal index field as atoi reads it (leading blanks, a sign, the digits up
/// to the first other character), or 0 when that value does not fit in 32 bits: such a field
/// is malformed rather than cut down into another index.
int indexFieldValue(const char* text);

// Reader steps. A reader is a struct with a `FILE *stream` and an `unsigned char
// closeOnRelease` that says whether the reader closes the stream on release.

/// Opens `path` for reading and builds a reader on the stream with `onStream` (a reader that
/// does not close it); the reader then closes the stream on release. Null, with nothing left
/// open, when the file cannot be opened or `onStream` gives null.
template <class Reader>
Reader* openTextFileReader(const char* path, Reader* (*onStream)(FILE*)) {
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) {
    return nullptr;
  }
  Reader* reader = onStream(stream);
  if (reader == nullptr) {
    std::fclose(stream);
    return nullptr;
  }
  reader->closeOnRelease = 1;
  return reader;
}

/// Closes the reader's stream when the reader owns it.
template <class Reader>
void closeTextFileStream(Reader* reader) {
  if (reader->closeOnRelease && reader->stream != nullptr) {
    std::fclose(reader->stream);
  }
}

/// Rewinds the reader's stream.
template <class Reader>
void rewindTextFileReader(Reader* reader) {
  std::rewind(reader->stream);
}

/// What a line parser makes of the line whose first fields it has read.
enum class LineScan {
  kTaken,    ///< the line is the one looked for
  kSkipped,  ///< the line is passed over
  kStop,     ///< the scan ends here
};

/// Hands line after line of `stream` (from its start when `fromStart`) to `parse(field)`, with
/// `field` a scratch string for long fields that is wiped afterwards. The rest of a taken line
/// is skipped and the result is true; kStop, the end of the file, or no memory for the scratch
/// string give false.
template <class Parse>
bool scanLines(FILE* stream, bool fromStart, Parse parse) {
  CountedString* field = newCountedString();
  if (field == nullptr) {
    return false;
  }
  if (fromStart) {
    std::rewind(stream);
  }
  bool taken = false;
  for (;;) {
    const LineScan scan = parse(field);
    if (scan == LineScan::kTaken) {
      skipLine(stream);
      taken = true;
      break;
    }
    if (scan == LineScan::kStop || skipLine(stream) < 0) {
      break;
    }
  }
  clearReleaseCountedString(field);
  return taken;
}
