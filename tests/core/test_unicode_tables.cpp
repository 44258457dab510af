// Checks the generated Unicode tables directly: category and case mappings
// of characters chosen for the awkward corners of the encoding (title-case
// digraphs, large deltas, left-out mappings, surrogates, unassigned).
#include <gtest/gtest.h>

#include <cstdint>

#include "core/unicode_tables.h"

namespace {

int32_t infoOf(unsigned ch) {
  unsigned page = zolUnicodePageMap[ch >> 5];
  return zolUnicodeGroupInfo[zolUnicodeGroupMap[page * 32 + (ch & 31)]];
}

struct CaseForms {
  unsigned upper, lower, title;
};

// Decodes the case mappings the way the interpreter's case functions do.
CaseForms decodeCase(unsigned ch) {
  int32_t info = infoOf(ch);
  int delta = info >> 22;
  int kind = (info >> 5) & 7;
  bool hasUpper = info & 0x80, hasLower = info & 0x40;
  CaseForms forms{hasUpper ? ch - delta : ch, hasLower ? ch + delta : ch, ch};
  if (kind & 1) {
    forms.title = hasUpper ? ch - 1 : ch + 1;
  } else if (kind == 4) {
    forms.title = forms.upper;
  }
  return forms;
}

TEST(UnicodeTables, IndexesStayWithinTheTables) {
  for (unsigned i = 0; i < 2048; i++) {
    ASSERT_LT(zolUnicodePageMap[i], ZOL_UNICODE_PAGE_COUNT) << "page map entry " << i;
  }
  for (unsigned i = 0; i < ZOL_UNICODE_PAGE_COUNT * 32; i++) {
    ASSERT_LT(zolUnicodeGroupMap[i], ZOL_UNICODE_GROUP_COUNT) << "group map entry " << i;
  }
  EXPECT_EQ(zolUnicodeGroupInfo[0], 0) << "group 0 is the unassigned group";
}

TEST(UnicodeTables, CategoryAndCaseOfSelectedCharacters) {
  struct Case {
    unsigned ch;
    int category;
    unsigned upper, lower, title;
  };
  const Case cases[] = {
      {0x0000, 15, 0x0000, 0x0000, 0x0000},  // Cc
      {0x0041, 1, 0x0041, 0x0061, 0x0041},   // A
      {0x0061, 2, 0x0041, 0x0061, 0x0041},   // a: title case is the upper case
      {0x0130, 1, 0x0130, 0x0069, 0x0130},   // I with dot: large negative delta
      {0x0131, 2, 0x0049, 0x0131, 0x0049},   // dotless i: large positive delta
      {0x01C4, 1, 0x01C4, 0x01C6, 0x01C5},   // DZ with caron
      {0x01C5, 3, 0x01C4, 0x01C6, 0x01C5},   // Dz with caron: both mappings
      {0x01C6, 2, 0x01C4, 0x01C6, 0x01C5},   // dz with caron
      {0x01F1, 1, 0x01F1, 0x01F3, 0x01F2},   // DZ
      {0x1F80, 2, 0x1F88, 0x1F80, 0x1F88},   // alpha with psili and ypogegrammeni
      {0x1F88, 3, 0x1F88, 0x1F80, 0x1F88},   // its title-case form: lower only
      {0x00B5, 2, 0x00B5, 0x00B5, 0x00B5},   // micro sign: upper case left out
      {0x212A, 1, 0x212A, 0x212A, 0x212A},   // Kelvin sign: lower case left out
      {0x0660, 9, 0x0660, 0x0660, 0x0660},   // Arabic-Indic digit zero: Nd
      {0x3000, 12, 0x3000, 0x3000, 0x3000},  // ideographic space: Zs
      {0xD800, 18, 0xD800, 0xD800, 0xD800},  // surrogate: Cs
      {0xE000, 17, 0xE000, 0xE000, 0xE000},  // private use: Co
      {0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF},   // unassigned: Cn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.ch);
    EXPECT_EQ(infoOf(c.ch) & 31, c.category);
    CaseForms forms = decodeCase(c.ch);
    EXPECT_EQ(forms.upper, c.upper);
    EXPECT_EQ(forms.lower, c.lower);
    EXPECT_EQ(forms.title, c.title);
  }
}

}  // namespace
