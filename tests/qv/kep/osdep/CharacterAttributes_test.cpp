// Tests of the character classes over the unit's own "C" locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>

#include "qv/kep/Exception.h"
#include "qv/kep/osdep/CharacterAttributes.h"

namespace qv::kep::osdep {
namespace {

// Sets the process's C and C++ global locales for one test and restores both.
class ScopedGlobalLocale {
 public:
  // setlocale(LC_ALL, nullptr) returns a pointer into storage that a later setlocale call may
  // overwrite, so the name is copied into a std::string before the body changes anything. If
  // std::locale(name) throws for an unknown name, the globals are still untouched and the
  // destructor does not run.
  explicit ScopedGlobalLocale(const char* name)
      : saved_(std::setlocale(LC_ALL, nullptr)), savedGlobal_(std::locale()) {
    std::locale::global(std::locale(name));  // also sets the C locale
  }
  ~ScopedGlobalLocale() {
    // The order matters: std::locale::global with a named locale also calls setlocale(LC_ALL,
    // ...). Restoring the C locale last keeps that side effect from overwriting it when the two
    // global locales differed at construction.
    std::locale::global(savedGlobal_);
    std::setlocale(LC_ALL, saved_.c_str());
  }
  ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
  ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

 private:
  std::string saved_;
  std::locale savedGlobal_;
};

// The classes of one character, in the order of the members.
struct Classes {
  // Filled by position both in Classify and in the kCases rows. All members are bool, so a swapped
  // pair would still compile; keep the three orders in step.
  bool alpha, alnum, digit, xdigit, upper, lower, space, punct, print, graph, cntrl;
};

template <typename CharT>
Classes Classify(const CharacterAttributes<CharT>& attributes, CharT c) {
  return {attributes.IsAlpha(c),  attributes.IsAlnum(c), attributes.IsDigit(c),
          attributes.IsXDigit(c), attributes.IsUpper(c), attributes.IsLower(c),
          attributes.IsSpace(c),  attributes.IsPunct(c), attributes.IsPrint(c),
          attributes.IsGraph(c),  attributes.IsCntrl(c)};
}

// Compares member by member with non-fatal checks, so a failure names the class that differs and
// the remaining classes are still compared.
void ExpectClasses(const Classes& got, const Classes& want) {
  EXPECT_EQ(got.alpha, want.alpha);
  EXPECT_EQ(got.alnum, want.alnum);
  EXPECT_EQ(got.digit, want.digit);
  EXPECT_EQ(got.xdigit, want.xdigit);
  EXPECT_EQ(got.upper, want.upper);
  EXPECT_EQ(got.lower, want.lower);
  EXPECT_EQ(got.space, want.space);
  EXPECT_EQ(got.punct, want.punct);
  EXPECT_EQ(got.print, want.print);
  EXPECT_EQ(got.graph, want.graph);
  EXPECT_EQ(got.cntrl, want.cntrl);
}

struct ClassCase {
  // Wide, so that one row can serve both instantiations; the narrow run casts it down to char.
  wchar_t c;
  Classes classes;
};

//                         alpha  alnum  digit  xdigit upper  lower  space  punct  print  graph
//                         cntrl
const ClassCase kCases[] = {
    {L'a', {true, true, false, true, false, true, false, false, true, true, false}},
    {L'G', {true, true, false, false, true, false, false, false, true, true, false}},
    {L'7', {false, true, true, true, false, false, false, false, true, true, false}},
    {L'!', {false, false, false, false, false, false, false, true, true, true, false}},
    {L' ', {false, false, false, false, false, false, true, false, true, false, false}},
    {L'\t', {false, false, false, false, false, false, true, false, false, false, true}},
    {L'\x7f', {false, false, false, false, false, false, false, false, false, false, true}},
    {0xE9, {false, false, false, false, false, false, false, false, false, false, false}},
};

TEST(CharacterAttributes, DefaultObjectsClassifyInTheCLocale) {
  const CharacterAttributes<char> narrow;
  const CharacterAttributes<wchar_t> wide;
  for (const ClassCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "character 0x" << std::hex << int(c.c));
    // For the last row the cast gives a negative value where char is signed (0xE9 becomes -23), so
    // the narrow lookup is also exercised outside 0 to 127. The "C" locale puts that character in
    // no class, narrow or wide.
    ExpectClasses(Classify(narrow, static_cast<char>(c.c)), c.classes);
    ExpectClasses(Classify(wide, c.c), c.classes);
  }
  EXPECT_EQ(narrow.ToUpper('a'), 'A');
  EXPECT_EQ(narrow.ToLower('Q'), 'q');
  // A character without a counterpart in the other case comes back unchanged; the two 0xE9 checks
  // below hold the same rule outside ASCII.
  EXPECT_EQ(narrow.ToUpper('1'), '1');
  EXPECT_EQ(wide.ToUpper(L'z'), L'Z');
  EXPECT_EQ(wide.ToLower(L'Z'), L'z');
  EXPECT_EQ(wide.ToUpper(0xE9), 0xE9);
  EXPECT_EQ(narrow.ToUpper(static_cast<char>(0xE9)), static_cast<char>(0xE9));
}

TEST(CharacterAttributes, DefaultObjectsIgnoreTheGlobalLocale) {
  ScopedGlobalLocale global("C.UTF-8");
  // Establishes the precondition: the global locale does call 0xE9 a letter. Without it, the
  // EXPECT_FALSE below could pass even if the object had picked up the global locale.
  ASSERT_TRUE(
      std::use_facet<std::ctype<wchar_t>>(std::locale()).is(std::ctype_base::alpha, wchar_t(0xE9)));
  // Built after the global locale has changed, so a default constructor that copied std::locale()
  // would be caught.
  const CharacterAttributes<wchar_t> wide;
  EXPECT_FALSE(wide.IsAlpha(0xE9));
  EXPECT_EQ(wide.ToUpper(0xE9), 0xE9);
  EXPECT_EQ(wide.ToUpper(L'a'), L'A');
  // Each call must return a reference to the same object, not to a fresh copy.
  EXPECT_EQ(&ClassicLocale(), &ClassicLocale());
  EXPECT_EQ(ClassicLocale().name(), "C");
}

TEST(CharacterAttributes, NamedLocaleIsUsed) {
  const CharacterAttributes<wchar_t> utf8("C.UTF-8");
  EXPECT_TRUE(utf8.IsAlpha(0xE9));
  // The contrast to the default objects: under C.UTF-8 the letter 0xE9 has the capital 0xC9, while
  // the "C" locale returns 0xE9 unchanged.
  EXPECT_EQ(utf8.ToUpper(0xE9), 0xC9);
  const CharacterAttributes<char> c("C");
  EXPECT_TRUE(c.IsDigit('5'));
}

TEST(CharacterAttributes, UnknownLocaleNameRaisesInvalidArgument2) {
  constexpr char kPrefix[] = "Invalid argument(s): ";
  // Runs the same checks for both instantiations, which must report the same file and line. An
  // exception of another type is not caught here and fails the test through the framework.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "char" : "wchar_t");
    try {
      if (kind == 0) {
        CharacterAttributes<char> attributes("no_such_locale.XYZ");
      } else {
        CharacterAttributes<wchar_t> attributes("no_such_locale.XYZ");
      }
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::InvalidArgument2& e) {
      EXPECT_EQ(e.line, 110);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, "qv/kep/osdep/CharacterAttributes");
      // sizeof counts the terminating zero, so the prefix is 22 - 1 = 21 characters. The next
      // check requires at least one more character after it, so the message cannot be the bare
      // prefix.
      EXPECT_EQ(std::strncmp(e.what(), kPrefix, sizeof kPrefix - 1), 0) << e.what();
      EXPECT_GT(std::strlen(e.what()), sizeof kPrefix - 1);
    }
  }
}

}  // namespace
}  // namespace qv::kep::osdep
