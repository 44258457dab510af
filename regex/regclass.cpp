/*
 * regclass.cpp --
 *
 *	Sets of characters for bracket expressions, class shorthands and
 *	case-insensitive matching: character vectors, the named classes, the
 *	collating-element names, equivalence classes, case folding of single
 *	characters and ranges, and the comparisons used by back-references.
 *	Classes and case come only from the program's own Unicode tables,
 *	never from the C library or the locale.
 */

#include <cstring>

#include "core/utf.h"
#include "regex/reginternal.h"

namespace zolregex {

namespace {

// Turns the parts of a bracket expression into sets of characters held as single characters plus
// inclusive ranges. RangeVector, AllCases, EquivClass and CharClass all fill the one vector that
// GetCharVector empties and keeps in the compile state, so a result lasts only until the next of
// these calls. Failures are recorded in the compile state: the adding functions return nothing,
// and the builders check RegIsError at the end and answer NULL. Named classes are copied from
// range tables that EnsureClassTables builds on first use by testing every 16-bit character with
// InClass.
struct ElementName {
    // NULL marks the last entry, which ends the scan in LookupElement.
    const char *name;
    int ch;
};

/* The collating elements, each standing for one character. */
const ElementName elementNames[] = {
    {"NUL", 0},
    {"SOH", 1},
    {"STX", 2},
    {"ETX", 3},
    {"EOT", 4},
    {"ENQ", 5},
    {"ACK", 6},
    {"BEL", 7},
    {"alert", 7},
    {"BS", 8},
    {"backspace", 8},
    {"HT", 9},
    {"tab", 9},
    {"LF", 10},
    {"newline", 10},
    {"VT", 11},
    {"vertical-tab", 11},
    {"FF", 12},
    {"form-feed", 12},
    {"CR", 13},
    {"carriage-return", 13},
    {"SO", 14},
    {"SI", 15},
    {"DLE", 16},
    {"DC1", 17},
    {"DC2", 18},
    {"DC3", 19},
    {"DC4", 20},
    {"NAK", 21},
    {"SYN", 22},
    {"ETB", 23},
    {"CAN", 24},
    {"EM", 25},
    {"SUB", 26},
    {"ESC", 27},
    {"IS4", 28},
    {"FS", 28},
    {"IS3", 29},
    {"GS", 29},
    {"IS2", 30},
    {"RS", 30},
    {"IS1", 31},
    {"US", 31},
    {"space", 32},
    {"exclamation-mark", 33},
    {"quotation-mark", 34},
    {"number-sign", 35},
    {"dollar-sign", 36},
    {"percent-sign", 37},
    {"ampersand", 38},
    {"apostrophe", 39},
    {"left-parenthesis", 40},
    {"right-parenthesis", 41},
    {"asterisk", 42},
    {"plus-sign", 43},
    {"comma", 44},
    {"hyphen", 45},
    {"hyphen-minus", 45},
    {"period", 46},
    {"full-stop", 46},
    {"slash", 47},
    {"solidus", 47},
    {"zero", 48},
    {"one", 49},
    {"two", 50},
    {"three", 51},
    {"four", 52},
    {"five", 53},
    {"six", 54},
    {"seven", 55},
    {"eight", 56},
    {"nine", 57},
    {"colon", 58},
    {"semicolon", 59},
    {"less-than-sign", 60},
    {"equals-sign", 61},
    {"greater-than-sign", 62},
    {"question-mark", 63},
    {"commercial-at", 64},
    {"left-square-bracket", 91},
    {"backslash", 92},
    {"reverse-solidus", 92},
    {"right-square-bracket", 93},
    {"circumflex", 94},
    {"circumflex-accent", 94},
    {"underscore", 95},
    {"low-line", 95},
    {"grave-accent", 96},
    {"left-brace", 123},
    {"left-curly-bracket", 123},
    {"vertical-line", 124},
    {"right-brace", 125},
    {"right-curly-bracket", 125},
    {"tilde", 126},
    {"DEL", 127},
    {NULL, 0},
};

/* The class names; the index selects the set. */
enum {
    CC_ALNUM,
    CC_ALPHA,
    CC_ASCII,
    CC_BLANK,
    CC_CNTRL,
    CC_DIGIT,
    CC_GRAPH,
    CC_LOWER,
    CC_PRINT,
    CC_PUNCT,
    CC_SPACE,
    CC_UPPER,
    CC_XDIGIT,
    // Sizes the name and table arrays and bounds the loops over classes, so it has to stay last.
    CC_COUNT
};

// The order must match the enumeration above, because CharClass uses the index of the matching
// name as the class number.
const char *const classNames[CC_COUNT] = {
    "alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
    "lower", "print", "punct", "space", "upper", "xdigit",
};

// The range from 0x2000 runs through 0x200B, so the zero-width space counts as a space here.
bool IsSpaceMember(int ch)
{
    return (ch >= 9 && ch <= 13) || ch == 0x20 || ch == 0xA0 ||
           ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200B) || ch == 0x2028 ||
           ch == 0x2029 || ch == 0x202F || ch == 0x3000;
}

// Defines membership for one character. EnsureClassTables calls it with 0 to 0xFFFF in both of its
// passes, so the answer for a given character must not change between calls.
bool InClass(int cls, int ch)
{
    switch (cls) {
    case CC_ALNUM:
    case CC_PRINT: /* letters and digits only */
        return Zol_CharIsAlpha(ch) || Zol_CharIsDigit(ch);
    case CC_ALPHA:
        return Zol_CharIsAlpha(ch);
    case CC_ASCII:
        return ch < 128;
    case CC_BLANK:
        return ch == 9 || ch == 32;
    case CC_CNTRL:
        return ch <= 31 || (ch >= 127 && ch <= 159);
    case CC_DIGIT:
        return Zol_CharIsDigit(ch);
    case CC_GRAPH:
        return Zol_CharIsGraph(ch);
    case CC_LOWER:
        return Zol_CharIsLower(ch);
    case CC_PUNCT:
        return Zol_CharIsPunct(ch);
    case CC_SPACE:
        return IsSpaceMember(ch);
    case CC_UPPER:
        return Zol_CharIsUpper(ch);
    case CC_XDIGIT:
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') ||
               (ch >= 'A' && ch <= 'F');
    }
    return false;
}

/*
 * The class sets as sorted inclusive ranges, made once from the Unicode
 * tables of the text layer and kept for the life of the program.
 */
struct ClassTable {
    // Counts ranges, not array elements: a table with count 2 holds four characters.
    int count;
    const Zol_UniChar *ranges; /* pairs {from, to} */
};
// Indexed by class number. The entries point into classStorage and mean nothing until
// EnsureClassTables has returned true.
ClassTable classTables[CC_COUNT];
Zol_UniChar *classStorage;

// Works in two passes: the first counts the runs of consecutive members so that one block can be
// allocated for all classes, the second writes each run as a pair. For "blank" the members 9 and
// 32 make two runs, stored as 9, 9, 32, 32.
bool EnsureClassTables(void)
{
    if (classStorage != NULL) {
        return true;
    }
    int counts[CC_COUNT];
    int total = 0;
    for (int cls = 0; cls < CC_COUNT; cls++) {
        int runs = 0;
        bool inside = false;
        for (int ch = 0; ch <= 0xFFFF; ch++) {
            bool member = InClass(cls, ch);
            // A run is counted at its first member, so one that reaches 0xFFFF is counted without
            // needing a non-member after it.
            if (member && !inside) {
                runs++;
            }
            inside = member;
        }
        counts[cls] = runs;
        total += runs;
    }
    Zol_UniChar *storage = static_cast<Zol_UniChar *>(
        RegAlloc(sizeof(Zol_UniChar) * 2 * static_cast<size_t>(total)));
    if (storage == NULL) {
        return false;
    }
    Zol_UniChar *p = storage;
    for (int cls = 0; cls < CC_COUNT; cls++) {
        classTables[cls].count = counts[cls];
        classTables[cls].ranges = p;
        int ch = 0;
        while (ch <= 0xFFFF) {
            if (!InClass(cls, ch)) {
                ch++;
                continue;
            }
            int from = ch;
            // Stops with ch on the last member of the run; the bound keeps the scan inside the
            // 16-bit range.
            while (ch + 1 <= 0xFFFF && InClass(cls, ch + 1)) {
                ch++;
            }
            *p++ = static_cast<Zol_UniChar>(from);
            *p++ = static_cast<Zol_UniChar>(ch);
            ch++;
        }
    }
    // Set only after every table is filled, since a non-NULL value is what tells later calls that
    // the tables are ready. A failed allocation leaves it NULL, so the next call tries again.
    classStorage = storage;
    return true;
}

/* Does a 16-bit name equal an ASCII name exactly (length and case)? */
bool NameEquals(const Zol_UniChar *start, const Zol_UniChar *end,
                const char *name)
{
    size_t length = strlen(name);
    // Comparing lengths first keeps the loop below within both strings, and stops a prefix such as
    // "alp" from matching "alpha".
    if (static_cast<size_t>(end - start) != length) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        if (start[i] != static_cast<unsigned char>(name[i])) {
            return false;
        }
    }
    return true;
}

