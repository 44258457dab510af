/*
 * reglex.cpp --
 *
 *	The pattern lexer: turns the 16-bit pattern into tokens for the
 *	parser, for the advanced, extended and basic syntaxes and the literal
 *	mode.  It reads the "***:" and "***=" prefixes and embedded options,
 *	skips white space and comments in expanded syntax, reads escapes,
 *	bounds and bracket expressions, and rewrites the class shorthands
 *	into bracket text that it then lexes in place (interpolation).  It
 *	notes what it sees in the pattern's info bits.
 */

#include "core/utf.h"
#include "regex/reginternal.h"

namespace zolregex {

namespace {

/* An ASCII text as 16-bit characters, made at compile time. */
template <size_t N> struct UniText {
    // N counts the literal's closing NUL, so "ESC" gives N = 4 and the NUL is stored as the last
    // element.
    Zol_UniChar chars[N];
    constexpr UniText(const char (&text)[N]) : chars()
    {
        for (size_t i = 0; i < N; i++) {
            chars[i] = static_cast<unsigned char>(text[i]);
        }
    }
    const Zol_UniChar *begin() const { return chars; }
    // Stops one short of the array to keep the NUL out of the range: the 12 elements made from
    // "[[:digit:]]" give 11 characters to lex.
    const Zol_UniChar *end() const { return chars + N - 1; }
};

// Full bracket expressions replace a shorthand outside brackets; the texts without outer brackets
// replace it where a bracket is already open. None of them holds a backslash, so lexing one cannot
// reach LexEscape and ask for a second interpolation.
constexpr UniText<12> textDigit("[[:digit:]]");
constexpr UniText<13> textNotDigit("[^[:digit:]]");
constexpr UniText<10> textInDigit("[:digit:]");
constexpr UniText<12> textSpace("[[:space:]]");
constexpr UniText<13> textNotSpace("[^[:space:]]");
constexpr UniText<10> textInSpace("[:space:]");
constexpr UniText<13> textWord("[[:alnum:]_]");
constexpr UniText<14> textNotWord("[^[:alnum:]_]");
constexpr UniText<11> textInWord("[:alnum:]_");
constexpr UniText<6> textAlert("alert");
constexpr UniText<4> textEsc("ESC");

/* Results of reading an escape: a token, an interpolation to lex, or an
 * error. */
enum { ESC_ERROR = 0, ESC_TOKEN = 1, ESC_INTERPOLATED = 2 };

// While an interpolation is being read, stop is the end of the inserted text, so this is also true
// at the seam where LexNext goes back to the pattern.
inline bool AtEnd(const RegexCompileState *v) { return v->now >= v->stop; }

inline bool Have(const RegexCompileState *v, int n)
{
    return v->stop - v->now >= n;
}

// Answers false at the end of the text, so a caller can test for a character without checking the
// length first.
inline bool Next1(const RegexCompileState *v, int c)
{
    return !AtEnd(v) && *v->now == c;
}

inline void Note(RegexCompileState *v, int bits) { v->re->info |= bits; }

// Answers 1, the same number as ESC_TOKEN, so LexEscape can return this result as it is. The
// context is not touched; a caller that opens or closes a bracket or bound sets it separately.
inline int Token(RegexCompileState *v, int type, int value = 0)
{
    v->nextType = type;
    v->nextValue = value;
    return 1;
}

// Answers 0, the same number as ESC_ERROR. nextType keeps its old value, so the error state, not
// the token, tells a caller that lexing stopped.
inline int Fail(RegexCompileState *v, int e)
{
    RegSetError(v, e);
    return 0;
}

// Redirects now and stop to the inserted text and keeps the pattern's own position in outerNow and
// outerStop, from which LexNext restores it. There is room for one saved position only, and a
// non-null outerNow means it is taken.
void Interpolate(RegexCompileState *v, const Zol_UniChar *begin,
                 const Zol_UniChar *end)
{
    if (v->outerNow != NULL) {
        RegSetError(v, REG_ASSERT);
        return;
    }
    v->outerNow = v->now;
    v->outerStop = v->stop;
    v->now = begin;
    v->stop = end;
}

/* Skips white space and "#" comments of expanded syntax. */
void SkipSpace(RegexCompileState *v)
{
    bool skipped = false;
    while (!AtEnd(v)) {
        if (Zol_CharIsSpace(*v->now)) {
            v->now++;
            skipped = true;
        } else if (*v->now == '#') {
            // Stops on the newline without taking it; the outer loop then skips it as white space.
            // A comment on the last line simply runs to the end.
            while (!AtEnd(v) && *v->now != '\n') {
                v->now++;
            }
            skipped = true;
        } else {
            break;
        }
    }
    // The bit is set only when something was really skipped, since LexNext calls this before
    // nearly every token of expanded syntax.
    if (skipped) {
        Note(v, REG_UNONPOSIX);
    }
}

/* Reads between `min` and `max` digits of `base`.  The value is kept in
 * full (saturating well above 16 bits) so that callers can tell a value
 * that does not fit a character. */
uint32_t LexDigits(RegexCompileState *v, int base, int min, int max)
{
    uint32_t value = 0;
    int n = 0;
    while (n < max && !AtEnd(v)) {
        int c = *v->now;
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            break;
        }
        // A digit too large for the base ends the number and is not taken. "\018" is read in base
        // 8 as 0 and 1, giving 1, and the 8 stays as the next character.
        if (d >= base) {
            break;
        }
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
        if (value > 0x10000000u) {
            value = 0x10000000u;
        }
        v->now++;
        n++;
    }
    // A value is returned even when too few digits were found, so the caller has to look at the
    // error state before using it.
    if (n < min) {
        RegSetError(v, REG_EESCAPE);
    }
    return value;
}

/* A character value from an escape: characters are 16 bits, so only the
 * value's low 16 bits are kept (\U0001F600 is U+F600). */
int CharToken(RegexCompileState *v, uint32_t value)
{
    // LexDigits runs while this function's argument is being worked out, so its error is first
    // seen here.
    if (RegIsError(v)) {
        return 0;
    }
    return Token(v, TK_PLAIN, static_cast<int>(value & 0xFFFF));
}

int CharNamed(const Zol_UniChar *begin, const Zol_UniChar *end, int fallback)
{
    int ch;
    return LookupElement(begin, end, &ch) ? ch : fallback;
}

/*
 * Reads an escape of the advanced syntax; now is just past the backslash
 * (there is at least one character).  Inside brackets the shorthands
 * interpolate their bracket contents.
 */
int LexEscape(RegexCompileState *v, bool inBracket)
{
    int c = *v->now++;
    // A backslash before anything but a letter or digit just quotes it: "\." is a plain full stop.
    // No info bit is set for this.
    if (!Zol_CharIsAlnum(c)) {
        return Token(v, TK_PLAIN, c);
    }
    Note(v, REG_UNONPOSIX);
    switch (c) {
    case 'a':
        return Token(v, TK_PLAIN, CharNamed(textAlert.begin(), textAlert.end(), 7));
    case 'A':
        return Token(v, TK_STRBEGIN);
    // This is the backspace character; the word boundary constraint is "\y" below.
    case 'b':
        return Token(v, TK_PLAIN, 8);
    case 'B':
        return Token(v, TK_PLAIN, '\\');
    case 'c':
        Note(v, REG_UUNPORT);
        // "\c" needs a character after it, and the caller has only made sure of the "c" itself.
        if (AtEnd(v)) {
            return Fail(v, REG_EESCAPE);
        }
        // Keeps the low five bits of the next character: "A" is 0x41, so "\cA" gives 1, and "\ca"
        // gives the same.
        return Token(v, TK_PLAIN, *v->now++ & 0x1F);
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W': {
        Note(v, REG_ULOCALE);
        const Zol_UniChar *begin = NULL;
        const Zol_UniChar *end = NULL;
        // An open bracket must get only the inner part: "[\d_]" is lexed as "[[:digit:]_]",
        // whereas the full text would bring in a second pair of brackets.
        if (inBracket) {
            switch (c) {
            case 'd':
                begin = textInDigit.begin();
                end = textInDigit.end();
                break;
            case 's':
                begin = textInSpace.begin();
                end = textInSpace.end();
                break;
            case 'w':
                begin = textInWord.begin();
                end = textInWord.end();
                break;
            // The negated shorthands have no form that could stand as one item among others in a
            // bracket, so "[\D]" is an error.
            default:
                return Fail(v, REG_EESCAPE);
            }
        } else {
            switch (c) {
            case 'd':
                begin = textDigit.begin();
                end = textDigit.end();
                break;
            case 'D':
                begin = textNotDigit.begin();
                end = textNotDigit.end();
                break;
            case 's':
                begin = textSpace.begin();
                end = textSpace.end();
                break;
            case 'S':
                begin = textNotSpace.begin();
                end = textNotSpace.end();
                break;
            case 'w':
                begin = textWord.begin();
                end = textWord.end();
                break;
            default:
                begin = textNotWord.begin();
                end = textNotWord.end();
                break;
            }
        }
        Interpolate(v, begin, end);
        // No token has been made at this point. The caller has to go on lexing, and its next
        // character is the first one of the inserted text.
        return RegIsError(v) ? ESC_ERROR : ESC_INTERPOLATED;
    }
    case 'e':
        Note(v, REG_UUNPORT);
        return Token(v, TK_PLAIN, CharNamed(textEsc.begin(), textEsc.end(), 27));
    case 'f':
        return Token(v, TK_PLAIN, 12);
    case 'm':
        // Gives the same token types as "[[:<:]]" and "[[:>:]]" do through WordBracket, so the
        // parser sees a single form of word start and word end.
        return Token(v, '<');
    case 'M':
        return Token(v, '>');
    case 'n':
        return Token(v, TK_PLAIN, 10);
    case 'r':
        return Token(v, TK_PLAIN, 13);
    case 't':
        return Token(v, TK_PLAIN, 9);
    case 'u':
        return CharToken(v, LexDigits(v, 16, 4, 4));
    case 'U':
        return CharToken(v, LexDigits(v, 16, 8, 8));
    case 'v':
        return Token(v, TK_PLAIN, 11);
    // Takes as many hexadecimal digits as follow, up to 255, so "\x41b" is one character, 0x41B,
    // and not "A" followed by "b".
    case 'x':
        Note(v, REG_UUNPORT);
        return CharToken(v, LexDigits(v, 16, 1, 255));
    case 'y':
        Note(v, REG_ULOCALE);
        return Token(v, TK_WORDB);
    case 'Y':
        Note(v, REG_ULOCALE);
        return Token(v, TK_NOTWORDB);
    case 'Z':
        return Token(v, TK_STREND);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        // The first digit has already been taken as c, so step back to read the number whole, and
        // remember the place for a second reading in octal.
        const Zol_UniChar *save = --v->now;
        uint32_t n = LexDigits(v, 10, 1, 255);
        if (RegIsError(v)) {
            return 0;
        }
        // One digit is a back-reference whatever groupCount is; a longer number must not exceed
        // it. With groupCount 12, "\12" is back-reference 12; with groupCount 3 it is read again
        // as octal and gives character 10.
        if (v->now - save == 1 || n <= static_cast<uint32_t>(v->groupCount)) {
            Note(v, REG_UBACKREF);
            return Token(v, TK_BACKREF, static_cast<int>(n));
        }
        /* Too many digits for a back-reference: an octal escape. */
        v->now = save;
        Note(v, REG_UUNPORT);
        // The second reading can fail: "\81" with fewer than 81 groups has no octal digit at its
        // start, so LexDigits reports REG_EESCAPE.
        return CharToken(v, LexDigits(v, 8, 1, 3));
    }
    case '0':
        Note(v, REG_UUNPORT);
        // The zero counts as the first of at most three octal digits, so "\012" gives 10 and a
        // bare "\0" gives character 0.
        v->now--;
        return CharToken(v, LexDigits(v, 8, 1, 3));
    default:
        return Fail(v, REG_EESCAPE);
    }
}

