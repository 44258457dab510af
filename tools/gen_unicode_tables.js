#!/usr/bin/env node
// Generates core/unicode_tables.cpp: the character category and case tables
// for U+0000..U+FFFF, built from the Unicode Character Database 3.1.
//
// Usage: node tools/gen_unicode_tables.js PACKAGE_DIR [OUTPUT]
//   PACKAGE_DIR  folder of the npm package @unicode/unicode-3.1.0 (version
//                1.6.17), e.g. node_modules/@unicode/unicode-3.1.0; may also
//                be given as UNICODE_DATA_DIR in the environment.
//   OUTPUT       defaults to core/unicode_tables.cpp beside this script.
//
// Layout of the tables:
//   page map   2048 bytes indexed by ch >> 5, giving a page number;
//   group map  pages x 32 bytes indexed by page * 32 + (ch & 31), giving a
//              group number;
//   group info one 32-bit word per group: bits 0-4 general category,
//              bit 5 title case is a neighbouring character, bit 6 has a
//              lower-case mapping, bit 7 has an upper-case mapping,
//              bits 22-31 a signed case delta.
// Pages and groups are numbered in order of first appearance from U+0000;
// group 0 is the unassigned group with info word 0.
//
// Before writing, every character's word is decoded back with the same rules
// the interpreter uses and compared against the database; any difference
// other than the listed left-out mappings stops the generator.
'use strict';

const fs = require('fs');
const path = require('path');

const pkg = process.argv[2] || process.env.UNICODE_DATA_DIR;
if (!pkg) {
  console.error('usage: gen_unicode_tables.js PACKAGE_DIR [OUTPUT]');
  process.exit(2);
}
const output = process.argv[3] ||
  path.join(__dirname, '..', 'core', 'unicode_tables.cpp');

// General categories in the order of their numbers in the info word.
const CATEGORIES = [
  ['Cn', 'Unassigned'], ['Lu', 'Uppercase_Letter'], ['Ll', 'Lowercase_Letter'],
  ['Lt', 'Titlecase_Letter'], ['Lm', 'Modifier_Letter'], ['Lo', 'Other_Letter'],
  ['Mn', 'Nonspacing_Mark'], ['Me', 'Enclosing_Mark'], ['Mc', 'Spacing_Mark'],
  ['Nd', 'Decimal_Number'], ['Nl', 'Letter_Number'], ['No', 'Other_Number'],
  ['Zs', 'Space_Separator'], ['Zl', 'Line_Separator'],
  ['Zp', 'Paragraph_Separator'], ['Cc', 'Control'], ['Cf', 'Format'],
  ['Co', 'Private_Use'], ['Cs', 'Surrogate'], ['Pc', 'Connector_Punctuation'],
  ['Pd', 'Dash_Punctuation'], ['Ps', 'Open_Punctuation'],
  ['Pe', 'Close_Punctuation'], ['Pi', 'Initial_Punctuation'],
  ['Pf', 'Final_Punctuation'], ['Po', 'Other_Punctuation'],
  ['Sm', 'Math_Symbol'], ['Sc', 'Currency_Symbol'], ['Sk', 'Modifier_Symbol'],
  ['So', 'Other_Symbol'],
];

const NCHARS = 0x10000;
const TITLE_NEIGHBOUR = 0x20;
const HAS_LOWER = 0x40;
const HAS_UPPER = 0x80;
const DELTA_MIN = -512;
const DELTA_MAX = 511;

const hex = (c) => 'U+' + c.toString(16).toUpperCase().padStart(4, '0');
const load = (rel) => require(path.resolve(pkg, rel));

// Category number of every character; every one must be in exactly one set.
const category = new Int8Array(NCHARS).fill(-1);
CATEGORIES.forEach(([abbr, name], num) => {
  for (const c of load(`General_Category/${name}/code-points.js`)) {
    if (c >= NCHARS) continue;
    if (category[c] !== -1) {
      throw new Error(`${hex(c)} is in both ${CATEGORIES[category[c]][0]} and ${abbr}`);
    }
    category[c] = num;
  }
});
for (let c = 0; c < NCHARS; c++) {
  if (category[c] === -1) throw new Error(`${hex(c)} has no general category`);
}

