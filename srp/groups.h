// SRP groups: the predefined table, the group configuration file, prime tests and new groups.
#pragma once

#include <cstdint>
#include <cstdio>

#include <cryptopp/integer.h>

#include "srp/cstr.h"

struct SrpSession;

/// The system's group configuration file.
constexpr char kSystemGroupFile[] = "/etc/tpasswd.conf";

/// Number of rows in the predefined group table.
constexpr int kPredefinedGroupCount = 13;

/// One predefined group: its radix-64 texts and, once decoded, its bytes. The byte pointers
/// refer into the two counted strings, which the row owns for the life of the process.
struct PredefinedGroup {
  const char* modulusText;    ///< N, radix-64
  const char* generatorText;  ///< g, radix-64
  const char* name;           ///< or null
  int modulusLength;
  unsigned char* modulusBytes;
  int generatorLength;
  unsigned char* generatorBytes;
  int decoded;  ///< non-zero once the fields below the texts are filled
  CountedString* modulusString;
  CountedString* generatorString;
};

/// One line of a group configuration file. The byte pointers refer into the reader's own
/// strings and stay valid until the next read or the reader's release.
struct GroupFileEntry {
  int index;
  int modulusLength;
  unsigned char* modulusBytes;
  int generatorLength;
  unsigned char* generatorBytes;
};

/// Reader of a group configuration file.
struct GroupFileReader {
  FILE* stream;
  unsigned char closeOnRelease;  ///< the reader closes the stream on release
  CountedString* modulus;
  CountedString* generator;
  GroupFileEntry entry;
};

// Predefined groups.

/// 13.
int predefinedGroupCount();
/// Row `index`, decoded on its first use; null for an index outside 0 to 12 (or when the first
/// decoding runs out of memory).
PredefinedGroup* predefinedGroup(int index);

// Group configuration files. Lines are "index:N:g" (decimal, radix-64, radix-64); a line is
// well-formed when the index is above 0 and N and g each decode to at least one byte.

/// New reader on an open stream (not closed on release); null `stream` opens the system group
/// file, which the reader then closes. Null when the file cannot be opened or memory runs out.
GroupFileReader* openGroupFileStream(FILE* stream);
/// New reader on the file at `path` (null: the system group file) that closes its stream on
/// release; null when the file cannot be opened or memory runs out.
GroupFileReader* openGroupFile(const char* path);
/// Closes the stream when the reader owns it, wipes and releases its strings, frees it.
void closeGroupFile(GroupFileReader* reader);
/// Rewinds the reader's stream.
void rewindGroupFile(GroupFileReader* reader);
/// The entry of the next well-formed line (malformed lines are skipped), or null at the end.
/// A malformed line may leave its parsed index or lengths in the entry.
GroupFileEntry* nextGroupFileEntry(GroupFileReader* reader);
/// From the start of the file, the entry of the first well-formed line whose index is `index`,
/// or null. A line with an empty first field (an empty line) ends the search.
GroupFileEntry* findGroupFileEntry(GroupFileReader* reader, int index);
/// The last well-formed entry of the file, or null when there is none.
GroupFileEntry* lastGroupFileEntry(GroupFileReader* reader);
/// The reader's entry, reset to index 0 and lengths 0 with the pointers at its strings.
GroupFileEntry* clearGroupFileEntry(GroupFileReader* reader);
/// Writes the entry as one line "index:N:g\n". Returns 0, or -1 when memory runs out or the
/// stream reports a write error.
int writeGroupFileEntry(const GroupFileEntry* entry, FILE* stream);
/// 0 when equal; otherwise the difference of the modulus lengths, else of the generator
/// lengths, else the memcmp of the moduli, else of the generators.
int compareGroupFileEntries(const GroupFileEntry* a, const GroupFileEntry* b);

// The process-wide reader of the system group file, opened on first use. Unguarded: use it
// from one thread at a time.

/// 0 when the system reader exists or was just opened; -1 when the file cannot be opened (a
/// later call tries again).
int openSystemGroupFile();
/// Closes and forgets the system reader.
void closeSystemGroupFile();
/// Rewinds the system reader, opening it first.
void rewindSystemGroupFile();
/// nextGroupFileEntry on the system reader; null when it cannot be opened.
GroupFileEntry* nextSystemGroupEntry();
/// findGroupFileEntry on the system reader; null when it cannot be opened.
GroupFileEntry* findSystemGroupEntry(int index);
/// Names the file the system reader opens from now on (null: kSystemGroupFile again) and
/// forgets the open system reader. For tests; the path is copied.
void setSystemGroupFilePath(const char* path);
/// The file the system reader opens.
const char* systemGroupFilePath();

// Primes and new groups.

/// The first of the odd primes 3, 5, 7, ... 251 that divides `x`, else 1.
int smallPrimeFactor(const CryptoPP::Integer* x);
/// 1 when `x` is probably prime, 0 when it is composite or divisible by a prime up to 251,
/// -1 when the primality test fails.
int isProbablePrime(const CryptoPP::Integer* x);
/// Sets `result` to a q with q and 2q + 1 probable primes, lower <= q < upper, searched from a
/// random point upwards. Returns 0, or -1 when memory runs out. When the range holds none,
/// writes "Prime generation failed!\n" to standard error and ends the process with status 1.
int findSophieGermainPrime(CryptoPP::Integer* result, const CryptoPP::Integer* lower,
                           const CryptoPP::Integer* upper);
/// The reader's entry (index 1) holding a new group: N = 2q + 1 a safe prime of exactly `bits`
/// bits and g the smallest integer from 2 with g^q mod N other than 1. Null when memory runs
/// out or `bits` is below 2.
GroupFileEntry* generateSafePrimeGroup(GroupFileReader* reader, int bits);
/// The reader's entry (index 1) holding a new group whose modulus of exactly `bits` bits is the
/// product of two safe primes 2q1 + 1 and 2q2 + 1, and g the smallest integer from 2 with
/// g^(q1 q2) mod N other than 1. Null when memory runs out or `bits` is below 6.
GroupFileEntry* generateTwoPrimeGroup(GroupFileReader* reader, int bits);

// Parameter checks for an SRP session's parameter-verify callback.

/// 0 when N and g, byte for byte, are one of the predefined groups; else -1. A modulus or
/// generator with an extra leading zero byte does not match.
int checkKnownGroup(const unsigned char* modulus, int modulusLength, const unsigned char* generator,
                    int generatorLength);
/// checkKnownGroup of the bytes.
int builtinParamVerify(SrpSession* session, const unsigned char* modulus, int modulusLength,
                       const unsigned char* generator, int generatorLength);
/// 0 for a predefined group, or for a safe prime N (N and (N - 1) / 2 probable primes) with a
/// generator g < N - 1 of order N - 1; else -1. Works on the session's modulus and generator,
/// which setSrpParams has set from the same bytes.
int defaultParamVerify(SrpSession* session, const unsigned char* modulus, int modulusLength,
                       const unsigned char* generator, int generatorLength);
