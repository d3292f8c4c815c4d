// SRP verifier file: the engine's password store, its readers, writers and the system lookup.
#include "srp/verifier.h"

#include <fcntl.h>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "srp/bignum.h"
#include "srp/radix64.h"
#include "srp/random.h"
#include "srp/sha1.h"
#include "srp/text_file.h"

namespace {

VerifierFileReader* systemVerifierReader = nullptr;
const char* systemVerifierPath = kSystemVerifierFile;
// A copy of the path a test named, or null.
char* systemVerifierPathCopy = nullptr;
SystemUser joinedUser;

void pointEntryAtBuffers(VerifierFileReader* reader) {
  reader->entry.name = reader->name;
  reader->entry.verifierBytes = reinterpret_cast<unsigned char*>(reader->verifier->data);
  reader->entry.saltBytes = reader->salt;
}

// Reads fields 2 to 4 of a line into the reader, storing the lengths and the index in the entry
// as they are parsed. 0 when the verifier and the salt decode to at least one byte and the
// index is above 0, else -1.
int readVerifierValues(VerifierFileReader* reader, CountedString* field) {
  if (readFieldInto(reader->stream, field) <= 0) {
    return -1;
  }
  reader->entry.verifierLength = countedStringFromRadix64(reader->verifier, field->data);
  if (reader->entry.verifierLength <= 0) {
    return -1;
  }
  // The salt buffer holds everything the field's 43 digits can decode to.
  char saltText[kSaltFieldSize];
  if (readField(reader->stream, saltText, sizeof saltText) <= 0) {
    return -1;
  }
  // The salt is hashed as bytes: a leading zero byte its digits stand for is part of it.
  reader->entry.saltLength = radix64ToFieldBytes(reader->salt, saltText);
  if (reader->entry.saltLength <= 0) {
    return -1;
  }
  char indexText[kIndexFieldSize];
  if (readField(reader->stream, indexText, sizeof indexText) <= 0) {
    return -1;
  }
  reader->entry.index = indexFieldValue(indexText);
  return reader->entry.index > 0 ? 0 : -1;
}

// Fills the system lookups' joined record. Null when the user's group is not found.
SystemUser* joinWithGroup(const VerifierEntry* user) {
  if (user == nullptr) {
    return nullptr;
  }
  const GroupFileEntry* group = findSystemGroupEntry(user->index);
  if (group == nullptr) {
    return nullptr;
  }
  joinedUser.user = *user;
  joinedUser.group = *group;
  return &joinedUser;
}

// The entry for name and password with a salt of at most maxSaltLength bytes (see
// makeVerifierEntry).
VerifierEntry* buildEntry(VerifierFileReader* builder, const char* name, const char* password,
                          int saltLength, const unsigned char* salt, const GroupFileEntry* group,
                          int maxSaltLength) {
  if (salt != nullptr && (saltLength < 0 || saltLength > maxSaltLength)) {
    return nullptr;
  }
  std::strncpy(builder->name, name, kVerifierNameSize - 1);
  builder->name[kVerifierNameSize - 1] = '\0';
  builder->entry.name = builder->name;
  builder->entry.index = group->index;

  if (salt != nullptr) {
    std::memcpy(builder->salt, salt, static_cast<size_t>(saltLength));
    builder->entry.saltLength = saltLength;
  } else {
    unsigned char zero[kNewSaltLength] = {};
    do {
      std::memset(builder->salt, 0, kNewSaltLength);
      randomBytes(builder->salt, kNewSaltLength);
    } while (std::memcmp(builder->salt, zero, kNewSaltLength) == 0);
    // A leading zero byte would not survive the radix-64 text.
    if (builder->salt[0] == 0) {
      builder->salt[0] = 0xFF;
    }
    builder->entry.saltLength = kNewSaltLength;
  }
  builder->entry.saltBytes = builder->salt;

  CryptoPP::Integer* n = bigFromBytes(group->modulusBytes, group->modulusLength);
  CryptoPP::Integer* g = bigFromBytes(group->generatorBytes, group->generatorLength);

  unsigned char inner[kSha1DigestSize];
  unsigned char digest[kSha1DigestSize];
  Sha1Context context;
  sha1Init(&context);
  sha1Update(&context, reinterpret_cast<const unsigned char*>(name),
             static_cast<uint32_t>(std::strlen(name)));
  sha1Update(&context, reinterpret_cast<const unsigned char*>(":"), 1);
  sha1Update(&context, reinterpret_cast<const unsigned char*>(password),
             static_cast<uint32_t>(std::strlen(password)));
  sha1Final(inner, &context);
  sha1Init(&context);
  sha1Update(&context, builder->salt, static_cast<uint32_t>(builder->entry.saltLength));
  sha1Update(&context, inner, sizeof inner);
  sha1Final(digest, &context);
  CryptoPP::Integer* x = bigFromBytes(digest, sizeof digest);
  CryptoPP::Integer* v = bigFromWord(0);
  explicit_bzero(inner, sizeof inner);
  explicit_bzero(digest, sizeof digest);
  explicit_bzero(&context, sizeof context);

  VerifierEntry* entry = nullptr;
  if (n != nullptr && g != nullptr && x != nullptr && v != nullptr && bigModExp(v, g, x, n) == 0 &&
      bigToCountedString(v, builder->verifier) == 0) {
    builder->entry.verifierLength = builder->verifier->length;
    builder->entry.verifierBytes = reinterpret_cast<unsigned char*>(builder->verifier->data);
    entry = &builder->entry;
  }
  for (CryptoPP::Integer* number : {n, g, x, v}) {
    if (number != nullptr) {
      bigClearFree(number);
    }
  }
  return entry;
}

// Creates "<path>.sav" for writing without following or reusing an existing file or link:
// exclusive creation, and after a failure one more try once the name is unlinked.
FILE* createSaveFile(const char* savePath) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(savePath, flags, 0600);
  if (fd < 0) {
    unlink(savePath);
    fd = open(savePath, flags, 0600);
    if (fd < 0) {
      return nullptr;
    }
  }
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    close(fd);
    unlink(savePath);
  }
  return stream;
}