// Simple case mappings; the package lists only characters that map to
// something other than themselves.
const upperMap = load('Simple_Case_Mapping/Uppercase/code-points.js');
const lowerMap = load('Simple_Case_Mapping/Lowercase/code-points.js');
const titleMap = load('Simple_Case_Mapping/Titlecase/code-points.js');
const mapped = (map, c) => (map.has(c) ? map.get(c) : c);

// Decodes the case mappings of character c from its info word.
function decodeCase(c, info) {
  const delta = info >> 22;
  const kind = (info >> 5) & 7;
  const upper = (info & HAS_UPPER) ? c - delta : c;
  const lower = (info & HAS_LOWER) ? c + delta : c;
  let title = c;
  if (kind & 1) title = (info & HAS_UPPER) ? c - 1 : c + 1;
  else if (kind === 4) title = upper;
  return { upper, lower, title };
}

// Builds the info word of one character. The upper and lower mappings share
// one delta, so a character with both must sit midway between them (the
// title-case digraphs do). Mappings whose delta does not fit are left out,
// and so is a title case that only followed a left-out upper case.
const leftOut = [];
function encode(c) {
  const fullUpper = mapped(upperMap, c);
  let upper = fullUpper;
  let lower = mapped(lowerMap, c);
  const title = mapped(titleMap, c);
  const fits = (d) => d >= DELTA_MIN && d <= DELTA_MAX;
  if (upper !== c && !fits(c - upper)) {
    leftOut.push(`${hex(c)} upper ${hex(upper)} (delta ${c - upper})`);
    upper = c;
  }
  if (lower !== c && !fits(lower - c)) {
    leftOut.push(`${hex(c)} lower ${hex(lower)} (delta ${lower - c})`);
    lower = c;
  }
  if (upper !== c && lower !== c && c - upper !== lower - c) {
    throw new Error(`${hex(c)}: upper ${hex(upper)} and lower ${hex(lower)} ` +
      'are not the same distance away');
  }
  const delta = upper !== c ? c - upper : lower - c;
  let info = (delta << 22) | category[c];
  if (upper !== c) info |= HAS_UPPER;
  if (lower !== c) info |= HAS_LOWER;
  // The title case comes from the case kind: without bit 5 it is the upper
  // case (upper only) or the character itself; with bit 5 it is the
  // neighbour below (when there is an upper case) or above.
  if (decodeCase(c, info).title !== title) {
    if (decodeCase(c, info | TITLE_NEIGHBOUR).title === title) {
      info |= TITLE_NEIGHBOUR;
    } else if (upper !== fullUpper && title === fullUpper) {
      leftOut.push(`${hex(c)} title ${hex(title)} (same as the left-out upper case)`);
    } else {
      throw new Error(`${hex(c)}: title case ${hex(title)} cannot be encoded`);
    }
  }
  return info;
}

const infoOf = new Int32Array(NCHARS);
for (let c = 0; c < NCHARS; c++) infoOf[c] = encode(c);

// Groups: distinct info words, group 0 being the unassigned word 0.
const groupInfo = [0];
const groupOfInfo = new Map([[0, 0]]);
const groupOf = new Uint16Array(NCHARS);
for (let c = 0; c < NCHARS; c++) {
  const info = infoOf[c];
  if (category[c] === 0 && info !== 0) throw new Error(`${hex(c)}: unassigned with case data`);
  if (!groupOfInfo.has(info)) {
    groupOfInfo.set(info, groupInfo.length);
    groupInfo.push(info);
  }
  groupOf[c] = groupOfInfo.get(info);
}