// Makes room for at least `need` characters by doubling from 16, so a need of 40 gives 64. On
// failure the vector's pointer and room are left as they were.
bool GrowChars(CharVector *cv, int need)
{
    if (need <= cv->charRoom) {
        return true;
    }
    int room = cv->charRoom < 16 ? 16 : cv->charRoom;
    while (room < need) {
        // Checked before doubling so that `room` cannot overflow an int.
        if (room > (1 << 28)) {
            return false;
        }
        room *= 2;
    }
    Zol_UniChar *chars = static_cast<Zol_UniChar *>(
        RegRealloc(cv->chars, sizeof(Zol_UniChar) * static_cast<size_t>(room)));
    if (chars == NULL) {
        return false;
    }
    cv->chars = chars;
    cv->charRoom = room;
    return true;
}

// As GrowChars, but room is counted in pairs, each taking two characters, and starts at 8.
bool GrowRanges(CharVector *cv, int need)
{
    if (need <= cv->rangeRoom) {
        return true;
    }
    int room = cv->rangeRoom < 8 ? 8 : cv->rangeRoom;
    while (room < need) {
        if (room > (1 << 27)) {
            return false;
        }
        room *= 2;
    }
    Zol_UniChar *ranges = static_cast<Zol_UniChar *>(RegRealloc(
        cv->ranges, sizeof(Zol_UniChar) * 2 * static_cast<size_t>(room)));
    if (ranges == NULL) {
        return false;
    }
    cv->ranges = ranges;
    cv->rangeRoom = room;
    return true;
}

}  // namespace

