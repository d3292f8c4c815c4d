// Streams over fuzz inputs and over the text a writer produced, for the file-reader targets.
#pragma once

#include <cstdio>
#include <string>

#include "fuzz_check.h"

namespace zerira_fuzz {

/// A read stream over a copy of the bytes (an empty input gives an empty stream).
class InputStream {
 public:
  InputStream(const uint8_t* data, size_t size) : bytes_(data, data + size) {
    // fmemopen needs a non-empty buffer; an empty input reads as an empty file.
    bytes_.push_back('\0');
    stream_ = fmemopen(&bytes_[0], size, "r");
    if (stream_ == nullptr && size == 0) {
      stream_ = std::tmpfile();
    }
    FUZZ_CHECK(stream_ != nullptr);
  }
  ~InputStream() { std::fclose(stream_); }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  FILE* get() const { return stream_; }

 private:
  std::string bytes_;
  FILE* stream_ = nullptr;
};

/// A stream the writers write into; text() gives what they wrote.
class OutputStream {
 public:
  OutputStream() {
    stream_ = open_memstream(&buffer_, &size_);
    FUZZ_CHECK(stream_ != nullptr);
  }
  ~OutputStream() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    std::free(buffer_);
  }
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  FILE* get() const { return stream_; }
  std::string text() {
    FUZZ_CHECK(std::fflush(stream_) == 0);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_ = nullptr;
};

}  // namespace zerira_fuzz