/* "[[:<:]]" and "[[:>:]]" just after the "[": the word-start and word-end
 * constraints.  Answers the token or 0. */
int WordBracket(RegexCompileState *v)
{
    const Zol_UniChar *p = v->now;
    // All six characters must be there at once; now moves only on a full match, so otherwise the
    // caller can lex the same text as an ordinary bracket.
    if (Have(v, 6) && p[0] == '[' && p[1] == ':' && (p[2] == '<' || p[2] == '>') &&
        p[3] == ':' && p[4] == ']' && p[5] == ']') {
        int type = p[2];
        v->now += 6;
        Note(v, REG_UNONPOSIX);
        return type;
    }
    return 0;
}

// The token's value is 1 for a plain bracket and 0 for a negated one. now is just past the "[".
int LexBracketStart(RegexCompileState *v)
{
    // Has to come before the context changes, because a word constraint uses up its closing
    // brackets and lexing goes on outside any bracket.
    int word = WordBracket(v);
    if (word != 0) {
        return Token(v, word);
    }
    v->context = LX_BRACKET;
    // Taking the "^" here leaves "[" as the last token type for the next character, so "]" and "-"
    // are literal after "[^" just as they are after "[".
    if (Next1(v, '^')) {
        v->now++;
        return Token(v, '[', 0);
    }
    return Token(v, '[', 1);
}

