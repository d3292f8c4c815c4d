// qv/kep/StringBase: what the files of the string unit share. Each file defines one group of
// the members and instantiates the four instances for them; all raise as "qv/kep/StringBase".
#pragma once

#include <cstdint>
#include <string>

#include "qv/kep/StringBase.h"

namespace qv::kep {

namespace {
// The raise-site unit of every file of the string unit.
constexpr char kSourceUnit[] = "qv/kep/StringBase";

template <class Element>
using Traits = std::char_traits<Element>;

template <class Element>
uint32_t LengthOf(const Element* s) {
  return static_cast<uint32_t>(Traits<Element>::length(s));
}
}  // namespace

}  // namespace qv::kep

// The four instances, for the members defined in the file that expands it.
#define QVKEP_STRING_BASE_INSTANCES                \
  template class StringBase<char, LocaleEncoding>; \
  template class StringBase<char, AsciiEncoding>;  \
  template class StringBase<char, Utf8Encoding>;   \
  template class StringBase<wchar_t, WideEncoding>;