// Rewrites the verifier file at path: with a non-null name, drops that user's lines; else
// replaces the first line of entry's user by entry, or appends entry.
int rewriteVerifierFile(const char* path, const VerifierEntry* entry, const char* deleteName) {
  if (path == nullptr) {
    path = systemVerifierPath;
  }
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    return -1;
  }
  struct stat status;
  if (fstat(fileno(in), &status) != 0) {
    std::fclose(in);
    return -1;
  }
  const size_t nameSize = std::strlen(path) + sizeof ".bak";
  char* backupPath = static_cast<char*>(std::malloc(nameSize));
  char* savePath = static_cast<char*>(std::malloc(nameSize));
  if (backupPath == nullptr || savePath == nullptr) {
    std::free(backupPath);
    std::free(savePath);
    std::fclose(in);
    return -1;
  }
  std::snprintf(backupPath, nameSize, "%s.bak", path);
  std::snprintf(savePath, nameSize, "%s.sav", path);

  FILE* out = createSaveFile(savePath);
  if (out == nullptr) {
    std::fclose(in);
    std::free(backupPath);
    std::free(savePath);
    return -1;
  }
  fchmod(fileno(out), status.st_mode & 0777);

  int failed = 0;
  VerifierFileReader* reader = openVerifierFileStream(in);
  if (reader == nullptr) {
    failed = 1;
  } else {
    int replaced = 0;
    while (VerifierEntry* current = nextVerifierEntry(reader)) {
      const VerifierEntry* line = current;
      if (deleteName != nullptr) {
        if (std::strcmp(current->name, deleteName) == 0) {
          continue;
        }
      } else if (entry != nullptr && !replaced && std::strcmp(current->name, entry->name) == 0) {
        line = entry;
        replaced = 1;
      }
      if (writeVerifierEntry(line, out) != 0) {
        failed = 1;
      }
    }
    if (deleteName == nullptr && entry != nullptr && !replaced &&
        writeVerifierEntry(entry, out) != 0) {
      failed = 1;
    }
    closeVerifierFile(reader);
  }
  // A copy that stopped short of the end of the old file (a read error) would lose its
  // remaining users.
  if (std::ferror(in) || !std::feof(in)) {
    failed = 1;
  }
  std::fclose(in);
  // Later lookups must read the new file. Forgotten only now, once the copy is written, so
  // that an entry taken from the system reader stays valid while it is copied.
  closeSystemVerifierFile();
  // The file is replaced only by a ".sav" file that was written, flushed and closed whole.
  if (std::ferror(out) || std::fflush(out) != 0) {
    failed = 1;
  }
  if (std::fclose(out) != 0) {
    failed = 1;
  }
  int result = -1;
  if (!failed) {
    unlink(backupPath);
    link(path, backupPath);
    unlink(path);
    // Keep the ".sav" file when it cannot take the file's place: it then holds the only
    // copy of the new content.
    if (link(savePath, path) == 0) {
      unlink(savePath);
      result = 0;
    }
  } else {
    unlink(savePath);
  }
  std::free(backupPath);
  std::free(savePath);
  return result;
}