// Settles the syntax flags before the first token, as LexStart derives the context from them.
// After "***:" it goes on to the embedded options, so "***:(?i)a" uses both.
void LexPrefixes(RegexCompileState *v)
{
    if (v->cflags & REGC_LITERAL) {
        return;
    }
    // Four characters are required, so a pattern that is just "***" passes this test by and is
    // left to the ordinary lexing.
    if (Have(v, 4) && v->now[0] == '*' && v->now[1] == '*' && v->now[2] == '*') {
        switch (v->now[3]) {
        case '?':
            RegSetError(v, REG_BADPAT);
            return;
        case '=':
            Note(v, REG_UNONPOSIX);
            v->cflags = (v->cflags | REGC_LITERAL) & ~0xE3;
            v->now += 4;
            return;
        case ':':
            Note(v, REG_UNONPOSIX);
            v->cflags |= REGC_ADVANCED;
            v->now += 4;
            break;
        default:
            RegSetError(v, REG_BADRPT);
            return;
        }
    }
    // Both parts of REGC_ADVANCED must be set; one of its bits alone would let the extended syntax
    // in.
    if ((v->cflags & REGC_ADVANCED) != REGC_ADVANCED) {
        return;
    }
    // The letter is what tells options from a group: "(?:", "(?=", "(?!" and "(?#" are left in
    // place for LexNext.
    if (!(Have(v, 3) && v->now[0] == '(' && v->now[1] == '?' &&
          Zol_CharIsAlpha(v->now[2]))) {
        return;
    }
    Note(v, REG_UNONPOSIX);
    v->now += 2;
    // Options take effect from left to right, so a later letter overrides an earlier one: "(?ic)"
    // ends with REGC_NOCASE clear.
    while (!AtEnd(v) && Zol_CharIsAlpha(*v->now)) {
        switch (*v->now) {
        case 'b':
            v->cflags &= ~(REGC_ADVANCED | REGC_LITERAL);
            break;
        case 'c':
            v->cflags &= ~REGC_NOCASE;
            break;
        case 'e':
            v->cflags |= REGC_EXTENDED;
            v->cflags &= ~(REGC_ADVFEATURES | REGC_LITERAL);
            break;
        case 'i':
            v->cflags |= REGC_NOCASE;
            break;
        case 'm':
        case 'n':
            v->cflags |= REGC_NEWLINE;
            break;
        case 'p':
            v->cflags |= REGC_NLSTOP;
            v->cflags &= ~REGC_NLANCHOR;
            break;
        case 'q':
            v->cflags |= REGC_LITERAL;
            v->cflags &= ~REGC_ADVANCED;
            break;
        case 's':
            v->cflags &= ~REGC_NEWLINE;
            break;
        case 't':
            v->cflags &= ~REGC_EXPANDED;
            break;
        case 'w':
            v->cflags |= REGC_NLANCHOR;
            v->cflags &= ~REGC_NLSTOP;
            break;
        case 'x':
            v->cflags |= REGC_EXPANDED;
            break;
        default:
            RegSetError(v, REG_BADOPT);
            return;
        }
        v->now++;
    }
    // Rejects both a list that runs to the end, as in "(?i", and one ended by another character,
    // as in "(?i:a)".
    if (!Next1(v, ')')) {
        RegSetError(v, REG_BADOPT);
        return;
    }
    v->now++;
    // Done after the whole list so that the order does not matter: "(?qx)" and "(?xq)" both end
    // with REGC_EXPANDED clear.
    if (v->cflags & REGC_LITERAL) {
        v->cflags &= ~(REGC_EXPANDED | REGC_NLSTOP | REGC_NLANCHOR);
    }
}

