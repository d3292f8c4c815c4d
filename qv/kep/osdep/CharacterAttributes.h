// qv/kep/osdep/CharacterAttributes: character classes and case mapping over a locale of its own.
#pragma once

#include <locale>

namespace qv::kep::osdep {

/// The process-wide "C" locale object, made once on the first request (a static
/// initialiser of this unit makes that request at load time) and destroyed at process
/// exit. Thread-safe; if making it fails, a later request tries again.
const std::locale& ClassicLocale();

/// Classifies characters of type `CharT` (char or wchar_t) and maps their case with the
/// standard ctype facet of the locale the object holds, never the process's global
/// locale. A test is true when the character has any class of its mask. Copies share the
/// platform's reference-counted locale. One object is used by one thread at a time.
template <typename CharT>
class CharacterAttributes {
 public:
  /// Uses a copy of ClassicLocale().
  CharacterAttributes();

  /// Uses the locale named `name`. Raises InvalidArgument2 (site 110), "Invalid
  /// argument(s): " followed by the platform's text, when the platform cannot make it.
  explicit CharacterAttributes(const char* name);

  /// True for class alpha.
  bool IsAlpha(CharT c) const;
  /// True for class alnum (alpha or digit).
  bool IsAlnum(CharT c) const;
  /// True for class digit.
  bool IsDigit(CharT c) const;
  /// True for class xdigit.
  bool IsXDigit(CharT c) const;
  /// True for class upper.
  bool IsUpper(CharT c) const;
  /// True for class lower.
  bool IsLower(CharT c) const;
  /// True for class space.
  bool IsSpace(CharT c) const;
  /// True for class punct.
  bool IsPunct(CharT c) const;
  /// True for class print.
  bool IsPrint(CharT c) const;
  /// True for class graph (alpha, digit or punct).
  bool IsGraph(CharT c) const;
  /// True for class cntrl.
  bool IsCntrl(CharT c) const;
  /// The character in upper case, or unchanged.
  CharT ToUpper(CharT c) const;
  /// The character in lower case, or unchanged.
  CharT ToLower(CharT c) const;

 private:
  bool Is(std::ctype_base::mask mask, CharT c) const;

  std::locale locale_;
};

extern template class CharacterAttributes<char>;
extern template class CharacterAttributes<wchar_t>;

}  // namespace qv::kep::osdep