// Pages: distinct 32-character blocks of group numbers.
const pages = [];
const pageOfKey = new Map();
const pageMap = [];
for (let base = 0; base < NCHARS; base += 32) {
  const block = Array.from(groupOf.subarray(base, base + 32));
  const key = block.join(',');
  if (!pageOfKey.has(key)) {
    pageOfKey.set(key, pages.length);
    pages.push(block);
  }
  pageMap.push(pageOfKey.get(key));
}
if (pages.length > 256 || groupInfo.length > 256) {
  throw new Error(`${pages.length} pages, ${groupInfo.length} groups: more than a byte holds`);
}
const groupMap = pages.flat();

// Check: decode every character through the finished tables and compare
// with the database. The only differences allowed are the left-out mappings.
const problems = [];
let differences = 0;
for (let c = 0; c < NCHARS; c++) {
  const info = groupInfo[groupMap[pageMap[c >> 5] * 32 + (c & 31)]];
  if ((info & 31) !== category[c]) {
    problems.push(`${hex(c)} category ${info & 31}, expected ${category[c]}`);
  }
  const got = decodeCase(c, info);
  const want = { upper: mapped(upperMap, c), lower: mapped(lowerMap, c),
                 title: mapped(titleMap, c) };
  for (const which of ['upper', 'lower', 'title']) {
    if (got[which] === want[which]) continue;
    differences++;
    const entry = `${hex(c)} ${which} ${hex(want[which])}`;
    if (!leftOut.some((l) => l.startsWith(entry))) {
      problems.push(`${entry} decodes as ${hex(got[which])}`);
    }
  }
}
if (problems.length || differences !== leftOut.length) {
  console.error(problems.join('\n'));
  console.error(`${differences} differences, ${leftOut.length} left-out mappings`);
  process.exit(1);
}

// Output, many numbers a line.
function rows(values, perLine, indent = '  ') {
  const lines = [];
  for (let i = 0; i < values.length; i += perLine) {
    lines.push(indent + values.slice(i, i + perLine).join(', ') + ',');
  }
  return lines.join('\n');
}
// INT32_MIN cannot be written as a plain negative literal of type int.
const word = (v) => (v === -2147483648 ? 'INT32_MIN' : String(v));

const text = `// Generated by tools/gen_unicode_tables.js from the Unicode Character
// Database 3.1 (npm package @unicode/unicode-3.1.0). Do not edit; run the
// generator again instead.
//
// Character data for U+0000..U+FFFF in three tables: the page map (indexed
// by ch >> 5) gives a page, the group map (indexed by page * 32 + (ch & 31))
// gives a group, and the group info word holds the general category (bits
// 0-4), the case bits (5 title case is a neighbour, 6 lower, 7 upper) and a
// signed case delta (bits 22-31).
//
// Case mappings left out because their delta does not fit in 10 bits:
${leftOut.map((l) => '//   ' + l).join('\n')}

#include "core/unicode_tables.h"

const uint8_t zolUnicodePageMap[2048] = {
${rows(pageMap, 32)}
};

const uint8_t zolUnicodeGroupMap[${groupMap.length}] = {
${rows(groupMap, 32)}
};

const int32_t zolUnicodeGroupInfo[${groupInfo.length}] = {
${rows(groupInfo.map(word), 8)}
};
`;
fs.writeFileSync(output, text);

const header = path.join(path.dirname(output), 'unicode_tables.h');
const headerText = fs.readFileSync(header, 'utf8');
for (const [name, count] of [['PAGE', pages.length], ['GROUP', groupInfo.length]]) {
  const m = headerText.match(new RegExp(`#define ZOL_UNICODE_${name}_COUNT (\\d+)`));
  if (!m || Number(m[1]) !== count) {
    console.error(`warning: ${header} should say #define ZOL_UNICODE_${name}_COUNT ${count}`);
  }
}

console.log(`wrote ${output}`);
console.log(`${pages.length} pages, ${groupInfo.length} groups ` +
  `(${groupInfo.length - 1} besides the unassigned group)`);
console.log(`left-out mappings (${leftOut.length}):`);
for (const l of leftOut) console.log('  ' + l);