/* Is the token before this one the start of the pattern (for the basic
 * syntax's position-dependent "^" and "*")? */
bool AtPatternStart(const RegexCompileState *v)
{
    // With REGC_BOSONLY, LexNext puts a TK_STRBEGIN in front of the pattern, so that token also
    // counts as the start.
    return v->lastType == TK_EMPTY ||
           (v->lastType == TK_STRBEGIN && (v->cflags & REGC_BOSONLY));
}

int LexBasic(RegexCompileState *v, int c)
{
    switch (c) {
    case '*':
        // With nothing before it to repeat, "*" is literal: "*a" and "^*a" begin with or contain a
        // plain "*". In "a^*" the "^" was itself plain, so there the "*" is a quantifier.
        if (AtPatternStart(v) || v->lastType == '(' || v->lastType == '^') {
            return Token(v, TK_PLAIN, c);
        }
        return Token(v, '*', 1);
    case '[':
        return LexBracketStart(v);
    case '.':
        return Token(v, '.');
    case '^':
        if (AtPatternStart(v)) {
            return Token(v, '^');
        }
        if (v->lastType == '(') {
            Note(v, REG_UUNSPEC);
            return Token(v, '^');
        }
        return Token(v, TK_PLAIN, c);
    case '$':
        // White space between "$" and the end must go first, or "a$ " in expanded syntax would
        // make the "$" a plain character.
        if (v->cflags & REGC_EXPANDED) {
            SkipSpace(v);
        }
        if (AtEnd(v)) {
            return Token(v, '$');
        }
        // Only looks ahead; the "\)" stays in the text to be lexed as the closing token.
        if (Have(v, 2) && v->now[0] == '\\' && v->now[1] == ')') {
            Note(v, REG_UUNSPEC);
            return Token(v, '$');
        }
        return Token(v, TK_PLAIN, c);
    case '\\': {
        if (AtEnd(v)) {
            return Fail(v, REG_EESCAPE);
        }
        int e = *v->now++;
        switch (e) {
        case '(':
            return Token(v, '(', 1);
        case ')':
            return Token(v, ')', ')');
        case '{':
            Note(v, REG_UBOUNDS);
            v->context = LX_BBOUND;
            return Token(v, '{');
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            Note(v, REG_UBACKREF);
            // Takes one digit and does not consult groupCount, so "\12" is back-reference 1
            // followed by a plain "2".
            return Token(v, TK_BACKREF, e - '0');
        case '<':
            Note(v, REG_UNONPOSIX);
            return Token(v, '<');
        case '>':
            Note(v, REG_UNONPOSIX);
            return Token(v, '>');
        default:
            // A backslash before a letter or digit without a meaning here still gives that
            // character, but the info bits record it.
            if (Zol_CharIsAlnum(e)) {
                Note(v, REG_UBSALNUM | REG_UUNSPEC);
            }
            return Token(v, TK_PLAIN, e);
        }
    }
    default:
        return Token(v, TK_PLAIN, c);
    }
}

