// Fuzz target: the group configuration file reader.
//
// Property: a reader never accepts what it then cannot write back. Every entry read is written
// with the engine's writer and the line read again: one entry, with the same fields.
#include <string>
#include <vector>

#include "file_stream.h"
#include "fuzz_check.h"
#include "srp/groups.h"

namespace {

struct Fields {
  int index;
  std::string modulus;
  std::string generator;
};

Fields fieldsOf(const GroupFileEntry* entry) {
  FUZZ_CHECK(entry->index > 0 && entry->modulusLength > 0 && entry->generatorLength > 0);
  return {entry->index,
          std::string(reinterpret_cast<const char*>(entry->modulusBytes),
                      static_cast<size_t>(entry->modulusLength)),
          std::string(reinterpret_cast<const char*>(entry->generatorBytes),
                      static_cast<size_t>(entry->generatorLength))};
}

struct ReaderCloser {
  GroupFileReader* reader;
  ~ReaderCloser() { closeGroupFile(reader); }
};

void checkWrittenBack(const Fields& read) {
  zerira_fuzz::OutputStream out;
  const GroupFileEntry entry = {
      read.index, static_cast<int>(read.modulus.size()),
      reinterpret_cast<unsigned char*>(const_cast<char*>(read.modulus.data())),
      static_cast<int>(read.generator.size()),
      reinterpret_cast<unsigned char*>(const_cast<char*>(read.generator.data()))};
  writeGroupFileEntry(&entry, out.get());
  const std::string line = out.text();
  FUZZ_CHECK(!line.empty() && line.back() == '\n');

  zerira_fuzz::InputStream in(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  ReaderCloser again{openGroupFileStream(in.get())};
  FUZZ_CHECK(again.reader != nullptr);
  const GroupFileEntry* back = nextGroupFileEntry(again.reader);
  FUZZ_CHECK(back != nullptr);
  const Fields fields = fieldsOf(back);
  FUZZ_CHECK(fields.index == read.index);
  FUZZ_CHECK(fields.modulus == read.modulus);
  FUZZ_CHECK(fields.generator == read.generator);
  FUZZ_CHECK(nextGroupFileEntry(again.reader) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zerira_fuzz::InputStream in(data, size);
  ReaderCloser reader{openGroupFileStream(in.get())};
  FUZZ_CHECK(reader.reader != nullptr);
  std::vector<Fields> entries;
  while (const GroupFileEntry* entry = nextGroupFileEntry(reader.reader)) {
    entries.push_back(fieldsOf(entry));
  }
  for (const Fields& fields : entries) {
    checkWrittenBack(fields);
    // A search for a read index finds a line of that index, or stops at an empty line.
    const GroupFileEntry* found = findGroupFileEntry(reader.reader, fields.index);
    FUZZ_CHECK(found == nullptr || found->index == fields.index);
  }
  const GroupFileEntry* last = lastGroupFileEntry(reader.reader);
  FUZZ_CHECK((last == nullptr) == entries.empty());
  if (last != nullptr) {
    const Fields fields = fieldsOf(last);
    FUZZ_CHECK(fields.index == entries.back().index && fields.modulus == entries.back().modulus &&
               fields.generator == entries.back().generator);
  }
  return 0;
}