// A reader on stream (null for a builder) that does not close it; null when memory runs out.
VerifierFileReader* newReader(FILE* stream) {
  auto* reader = static_cast<VerifierFileReader*>(std::calloc(1, sizeof(VerifierFileReader)));
  CountedString* verifier = newCountedString();
  if (reader == nullptr || verifier == nullptr) {
    std::free(reader);
    releaseCountedString(verifier);
    return nullptr;
  }
  reader->stream = stream;
  reader->closeOnRelease = 0;
  reader->verifier = verifier;
  pointEntryAtBuffers(reader);
  return reader;
}

int systemLookupInit(SrpServerLookup*) {
  return 0;
}

int systemLookupFinish(SrpServerLookup*) {
  return 0;
}

const SrpLookupMethod systemLookupMethod = {"SRP/VEZ system lookup", systemLookupInit,
                                            systemLookupFinish, systemLookup, nullptr};

SrpServerLookup systemLookupObject = {&systemLookupMethod, nullptr};

}  // namespace

// Readers.

VerifierFileReader* openVerifierFileStream(FILE* stream) {
  // Without a stream: the system file, opened here and closed with the reader.
  return stream != nullptr ? newReader(stream) : openVerifierFile(nullptr);
}

VerifierFileReader* openVerifierFile(const char* path) {
  return openTextFileReader(path != nullptr ? path : systemVerifierPath, openVerifierFileStream);
}

void closeVerifierFile(VerifierFileReader* reader) {
  if (reader == nullptr) {
    return;
  }
  closeTextFileStream(reader);
  clearReleaseCountedString(reader->verifier);
  explicit_bzero(reader, sizeof *reader);
  std::free(reader);
}

void rewindVerifierFile(VerifierFileReader* reader) {
  rewindTextFileReader(reader);
}

VerifierEntry* nextVerifierEntry(VerifierFileReader* reader) {
  const bool found = scanLines(reader->stream, false, [&](CountedString* field) {
    if (readTextField(reader->stream, reader->name, kVerifierNameSize) > 0 &&
        readVerifierValues(reader, field) == 0) {
      pointEntryAtBuffers(reader);
      return LineScan::kTaken;
    }
    return LineScan::kSkipped;
  });
  return found ? &reader->entry : nullptr;
}

VerifierEntry* findVerifierEntry(VerifierFileReader* reader, const char* name) {
  const bool found = scanLines(reader->stream, true, [&](CountedString* field) {
    char lineName[kVerifierNameSize];
    const int nameLength = readTextField(reader->stream, lineName, sizeof lineName);
    if (nameLength == 0) {
      return LineScan::kStop;  // an empty line or the end of the file ends the search
    }
    // A name holding a NUL byte is malformed: it is never the line of a shorter name.
    if (nameLength > 0 && std::strcmp(lineName, name) == 0 &&
        readVerifierValues(reader, field) == 0) {
      std::memcpy(reader->name, lineName, sizeof lineName);
      pointEntryAtBuffers(reader);
      return LineScan::kTaken;
    }
    return LineScan::kSkipped;
  });
  return found ? &reader->entry : nullptr;
}

int writeVerifierEntry(const VerifierEntry* entry, FILE* stream) {
  CountedString* text = newCountedString();
  if (text == nullptr) {
    return -1;
  }
  int result = -1;
  const char* verifier = radix64IntoCountedString(text, entry->verifierBytes,
                                                  static_cast<uint32_t>(entry->verifierLength));
  if (verifier != nullptr && std::fprintf(stream, "%s:%s:", entry->name, verifier) >= 0) {
    // With its zero bytes, so that the salt reads back as the bytes it was.
    const char* salt = radix64FieldIntoCountedString(text, entry->saltBytes,
                                                     static_cast<uint32_t>(entry->saltLength));
    if (salt != nullptr && std::fprintf(stream, "%s:%d\n", salt, entry->index) >= 0) {
      result = 0;
    }
  }
  clearReleaseCountedString(text);
  return result;
}