// `chars` and `ranges` are room to reserve, not limits, as AddChar and AddRange grow the vector
// further. The arrays are kept between calls and only the counts go back to zero.
CharVector *GetCharVector(RegexCompileState *v, int chars, int ranges)
{
    CharVector *cv = v->bracketVector;
    if (cv == NULL) {
        cv = static_cast<CharVector *>(RegAlloc(sizeof(CharVector)));
        if (cv == NULL) {
            RegSetError(v, REG_ESPACE);
            return NULL;
        }
        // Zeroed pointers and room make the first growth start from nothing.
        memset(cv, 0, sizeof(*cv));
        // Stored before the arrays are allocated, so the compile state still holds the vector if
        // growing it fails.
        v->bracketVector = cv;
    }
    cv->charCount = 0;
    cv->rangeCount = 0;
    if (!GrowChars(cv, chars) || !GrowRanges(cv, ranges)) {
        RegSetError(v, REG_ESPACE);
        return NULL;
    }
    return cv;
}

void FreeCharVector(CharVector *cv)
{
    if (cv != NULL) {
        RegFree(cv->chars);
        RegFree(cv->ranges);
        RegFree(cv);
    }
}

// Duplicates are not looked for. If there is no room the character is dropped and the error is
// set, so callers must check for it.
void AddChar(RegexCompileState *v, CharVector *cv, Zol_UniChar ch)
{
    if (!GrowChars(cv, cv->charCount + 1)) {
        RegSetError(v, REG_ESPACE);
        return;
    }
    cv->chars[cv->charCount++] = ch;
}

