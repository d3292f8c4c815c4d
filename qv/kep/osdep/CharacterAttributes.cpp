// qv/kep/osdep/CharacterAttributes: character classes and case mapping over a locale of its own.
#include "qv/kep/osdep/CharacterAttributes.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "qv/kep/Exception.h"
#include "qv/kep/StringBase.h"

namespace qv::kep::osdep {

namespace {

// Answers character-class and case questions from a locale held by each object, so changes to the
// global locale do not affect the results. The default constructor copies a shared "C" locale that
// is built once under a once-guard; the other constructor asks the platform for a named one. The
// class tests all pass a ctype mask to Is, which looks it up in the held locale's facet, while the
// case mappings call the facet directly.
constexpr char kSourceUnit[] = "qv/kep/osdep/CharacterAttributes";
constexpr int32_t kLineUnknownLocale = 110;

std::once_flag classicOnce;
// Constant-initialised, as is the guard, so ClassicLocale works even when another unit's static
// initialiser calls it before this unit's have run.
std::locale* classicLocale = nullptr;

void DestroyClassicLocale() {
  // CharacterAttributes objects made earlier stay usable, since their copies keep the underlying
  // locale alive.
  delete classicLocale;
  classicLocale = nullptr;
}

// call_once gives up the guard when the initialiser raises, so a later request retries.
void MakeClassicLocale() {
  classicLocale = new std::locale("C");
  std::atexit(DestroyClassicLocale);
}

// Makes the locale while the library is loaded, before any thread can race for it.
const std::locale& classicAtLoad = ClassicLocale();

}  // namespace

const std::locale& ClassicLocale() {
  // Threads arriving during the first call wait here until the pointer is set.
  std::call_once(classicOnce, MakeClassicLocale);
  return *classicLocale;
}

template <typename CharT>
CharacterAttributes<CharT>::CharacterAttributes() : locale_(ClassicLocale()) {}

template <typename CharT>
CharacterAttributes<CharT>::CharacterAttributes(const char* name) {
  try {
    // Until this assignment locale_ is a copy of the global locale, its default value. An unknown
    // name makes the std::locale constructor throw runtime_error, which is translated below.
    locale_ = std::locale(name);
  } catch (const std::runtime_error& e) {
    exception::Raise(exception::InvalidArgument2(LocaleString(e.what())), kSourceUnit,
                     kLineUnknownLocale);
  }
}

template <typename CharT>
bool CharacterAttributes<CharT>::Is(std::ctype_base::mask mask, CharT c) const {
  // Cannot fail for char or wchar_t, because every std::locale carries these standard facets.
  const std::ctype<CharT>& facet = std::use_facet<std::ctype<CharT>>(locale_);
  // Where char is signed, byte 0xE9 is -23 and would index before the table; taken unsigned it is
  // 233.
  if constexpr (std::is_same_v<CharT, char>) {
    // The narrow facet's table is indexed by the byte taken unsigned.
    return (facet.table()[static_cast<unsigned char>(c)] & mask) != 0;
  } else {
    return facet.is(mask, c);
  }
}

template <typename CharT>
bool CharacterAttributes<CharT>::IsAlpha(CharT c) const {
  return Is(std::ctype_base::alpha, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsAlnum(CharT c) const {
  return Is(std::ctype_base::alnum, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsDigit(CharT c) const {
  return Is(std::ctype_base::digit, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsXDigit(CharT c) const {
  return Is(std::ctype_base::xdigit, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsUpper(CharT c) const {
  return Is(std::ctype_base::upper, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsLower(CharT c) const {
  return Is(std::ctype_base::lower, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsSpace(CharT c) const {
  return Is(std::ctype_base::space, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsPunct(CharT c) const {
  return Is(std::ctype_base::punct, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsPrint(CharT c) const {
  // In the "C" locale a space passes this test but fails IsGraph.
  return Is(std::ctype_base::print, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsGraph(CharT c) const {
  return Is(std::ctype_base::graph, c);
}
template <typename CharT>
bool CharacterAttributes<CharT>::IsCntrl(CharT c) const {
  return Is(std::ctype_base::cntrl, c);
}

template <typename CharT>
CharT CharacterAttributes<CharT>::ToUpper(CharT c) const {
  // Maps one character to one character: in the "C" locale 'a' gives 'A' and '7' comes back as it
  // is.
  return std::use_facet<std::ctype<CharT>>(locale_).toupper(c);
}

template <typename CharT>
CharT CharacterAttributes<CharT>::ToLower(CharT c) const {
  return std::use_facet<std::ctype<CharT>>(locale_).tolower(c);
}

// The member templates are defined in this unit and the header declares these instantiations
// extern, so another character type would need its own line here to link.
template class CharacterAttributes<char>;
template class CharacterAttributes<wchar_t>;

}  // namespace qv::kep::osdep