// The system reader.

int openSystemVerifierFile() {
  if (systemVerifierReader == nullptr) {
    systemVerifierReader = openVerifierFile(systemVerifierPath);
  }
  return systemVerifierReader != nullptr ? 0 : -1;
}

void closeSystemVerifierFile() {
  closeVerifierFile(systemVerifierReader);
  systemVerifierReader = nullptr;
}

void rewindSystemVerifierFile() {
  if (openSystemVerifierFile() == 0) {
    rewindVerifierFile(systemVerifierReader);
  }
}

SystemUser* findSystemUser(const char* name) {
  if (openSystemVerifierFile() != 0) {
    return nullptr;
  }
  return joinWithGroup(findVerifierEntry(systemVerifierReader, name));
}

SystemUser* nextSystemUser() {
  if (openSystemVerifierFile() != 0) {
    return nullptr;
  }
  return joinWithGroup(nextVerifierEntry(systemVerifierReader));
}

void setSystemVerifierFilePath(const char* path) {
  closeSystemVerifierFile();
  char* copy = path != nullptr ? strdup(path) : nullptr;
  std::free(systemVerifierPathCopy);
  systemVerifierPathCopy = copy;
  systemVerifierPath = copy != nullptr ? copy : kSystemVerifierFile;
}

const char* systemVerifierFilePath() {
  return systemVerifierPath;
}

// New entries and password checks.

VerifierFileReader* newVerifierEntryBuilder() {
  return newReader(nullptr);
}

VerifierEntry* makeVerifierEntry(VerifierFileReader* builder, const char* name,
                                 const char* password, int saltLength, const unsigned char* salt,
                                 const GroupFileEntry* group) {
  // The radix-64 text loses a leading zero byte (and an empty salt is no salt): the stored
  // entry would never match its password.
  if (salt != nullptr && (saltLength == 0 || (saltLength > 0 && salt[0] == 0))) {
    return nullptr;
  }
  return buildEntry(builder, name, password, saltLength, salt, group, kMaxSaltLength);
}

int checkVerifierPassword(const char* name, const char* password) {
  const SystemUser* user = findSystemUser(name);
  if (user == nullptr) {
    return -1;
  }
  VerifierFileReader* builder = newVerifierEntryBuilder();
  if (builder == nullptr) {
    return -1;
  }
  // A stored salt may be as long as the reader's salt buffer.
  const VerifierEntry* made = buildEntry(builder, name, password, user->user.saltLength,
                                         user->user.saltBytes, &user->group, kSaltBufferSize);
  int result = made != nullptr && made->verifierLength == user->user.verifierLength &&
                       std::memcmp(made->verifierBytes, user->user.verifierBytes,
                                   static_cast<size_t>(made->verifierLength)) == 0
                   ? 1
                   : 0;
  closeVerifierFile(builder);
  return result;
}

// Rewriting.

int putVerifierEntry(const char* path, const VerifierEntry* entry) {
  return rewriteVerifierFile(path, entry, nullptr);
}

int deleteVerifierUser(const char* path, const char* name) {
  if (name == nullptr) {
    return -1;
  }
  return rewriteVerifierFile(path, nullptr, name);
}

// The system lookup.

int systemLookup(SrpServerLookup*, SrpSession* session, const CountedString* username) {
  const SystemUser* user = findSystemUser(username->data);
  if (user == nullptr) {
    return -1;
  }
  if (setSrpParams(session, user->group.modulusBytes, user->group.modulusLength,
                   user->group.generatorBytes, user->group.generatorLength, user->user.saltBytes,
                   user->user.saltLength) != 0) {
    return -1;
  }
  return setSrpVerifier(session, user->user.verifierBytes, user->user.verifierLength) != 0 ? -1 : 0;
}

SrpServerLookup* systemServerLookup() {
  return &systemLookupObject;
}

int setSrpUsernameSystem(SrpSession* session, const char* name) {
  setSrpServerLookup(session, systemServerLookup());
  return setSrpUsername(session, name);
}