void AddRange(RegexCompileState *v, CharVector *cv, Zol_UniChar from,
              Zol_UniChar to)
{
    if (!GrowRanges(cv, cv->rangeCount + 1)) {
        RegSetError(v, REG_ESPACE);
        return;
    }
    cv->ranges[2 * cv->rangeCount] = from;
    cv->ranges[2 * cv->rangeCount + 1] = to;
    cv->rangeCount++;
}

// Searches both parts linearly, so neither needs to be sorted; both ends of a range belong to it.
int HasChar(const CharVector *cv, Zol_UniChar ch)
{
    for (int i = 0; i < cv->charCount; i++) {
        if (cv->chars[i] == ch) {
            return 1;
        }
    }
    for (int i = 0; i < cv->rangeCount; i++) {
        if (cv->ranges[2 * i] <= ch && ch <= cv->ranges[2 * i + 1]) {
            return 1;
        }
    }
    return 0;
}

// Found or not is told by the return value, because the character 0 is a valid result for "NUL".
// `*chPtr` is untouched when nothing matches.
int LookupElement(const Zol_UniChar *start, const Zol_UniChar *end, int *chPtr)
{
    for (const ElementName *e = elementNames; e->name != NULL; e++) {
        if (NameEquals(start, end, e->name)) {
            *chPtr = e->ch;
            return 1;
        }
    }
    return 0;
}

// A single character stands for itself; anything else must be a listed name, so "tab" gives 9 and
// an empty name is an error. The 0 returned on error is also the value of "NUL", so only the error
// state tells them apart.
Zol_UniChar Element(RegexCompileState *v, const Zol_UniChar *start,
                    const Zol_UniChar *end)
{
    if (end - start == 1) {
        return *start;
    }
    v->re->info |= REG_ULOCALE;
    int ch;
    if (LookupElement(start, end, &ch)) {
        return static_cast<Zol_UniChar>(ch);
    }
    RegSetError(v, REG_ECOLLATE);
    return 0;
}

// With `cases`, the other case forms are added as single characters when they lie outside the
// range: 'a' to 'c' gives that range plus A, B and C. Equal ends are allowed; reversed ends are an
// error.
CharVector *RangeVector(RegexCompileState *v, Zol_UniChar from, Zol_UniChar to,
                        int cases)
{
    if (from > to) {
        RegSetError(v, REG_ERANGE);
        return NULL;
    }
    /* The vector grows as needed, so a range of characters with three
     * case forms each cannot overrun it. */
    CharVector *cv = GetCharVector(v, cases ? 16 : 0, 1);
    if (cv == NULL) {
        return NULL;
    }
    AddRange(v, cv, from, to);
    if (!cases) {
        return cv;
    }
    // `ch` is an int so that the loop can end when `to` is 0xFFFF; a 16-bit counter would wrap to
    // 0.
    for (int ch = from; ch <= to && !RegIsError(v); ch++) {
        Zol_UniChar lower = Zol_CharDowncase(ch);
        Zol_UniChar upper = Zol_CharUpcase(ch);
        Zol_UniChar title = Zol_CharTitlecase(ch);
        if (lower != ch && (lower < from || lower > to)) {
            AddChar(v, cv, lower);
        }
        if (upper != ch && (upper < from || upper > to)) {
            AddChar(v, cv, upper);
        }
        // In many letters the title form is the same as the upper form, which the test above has
        // already dealt with.
        if (title != ch && title != upper && (title < from || title > to)) {
            AddChar(v, cv, title);
        }
    }
    return RegIsError(v) ? NULL : cv;
}

