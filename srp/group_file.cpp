// SRP groups: the group configuration file, its readers and the system reader.
#include "srp/groups.h"

#include <cstdlib>
#include <cstring>

#include "srp/radix64.h"
#include "srp/text_file.h"

namespace {

// Size of the buffer the index field is read into: at most 15 digits.
constexpr int kGroupIndexFieldSize = 16;

GroupFileReader* systemGroupReader = nullptr;
const char* systemGroupPath = kSystemGroupFile;
// A copy of the path a test named, or null.
char* systemGroupPathCopy = nullptr;

// Reads fields 2 and 3 of a line and decodes them into the reader's strings, storing the
// lengths in the entry as they are parsed. 0 when both decode to at least one byte, else -1.
int readGroupValues(GroupFileReader* reader, CountedString* field) {
  if (readFieldInto(reader->stream, field) <= 0) {
    return -1;
  }
  reader->entry.modulusLength = countedStringFromRadix64(reader->modulus, field->data);
  if (reader->entry.modulusLength <= 0) {
    return -1;
  }
  if (readFieldInto(reader->stream, field) <= 0) {
    return -1;
  }
  reader->entry.generatorLength = countedStringFromRadix64(reader->generator, field->data);
  if (reader->entry.generatorLength <= 0) {
    return -1;
  }
  return 0;
}

void pointEntryAtStrings(GroupFileReader* reader) {
  reader->entry.modulusBytes = reinterpret_cast<unsigned char*>(reader->modulus->data);
  reader->entry.generatorBytes = reinterpret_cast<unsigned char*>(reader->generator->data);
}

}  // namespace

// Group configuration files.

GroupFileReader* openGroupFileStream(FILE* stream) {
  if (stream == nullptr) {
    // The system file, opened here and closed with the reader.
    return openGroupFile(nullptr);
  }
  auto* reader = static_cast<GroupFileReader*>(std::malloc(sizeof(GroupFileReader)));
  CountedString* modulus = newCountedString();
  CountedString* generator = newCountedString();
  if (reader == nullptr || modulus == nullptr || generator == nullptr) {
    std::free(reader);
    releaseCountedString(modulus);
    releaseCountedString(generator);
    return nullptr;
  }
  reader->stream = stream;
  reader->closeOnRelease = 0;
  reader->modulus = modulus;
  reader->generator = generator;
  clearGroupFileEntry(reader);
  return reader;
}

GroupFileReader* openGroupFile(const char* path) {
  return openTextFileReader(path != nullptr ? path : systemGroupPath, openGroupFileStream);
}

void closeGroupFile(GroupFileReader* reader) {
  if (reader == nullptr) {
    return;
  }
  closeTextFileStream(reader);
  clearReleaseCountedString(reader->modulus);
  clearReleaseCountedString(reader->generator);
  std::free(reader);
}

void rewindGroupFile(GroupFileReader* reader) {
  rewindTextFileReader(reader);
}

GroupFileEntry* nextGroupFileEntry(GroupFileReader* reader) {
  const bool found = scanLines(reader->stream, false, [&](CountedString* field) {
    char indexText[kGroupIndexFieldSize];
    if (readField(reader->stream, indexText, sizeof indexText) > 0) {
      reader->entry.index = indexFieldValue(indexText);
      if (reader->entry.index > 0 && readGroupValues(reader, field) == 0) {
        pointEntryAtStrings(reader);
        return LineScan::kTaken;
      }
    }
    return LineScan::kSkipped;
  });
  return found ? &reader->entry : nullptr;
}

GroupFileEntry* findGroupFileEntry(GroupFileReader* reader, int index) {
  const bool found = scanLines(reader->stream, true, [&](CountedString* field) {
    char indexText[kGroupIndexFieldSize];
    if (readField(reader->stream, indexText, sizeof indexText) == 0) {
      return LineScan::kStop;  // an empty line or the end of the file ends the search
    }
    // Only a line of a well-formed index is the line of that index.
    const int lineIndex = indexFieldValue(indexText);
    if (lineIndex > 0 && lineIndex == index && readGroupValues(reader, field) == 0) {
      reader->entry.index = index;
      pointEntryAtStrings(reader);
      return LineScan::kTaken;
    }
    return LineScan::kSkipped;
  });
  return found ? &reader->entry : nullptr;
}

GroupFileEntry* lastGroupFileEntry(GroupFileReader* reader) {
  // A malformed line after the last good one can overwrite parts of the entry, so count the
  // good lines, then read again up to the last of them.
  rewindGroupFile(reader);
  int count = 0;
  while (nextGroupFileEntry(reader) != nullptr) {
    ++count;
  }
  if (count == 0) {
    return nullptr;
  }
  rewindGroupFile(reader);
  GroupFileEntry* last = nullptr;
  for (int i = 0; i < count; ++i) {
    last = nextGroupFileEntry(reader);
  }
  return last;
}

GroupFileEntry* clearGroupFileEntry(GroupFileReader* reader) {
  reader->entry.index = 0;
  reader->entry.modulusLength = 0;
  reader->entry.generatorLength = 0;
  pointEntryAtStrings(reader);
  return &reader->entry;
}

int writeGroupFileEntry(const GroupFileEntry* entry, FILE* stream) {
  CountedString* text = newCountedString();
  if (text == nullptr) {
    return -1;
  }
  int result = -1;
  const char* modulus = radix64IntoCountedString(text, entry->modulusBytes, entry->modulusLength);
  if (modulus != nullptr && std::fprintf(stream, "%d:%s:", entry->index, modulus) >= 0) {
    const char* generator =
        radix64IntoCountedString(text, entry->generatorBytes, entry->generatorLength);
    if (generator != nullptr && std::fprintf(stream, "%s\n", generator) >= 0) {
      result = 0;
    }
  }
  clearReleaseCountedString(text);
  return result;
}

int compareGroupFileEntries(const GroupFileEntry* a, const GroupFileEntry* b) {
  if (a->modulusLength != b->modulusLength) {
    return a->modulusLength - b->modulusLength;
  }
  if (a->generatorLength != b->generatorLength) {
    return a->generatorLength - b->generatorLength;
  }
  int difference =
      std::memcmp(a->modulusBytes, b->modulusBytes, static_cast<size_t>(a->modulusLength));
  if (difference != 0) {
    return difference;
  }
  return std::memcmp(a->generatorBytes, b->generatorBytes, static_cast<size_t>(a->generatorLength));
}

// The system reader.

int openSystemGroupFile() {
  if (systemGroupReader == nullptr) {
    systemGroupReader = openGroupFile(systemGroupPath);
  }
  return systemGroupReader != nullptr ? 0 : -1;
}

void closeSystemGroupFile() {
  closeGroupFile(systemGroupReader);
  systemGroupReader = nullptr;
}

void rewindSystemGroupFile() {
  if (openSystemGroupFile() == 0) {
    rewindGroupFile(systemGroupReader);
  }
}

GroupFileEntry* nextSystemGroupEntry() {
  return openSystemGroupFile() == 0 ? nextGroupFileEntry(systemGroupReader) : nullptr;
}

GroupFileEntry* findSystemGroupEntry(int index) {
  return openSystemGroupFile() == 0 ? findGroupFileEntry(systemGroupReader, index) : nullptr;
}

void setSystemGroupFilePath(const char* path) {
  closeSystemGroupFile();
  char* copy = path != nullptr ? strdup(path) : nullptr;
  std::free(systemGroupPathCopy);
  systemGroupPathCopy = copy;
  systemGroupPath = copy != nullptr ? copy : kSystemGroupFile;
}

const char* systemGroupFilePath() {
  return systemGroupPath;
}