/* The greedy flag of a quantifier: a following "?" makes it non-greedy
 * in the advanced syntax. */
int Greediness(RegexCompileState *v)
{
    // Must be called just after the quantifier character was taken, since it looks at the next
    // one. Without REGC_ADVFEATURES the "?" stays in the text and is lexed as a token of its own.
    if ((v->cflags & REGC_ADVFEATURES) && Next1(v, '?')) {
        v->now++;
        Note(v, REG_UNONPOSIX);
        return 0;
    }
    return 1;
}

}  // namespace

// Sets up the context and reads the first token, so nextType is valid on return unless an error is
// set. TK_EMPTY marks that nothing came before and has to be in place when LexNext copies it to
// lastType.
void LexStart(RegexCompileState *v)
{
    LexPrefixes(v);
    if (RegIsError(v)) {
        return;
    }
    if (v->cflags & REGC_LITERAL) {
        v->context = LX_LITERAL;
    } else if (v->cflags & REGC_EXTENDED) {
        v->context = LX_ERE;
    } else {
        v->context = LX_BRE;
    }
    v->nextType = TK_EMPTY;
    LexNext(v);
}

// Makes the next LexNext call read "[[:alnum:]_]" as if it stood at the current place in the
// pattern; the pattern goes on after it.
void LexWordChars(RegexCompileState *v)
{
    Interpolate(v, textWord.begin(), textWord.end());
}