// Adds each distinct form once where title and upper case agree: 'a' gives a and A, while a digit,
// having no other form, gives one entry.
CharVector *AllCases(RegexCompileState *v, Zol_UniChar ch)
{
    CharVector *cv = GetCharVector(v, 3, 0);
    if (cv == NULL) {
        return NULL;
    }
    Zol_UniChar lower = Zol_CharDowncase(ch);
    Zol_UniChar upper = Zol_CharUpcase(ch);
    Zol_UniChar title = Zol_CharTitlecase(ch);
    if (title != upper) {
        AddChar(v, cv, title);
    }
    AddChar(v, cv, lower);
    if (upper != lower) {
        AddChar(v, cv, upper);
    }
    return RegIsError(v) ? NULL : cv;
}

// Without REGC_FAKEEQUIV a character is equivalent only to itself, or to its case forms with
// `cases`. With the flag, 'x' alone gets a made-up class of x and y.
CharVector *EquivClass(RegexCompileState *v, Zol_UniChar ch, int cases)
{
    if ((v->cflags & REGC_FAKEEQUIV) && ch == 'x') {
        CharVector *cv = GetCharVector(v, 4, 0);
        if (cv == NULL) {
            return NULL;
        }
        AddChar(v, cv, 'x');
        AddChar(v, cv, 'y');
        if (cases) {
            AddChar(v, cv, 'X');
            AddChar(v, cv, 'Y');
        }
        return RegIsError(v) ? NULL : cv;
    }
    if (cases) {
        return AllCases(v, ch);
    }
    CharVector *cv = GetCharVector(v, 1, 0);
    if (cv != NULL) {
        AddChar(v, cv, ch);
    }
    // A NULL vector always comes with an error already set, so this one test covers both failures.
    return RegIsError(v) ? NULL : cv;
}

CharVector *CharClass(RegexCompileState *v, const Zol_UniChar *start,
                      const Zol_UniChar *end, int cases)
{
    int cls = -1;
    for (int i = 0; i < CC_COUNT; i++) {
        if (NameEquals(start, end, classNames[i])) {
            cls = i;
            break;
        }
    }
    if (cls < 0) {
        RegSetError(v, REG_ECTYPE);
        return NULL;
    }
    // When case is ignored, "lower" and "upper" both have to match letters of either case, so the
    // wider alphabetic set replaces them.
    if (cases && (cls == CC_LOWER || cls == CC_UPPER)) {
        cls = CC_ALPHA;
    }
    if (!EnsureClassTables()) {
        RegSetError(v, REG_ESPACE);
        return NULL;
    }
    const ClassTable *table = &classTables[cls];
    // Each run becomes either one character or one range, so `count` of each is enough and the
    // loop below never has to grow the vector.
    CharVector *cv = GetCharVector(v, table->count, table->count);
    if (cv == NULL) {
        return NULL;
    }
    for (int i = 0; i < table->count; i++) {
        Zol_UniChar from = table->ranges[2 * i];
        Zol_UniChar to = table->ranges[2 * i + 1];
        if (from == to) {
            AddChar(v, cv, from);
        } else {
            AddRange(v, cv, from, to);
        }
    }
    return RegIsError(v) ? NULL : cv;
}

// Answers 0 for equal and 1 for different, not an order. `length` counts characters, hence the
// scaling to bytes.
int CompareExact(const Zol_UniChar *a, const Zol_UniChar *b, size_t length)
{
    return memcmp(a, b, length * sizeof(Zol_UniChar)) != 0;
}

// Same result convention as CompareExact. Two characters match if they are identical or share a
// lower-case form, as 'A' and 'a' do.
int CompareNoCase(const Zol_UniChar *a, const Zol_UniChar *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (a[i] != b[i] && Zol_CharDowncase(a[i]) != Zol_CharDowncase(b[i])) {
            return 1;
        }
    }
    return 0;
}

}  // namespace zolregex
