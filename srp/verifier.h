// SRP verifier file: the engine's password store, its readers, writers and the system lookup.
#pragma once

#include <cstdint>
#include <cstdio>

#include "srp/cstr.h"
#include "srp/groups.h"
#include "srp/session.h"
#include "srp/text_file.h"  // the field readers the verifier file is read with

/// The system's verifier file.
constexpr char kSystemVerifierFile[] = "/etc/tpasswd";

/// Size of a reader's name buffer: names keep at most 31 characters.
constexpr int kVerifierNameSize = 32;
/// Size of the buffer the salt field is read into: at most 43 radix-64 digits.
constexpr int kSaltFieldSize = 44;
/// Size of a reader's salt buffer: the most bytes 43 radix-64 digits decode to.
constexpr int kSaltBufferSize = ((kSaltFieldSize - 1) * 6 + 7) / 8;
/// Longest salt makeVerifierEntry takes: the longest whose text always fits the salt field.
constexpr int kMaxSaltLength = 32;
/// Length of the salts makeVerifierEntry draws itself.
constexpr int kNewSaltLength = 10;
/// Size of the buffer the group index field is read into: at most 15 digits.
constexpr int kIndexFieldSize = 16;

/// One line of a verifier file: "name:verifier:salt:index" (radix-64 verifier and salt).
struct VerifierEntry {
  char* name;  ///< NUL-terminated
  int verifierLength;
  unsigned char* verifierBytes;
  int saltLength;
  unsigned char* saltBytes;
  int index;  ///< the user's group in the group configuration file
};

/// Reader of a verifier file; also the scratch record of makeVerifierEntry (then without a
/// stream). The entry's pointers refer into the reader's own buffers and stay valid until the
/// next read or the reader's release.
struct VerifierFileReader {
  FILE* stream;
  unsigned char closeOnRelease;  ///< the reader closes the stream on release
  char name[kVerifierNameSize];
  CountedString* verifier;
  unsigned char salt[kSaltBufferSize];
  VerifierEntry entry;
};

/// A user's verifier line joined with its group's line; the pointers refer into the system
/// readers' buffers.
struct SystemUser {
  VerifierEntry user;
  GroupFileEntry group;
};

// Readers.

/// New reader on an open stream (not closed on release); null `stream` opens the system
/// verifier file, which the reader then closes. Null when the file cannot be opened or memory
/// runs out.
VerifierFileReader* openVerifierFileStream(FILE* stream);
/// New reader on the file at `path` (null: the system verifier file) that closes its stream on
/// release; null when the file cannot be opened or memory runs out.
VerifierFileReader* openVerifierFile(const char* path);
/// Closes the stream when the reader owns it, wipes the reader's buffers, frees it.
void closeVerifierFile(VerifierFileReader* reader);
/// Rewinds the reader's stream.
void rewindVerifierFile(VerifierFileReader* reader);
/// The entry of the next well-formed line (malformed lines are skipped), or null at the end.
/// A malformed line may leave its parsed lengths or index in the entry. A name holding a NUL
/// byte and an index beyond 32 bits make a line malformed; the salt keeps the zero bytes its
/// digits stand for (radix64ToFieldBytes).
VerifierEntry* nextVerifierEntry(VerifierFileReader* reader);
/// From the start of the file, the entry of the first well-formed line whose name is exactly
/// `name`, or null. A line with an empty first field (an empty line) ends the search.
VerifierEntry* findVerifierEntry(VerifierFileReader* reader, const char* name);
/// Writes the entry as one line "name:verifier:salt:index\n", the salt with the zero bytes it
/// begins with (radix64FieldIntoCountedString). Returns 0, or -1 when memory runs out or the
/// stream reports a write error.
int writeVerifierEntry(const VerifierEntry* entry, FILE* stream);

// The process-wide reader of the system verifier file and the joined user record. Unguarded:
// use them from one thread at a time.

/// 0 when the system reader exists or was just opened; -1 when the file cannot be opened (a
/// later call tries again).
int openSystemVerifierFile();
/// Closes and forgets the system reader.
void closeSystemVerifierFile();
/// Rewinds the system reader, opening it first.
void rewindSystemVerifierFile();
/// The user's line in the system verifier file joined with its group from the system group
/// file; null when either is missing. Valid until the next system lookup.
SystemUser* findSystemUser(const char* name);
/// The next well-formed line of the system verifier file joined with its group, or null.
SystemUser* nextSystemUser();
/// Names the file the system verifier reader (and a null path of the rewriting operations)
/// uses from now on (null: kSystemVerifierFile again) and forgets the open system reader. For
/// tests; the path is copied.
void setSystemVerifierFilePath(const char* path);
/// The file the system verifier reader opens.
const char* systemVerifierFilePath();

// New entries and password checks.

/// A reader record without a stream, for makeVerifierEntry; null when memory runs out. Release
/// it with closeVerifierFile.
VerifierFileReader* newVerifierEntryBuilder();
/// The builder's entry for `name` (at most 31 characters kept) and `password` in `group`: a new
/// verifier v = g^x mod N with x = SHA-1(salt | SHA-1(name ":" password)). With a null `salt`
/// a random 10-byte salt whose first byte is not zero is drawn. Null when a given salt is empty,
/// begins with a zero byte (its text would lose that byte), or is longer than kMaxSaltLength,
/// when `saltLength` is negative, or when memory runs out.
VerifierEntry* makeVerifierEntry(VerifierFileReader* builder, const char* name,
                                 const char* password, int saltLength, const unsigned char* salt,
                                 const GroupFileEntry* group);
/// 1 when the password gives the verifier stored in the system verifier file, 0 when not, -1
/// when the user or the user's group is not found.
int checkVerifierPassword(const char* name, const char* password);

// Rewriting. Both write the new content to "<path>.sav", then keep the old file as
// "<path>.bak" and put the new one in its place with the old file's permission bits.
// Malformed lines are not copied. The ".sav" file is created exclusively, never through an
// existing file or link. The system verifier reader is closed, so later lookups read the new
// file. When any step up to the closing of the ".sav" file fails (reading the old file to its
// end included), the ".sav" file is removed,
// the file is left as it was and the result is -1; when the ".sav" file cannot be linked in
// the file's place, it is kept and the result is -1.

/// Rewrites the file at `path` (null: the system verifier file) with the first line of the
/// entry's user replaced by `entry`, or `entry` appended when the user has none; a null
/// `entry` only rewrites the file. Returns 0, or -1.
int putVerifierEntry(const char* path, const VerifierEntry* entry);
/// Rewrites the file at `path` (null: the system verifier file) without the lines of `name`.
/// Returns 0, or -1.
int deleteVerifierUser(const char* path, const char* name);

// The system lookup: fills a session from the system verifier and group files.

/// Finds the user through findSystemUser and sets the session's parameters and verifier.
/// Returns 0, or -1 when the user or group is missing or a setter refuses.
int systemLookup(SrpServerLookup* lookup, SrpSession* session, const CountedString* username);
/// The static system lookup object; its method table is "SRP/VEZ system lookup".
SrpServerLookup* systemServerLookup();
/// Attaches systemServerLookup to the session, then setSrpUsername.
int setSrpUsernameSystem(SrpSession* session, const char* name);