// Makes one token. The loop runs again only when something produced no token of its own: a
// shorthand that was interpolated or a "(?#...)" comment. lastType is set before the loop, so it
// still holds the real previous token after such a pass.
int LexNext(RegexCompileState *v)
{
    if (RegIsError(v)) {
        return 0;
    }
    v->lastType = v->nextType;
    // This token takes no character from the pattern; the next call finds TK_STRBEGIN in lastType
    // and starts reading.
    if (v->lastType == TK_EMPTY && (v->cflags & REGC_BOSONLY)) {
        return Token(v, TK_STRBEGIN);
    }

    for (;;) {
        // Has to come before the end test below, or the end of an inserted text would be taken for
        // the end of the pattern.
        if (v->outerNow != NULL && AtEnd(v)) {
            v->now = v->outerNow;
            v->stop = v->outerStop;
            v->outerNow = v->outerStop = NULL;
        }
        // White space matters inside brackets and in literal patterns, so those contexts are not
        // skipped.
        if ((v->cflags & REGC_EXPANDED) &&
            (v->context == LX_ERE || v->context == LX_BRE ||
             v->context == LX_EBOUND || v->context == LX_BBOUND)) {
            SkipSpace(v);
        }
        if (AtEnd(v)) {
            switch (v->context) {
            case LX_ERE:
            case LX_BRE:
            case LX_LITERAL:
                return Token(v, TK_EOS);
            case LX_EBOUND:
            case LX_BBOUND:
                return Fail(v, REG_EBRACE);
            // The remaining contexts are the bracket ones, where the pattern ended before the
            // closing "]".
            default:
                return Fail(v, REG_EBRACK);
            }
        }
        int c = *v->now++;

        switch (v->context) {
        case LX_LITERAL:
            return Token(v, TK_PLAIN, c);

        case LX_EBOUND:
        case LX_BBOUND:
            if (c == ',') {
                return Token(v, ',');
            }
            // Digits come one to a token: "{12}" gives "{", 1, 2 and "}". Putting the number
            // together is left to the reader of the tokens.
            if (c >= '0' && c <= '9') {
                return Token(v, TK_DIGIT, c - '0');
            }
            if (v->context == LX_EBOUND && c == '}') {
                v->context = LX_ERE;
                return Token(v, '}', Greediness(v));
            }
            // In the basic syntax a bound closes with "\}", so a bare "}" or any other escape in
            // it is REG_BADBR.
            if (v->context == LX_BBOUND && c == '\\' && Next1(v, '}')) {
                v->now++;
                v->context = LX_BRE;
                return Token(v, '}', 1);
            }
            return Fail(v, REG_BADBR);

        case LX_BRACKET:
            switch (c) {
            case ']':
                // A "]" right after the opening is a member: "[]a]" holds "]" and "a".
                if (v->lastType == '[') {
                    return Token(v, TK_PLAIN, c);
                }
                v->context = (v->cflags & REGC_EXTENDED) ? LX_ERE : LX_BRE;
                return Token(v, ']');
            case '-':
                // Literal when first or last: "[-a]" and "[a-]" both contain a "-", while in
                // "[a-z]" it makes a range.
                if (v->lastType == '[' || Next1(v, ']')) {
                    return Token(v, TK_PLAIN, c);
                }
                return Token(v, TK_RANGE, c);
            case '[':
                if (AtEnd(v)) {
                    return Fail(v, REG_EBRACK);
                }
                switch (*v->now) {
                case '.':
                    v->now++;
                    v->context = LX_COLLEL;
                    return Token(v, TK_COLLEL);
                case '=':
                    v->now++;
                    v->context = LX_EQUIV;
                    Note(v, REG_ULOCALE);
                    return Token(v, TK_EQUIV);
                case ':':
                    v->now++;
                    v->context = LX_CLASS;
                    Note(v, REG_ULOCALE);
                    return Token(v, TK_CLASS);
                default:
                    return Token(v, TK_PLAIN, c);
                }
            case '\\': {
                Note(v, REG_UBBS);
                if (!(v->cflags & REGC_ADVFEATURES)) {
                    return Token(v, TK_PLAIN, c);
                }
                Note(v, REG_UNONPOSIX);
                if (AtEnd(v)) {
                    return Fail(v, REG_EESCAPE);
                }
                int r = LexEscape(v, true);
                if (r == ESC_INTERPOLATED) {
                    continue;
                }
                // Only a character can be a bracket member, so constraints and back-references
                // such as "[\A]" or "[\1]" fail here.
                if (r == ESC_TOKEN && v->nextType != TK_PLAIN) {
                    return Fail(v, REG_EESCAPE);
                }
                return r;
            }
            default:
                return Token(v, TK_PLAIN, c);
            }

        case LX_COLLEL:
        case LX_EQUIV:
        case LX_CLASS: {
            int closer = v->context == LX_COLLEL ? '.'
                         : v->context == LX_EQUIV ? '='
                                                  : ':';
            // The closer counts only with "]" after it, so the "." in "[[.a.b" is plain text of
            // the name.
            if (c == closer && Next1(v, ']')) {
                v->now++;
                v->context = LX_BRACKET;
                return Token(v, TK_ITEMEND, c);
            }
            return Token(v, TK_PLAIN, c);
        }

        case LX_BRE:
            return LexBasic(v, c);

        case LX_ERE:
            switch (c) {
            case '|':
                return Token(v, '|');
            case '*':
            case '+':
            case '?':
                return Token(v, c, Greediness(v));
            case '{':
                if (v->cflags & REGC_EXPANDED) {
                    SkipSpace(v);
                }
                // The digit is only looked at and comes as the next token. "a{2}" opens a bound,
                // while "a{x" and "a{,3}" have a plain "{".
                if (!AtEnd(v) && Zol_CharIsDigit(*v->now)) {
                    Note(v, REG_UBOUNDS);
                    v->context = LX_EBOUND;
                    return Token(v, '{');
                }
                Note(v, REG_UBRACES | REG_UUNSPEC);
                return Token(v, TK_PLAIN, c);
            case '(':
                if ((v->cflags & REGC_ADVFEATURES) && Next1(v, '?')) {
                    Note(v, REG_UNONPOSIX);
                    v->now++;
                    if (AtEnd(v)) {
                        return Fail(v, REG_BADRPT);
                    }
                    switch (*v->now++) {
                    case ':':
                        return Token(v, '(', 0);
                    case '=':
                        Note(v, REG_ULOOKAHEAD);
                        return Token(v, TK_LOOKAHEAD, 1);
                    case '!':
                        Note(v, REG_ULOOKAHEAD);
                        return Token(v, TK_LOOKAHEAD, 0);
                    case '#':
                        // An unclosed comment swallows the rest of the pattern, which then ends
                        // normally.
                        while (!AtEnd(v) && *v->now != ')') {
                            v->now++;
                        }
                        if (!AtEnd(v)) {
                            v->now++;
                        }
                        continue;
                    default:
                        return Fail(v, REG_BADRPT);
                    }
                }
                // Value 0 means a group that does not capture. keepCaptures overrides REGC_NOSUB
                // and leaves the groups capturing.
                if ((v->cflags & REGC_NOSUB) && !v->keepCaptures) {
                    return Token(v, '(', 0);
                }
                return Token(v, '(', 1);
            case ')':
                if (v->lastType == '(') {
                    Note(v, REG_UUNSPEC);
                }
                return Token(v, ')', c);
            case '^':
            case '$':
            case '.':
                return Token(v, c);
            case '[':
                return LexBracketStart(v);
            case '\\': {
                if (AtEnd(v)) {
                    return Fail(v, REG_EESCAPE);
                }
                if (!(v->cflags & REGC_ADVFEATURES)) {
                    int e = *v->now++;
                    if (Zol_CharIsAlnum(e)) {
                        Note(v, REG_UBSALNUM | REG_UUNSPEC);
                    }
                    return Token(v, TK_PLAIN, e);
                }
                int r = LexEscape(v, false);
                if (r == ESC_INTERPOLATED) {
                    continue;
                }
                return r;
            }
            default:
                return Token(v, TK_PLAIN, c);
            }

        default:
            return Fail(v, REG_ASSERT);
        }
    }
}

}  // namespace zolregex
