// Unicode character data for U+0000..U+FFFF (UCD 3.1), generated into
// core/unicode_tables.cpp by tools/gen_unicode_tables.js.
//
// Lookup: info = zolUnicodeGroupInfo[zolUnicodeGroupMap[
//             zolUnicodePageMap[ch >> 5] * 32 + (ch & 31)]]
// The info word holds the general category in bits 0-4, case bits 5-7
// (5: title case is a neighbouring character, 6: lower-case mapping,
// 7: upper-case mapping) and a signed case delta in bits 22-31.
#pragma once

#include <cstdint>

extern const uint8_t zolUnicodePageMap[2048];
extern const uint8_t zolUnicodeGroupMap[];   // ZOL_UNICODE_PAGE_COUNT * 32
extern const int32_t zolUnicodeGroupInfo[];  // ZOL_UNICODE_GROUP_COUNT

#define ZOL_UNICODE_PAGE_COUNT 230
#define ZOL_UNICODE_GROUP_COUNT 118
