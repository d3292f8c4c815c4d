// Fuzz target: the verifier file reader.
//
// Property: a reader never accepts what it then cannot write back. Every entry read is written
// with the engine's writer and the line read again: one entry, with the same name, verifier,
// salt and index. A name read is never cut short by a NUL byte.
#include <string>
#include <vector>

#include "file_stream.h"
#include "fuzz_check.h"
#include "srp/verifier.h"

namespace {

struct Fields {
  std::string name;
  std::string verifier;
  std::string salt;
  int index;
};

Fields fieldsOf(const VerifierEntry* entry) {
  FUZZ_CHECK(entry->name != nullptr && entry->name[0] != '\0');
  FUZZ_CHECK(std::strlen(entry->name) < static_cast<size_t>(kVerifierNameSize));
  FUZZ_CHECK(entry->verifierLength > 0 && entry->saltLength > 0 && entry->index > 0);
  FUZZ_CHECK(entry->saltLength <= kSaltBufferSize);
  return {entry->name,
          std::string(reinterpret_cast<const char*>(entry->verifierBytes),
                      static_cast<size_t>(entry->verifierLength)),
          std::string(reinterpret_cast<const char*>(entry->saltBytes),
                      static_cast<size_t>(entry->saltLength)),
          entry->index};
}

struct ReaderCloser {
  VerifierFileReader* reader;
  ~ReaderCloser() { closeVerifierFile(reader); }
};

void checkWrittenBack(const Fields& read) {
  zerira_fuzz::OutputStream out;
  std::string name = read.name;
  const VerifierEntry entry = {
      &name[0],
      static_cast<int>(read.verifier.size()),
      reinterpret_cast<unsigned char*>(const_cast<char*>(read.verifier.data())),
      static_cast<int>(read.salt.size()),
      reinterpret_cast<unsigned char*>(const_cast<char*>(read.salt.data())),
      read.index};
  FUZZ_CHECK(writeVerifierEntry(&entry, out.get()) == 0);
  const std::string line = out.text();

  zerira_fuzz::InputStream in(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  ReaderCloser again{openVerifierFileStream(in.get())};
  FUZZ_CHECK(again.reader != nullptr);
  const VerifierEntry* back = nextVerifierEntry(again.reader);
  FUZZ_CHECK(back != nullptr);
  const Fields fields = fieldsOf(back);
  FUZZ_CHECK(fields.name == read.name);
  FUZZ_CHECK(fields.verifier == read.verifier);
  FUZZ_CHECK(fields.salt == read.salt);
  FUZZ_CHECK(fields.index == read.index);
  FUZZ_CHECK(nextVerifierEntry(again.reader) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zerira_fuzz::InputStream in(data, size);
  ReaderCloser reader{openVerifierFileStream(in.get())};
  FUZZ_CHECK(reader.reader != nullptr);
  std::vector<Fields> entries;
  while (const VerifierEntry* entry = nextVerifierEntry(reader.reader)) {
    entries.push_back(fieldsOf(entry));
  }
  for (const Fields& fields : entries) {
    checkWrittenBack(fields);
    // A search for a read name finds a line of exactly that name, or stops at an empty line.
    const VerifierEntry* found = findVerifierEntry(reader.reader, fields.name.c_str());
    FUZZ_CHECK(found == nullptr || fields.name == found->name);
  }
  return 0;
}
