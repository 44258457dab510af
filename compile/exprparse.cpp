/*
 * exprparse.cpp --
 *
 *	The expression parser.  It turns the text of an expression into a
 *	tree of parse tokens held in a Zol_Parse record, for the expression
 *	compiler to walk.  Two token types exist only here: a sub-expression
 *	token (its text is the whole sub-expression, its components every
 *	token of it that follows) and an operator token (an operator or a
 *	function name, always the first component of its sub-expression).
 *
 *	The parser is a recursive descent with one level per precedence, over
 *	a small lexer.  Operands, variables, bracketed commands, braced and
 *	quoted words are handed to the script parser, which appends their
 *	tokens.  Like the script parser it never writes into the text and
 *	never reads at or past its end.
 *
 *	Two things keep bad input from costing more than it should:
 *	  - a chain of operators of one precedence (1+2+3+...) is wrapped into
 *	    its sub-expression tokens once, at the end of the chain, rather
 *	    than once per operator, and a run of unary operators or of "?:"
 *	    else-parts is read in a loop; long flat expressions therefore cost
 *	    linear time and no recursion;
 *	  - the recursion that remains (parentheses, function arguments and
 *	    the then-parts of "?:") is counted together with the script
 *	    parser's nesting of the words inside, and stops with an error at
 *	    ZOL_MAX_PARSE_DEPTH.
 */

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/interp.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/parse.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Lexemes.
 * ------------------------------------------------------------------------
 */

enum Lexeme {
    LITERAL = 0,  /* a number or a boolean word */
    FUNCNAME = 1, /* a letter followed by letters, digits and "_" */
    OPEN_BRACKET = 2,
    OPEN_BRACE = 3,
    OPEN_PAREN = 4,
    CLOSE_PAREN = 5,
    DOLLAR = 6,
    QUOTE = 7,
    COMMA = 8,
    END = 9,          /* the end of the expression */
    UNKNOWN = 10,     /* a single "=" */
    UNKNOWN_CHAR = 11, /* any other character */
    MULT = 12,
    DIVIDE = 13,
    MOD = 14,
    PLUS = 15,
    MINUS = 16,
    LEFT_SHIFT = 17,
    RIGHT_SHIFT = 18,
    LESS = 19,
    GREATER = 20,
    LEQ = 21,
    GEQ = 22,
    EQUAL = 23,
    NEQ = 24,
    BIT_AND = 25,
    BIT_XOR = 26,
    BIT_OR = 27,
    AND = 28,
    OR = 29,
    QUESTY = 30,
    COLON = 31,
    NOT = 32,
    BIT_NOT = 33,
    STREQ = 34,
    STRNEQ = 35,
};

/* The names of the lexemes, as the messages show them. */
static const char *const lexemeNames[] = {
    "LITERAL", "FUNCNAME", "[",  "{",  "(",  ")",  "$",  "\"", ",",
    "END",     "UNKNOWN",  "UNKNOWN_CHAR",   "*",  "/",  "%",  "+",
    "-",       "<<",       ">>", "<",  ">",  "<=", ">=", "==", "!=",
    "&",       "^",        "|",  "&&", "||", "?",  ":",  "!",  "~",
    "eq",      "ne",
};

/*
 * The precedence levels of the binary operators, loosest first; the
 * levels below MULTIPLICATIVE are the unary operators and the primaries.
 */
enum Level {
    LOGICAL_OR_LEVEL,
    LOGICAL_AND_LEVEL,
    BIT_OR_LEVEL,
    BIT_XOR_LEVEL,
    BIT_AND_LEVEL,
    EQUALITY_LEVEL,
    RELATIONAL_LEVEL,
    SHIFT_LEVEL,
    ADDITIVE_LEVEL,
    MULTIPLICATIVE_LEVEL,
    BINARY_LEVELS, /* not a level: their number */
    NOT_BINARY = -1,
};

static int BinaryLevel(int lexeme)
{
    switch (lexeme) {
    case OR: return LOGICAL_OR_LEVEL;
    case AND: return LOGICAL_AND_LEVEL;
    case BIT_OR: return BIT_OR_LEVEL;
    case BIT_XOR: return BIT_XOR_LEVEL;
    case BIT_AND: return BIT_AND_LEVEL;
    case EQUAL: case NEQ: case STREQ: case STRNEQ: return EQUALITY_LEVEL;
    case LESS: case GREATER: case LEQ: case GEQ: return RELATIONAL_LEVEL;
    case LEFT_SHIFT: case RIGHT_SHIFT: return SHIFT_LEVEL;
    case PLUS: case MINUS: return ADDITIVE_LEVEL;
    case MULT: case DIVIDE: case MOD: return MULTIPLICATIVE_LEVEL;
    default: return NOT_BINARY;
    }
}

static inline bool IsUnaryOperator(int lexeme)
{
    return lexeme == PLUS || lexeme == MINUS || lexeme == NOT ||
           lexeme == BIT_NOT;
}

/*
 * ------------------------------------------------------------------------
 * The parse state.
 * ------------------------------------------------------------------------
 */

/*
 * An operator read but not yet given its tokens, or a "?" whose
 * sub-expression is not yet complete.  For a binary operator `token` is
 * the token count after its right operand and `end` the end of that
 * operand's text; for a "?" `token` is the index of its sub-expression
 * token.
 */
struct PendingOperator {
    const char *start;
    int size;
    int token;
    const char *end;
};

#define INLINE_PENDING 16

struct ExprParseState {
    Zol_Parse *parse;
    int lexeme;          /* the current lexeme's kind */
    const char *start;   /* its first byte */
    int size;            /* its bytes */
    const char *next;    /* where the next lexeme is looked for */
    const char *prevEnd; /* the end of the previous lexeme */
    const char *originalExpr;
    const char *lastChar; /* the end of the expression */
    int depth;            /* ParseConditional calls active */
    /* The operators pending in the levels being parsed, innermost last;
     * every level takes its own off before it returns. */
    PendingOperator *pending;
    int pendingCount;
    int pendingCapacity;
    PendingOperator inlinePending[INLINE_PENDING];
};

static void PushPending(ExprParseState *state, const char *start, int size,
                        int token, const char *end)
{
    if (state->pendingCount == state->pendingCapacity) {
        int capacity = ZolCheckedMul(state->pendingCapacity, 2);
        PendingOperator *grown =
            static_cast<PendingOperator *>(Zol_AllocMemory(ZolCheckedMul(
                capacity, static_cast<int>(sizeof(PendingOperator)))));
        std::memcpy(grown, state->pending,
                    static_cast<size_t>(state->pendingCount) *
                        sizeof(PendingOperator));
        if (state->pending != state->inlinePending) {
            Zol_FreeMemory(state->pending);
        }
        state->pending = grown;
        state->pendingCapacity = capacity;
    }
    state->pending[state->pendingCount++] = {start, size, token, end};
}

/*
 * ------------------------------------------------------------------------
 * Tokens.
 * ------------------------------------------------------------------------
 */

static inline void SetToken(Zol_Token *token, int type, const char *start,
                            int size, int componentCount)
{
    token->type = type;
    token->start = start;
    token->size = size;
    token->componentCount = componentCount;
}

/* Appends a token; returns its index. */
static int AppendToken(Zol_Parse *parse, int type, const char *start,
                       int size, int componentCount)
{
    if (parse->tokenCount == parse->tokenCapacity) {
        ZolGrowTokenArray(parse);
    }
    int index = parse->tokenCount++;
    SetToken(&parse->tokens[index], type, start, size, componentCount);
    return index;
}

/* Moves the tokens from `index` on up by `count`, leaving `count`
 * unfilled tokens at `index`. */
static void OpenTokenSlots(Zol_Parse *parse, int index, int count)
{
    while (parse->tokenCount + count > parse->tokenCapacity) {
        ZolGrowTokenArray(parse);
    }
    std::memmove(&parse->tokens[index + count], &parse->tokens[index],
                 static_cast<size_t>(parse->tokenCount - index) *
                     sizeof(Zol_Token));
    parse->tokenCount += count;
}

/*
 * Gives the binary operators pending above `base` their sub-expression
 * and operator tokens.  They were read left to right in one chain of a
 * single precedence whose first token is `firstToken` and whose text
 * starts at `start`; being left-associative, the last one read is the
 * outermost, so its pair comes first, and every pair is followed by the
 * pairs of the operators before it and then by all of the operands.
 */
static void WrapSubExprTokens(ExprParseState *state, int firstToken,
                              const char *start, int base)
{
    int count = state->pendingCount - base;
    if (count == 0) {
        return;
    }
    Zol_Parse *parse = state->parse;
    OpenTokenSlots(parse, firstToken, 2 * count);
    for (int i = 0; i < count; i++) {
        const PendingOperator *op = &state->pending[base + i];
        int sub = firstToken + 2 * (count - 1 - i);
        /* The operand tokens moved up by 2 * count. */
        int end = op->token + 2 * count;
        SetToken(&parse->tokens[sub], ZOL_TOKEN_SUB_EXPR, start,
                 static_cast<int>(op->end - start), end - sub - 1);
        SetToken(&parse->tokens[sub + 1], ZOL_TOKEN_OPERATOR, op->start,
                 op->size, 0);
    }
    state->pendingCount = base;
}

/*
 * ------------------------------------------------------------------------
 * Errors.
 * ------------------------------------------------------------------------
 */

/* At most this much of the expression is quoted in a message. */
#define QUOTED_EXPR_BYTES 60

/* Appends the expression as a message quotes it: whole up to 60 bytes,
 * else its first 60 bytes and "..."; a NUL byte ends it. */
static void AppendQuotedExpr(Zol_DynString *ds, const ExprParseState *state)
{
    int length = static_cast<int>(state->lastChar - state->originalExpr);
    int shown = length > QUOTED_EXPR_BYTES ? QUOTED_EXPR_BYTES : length;
    shown = static_cast<int>(
        strnlen(state->originalExpr, static_cast<size_t>(shown)));
    Zol_DynStringAppend(ds, "\"", 1);
    Zol_DynStringAppend(ds, state->originalExpr, shown);
    if (length > QUOTED_EXPR_BYTES) {
        Zol_DynStringAppend(ds, "...", 3);
    }
    Zol_DynStringAppend(ds, "\"", 1);
}

/*
 * Fails the parse with a syntax error at the current lexeme: the message
 * names the expression and the reason.
 */
static int ReportParseSyntaxError(ExprParseState *state, const char *reason)
{
    Zol_Parse *parse = state->parse;
    if (parse->interp != NULL) {
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        Zol_DynStringAppend(&ds, "syntax error in expression ", -1);
        AppendQuotedExpr(&ds, state);
        Zol_DynStringAppend(&ds, ": ", 2);
        Zol_DynStringAppend(&ds, reason, -1);
        Zol_DynStringToResult(parse->interp, &ds);
    }
    parse->errorType = ZOL_PARSE_SYNTAX;
    parse->term = state->start;
    return ZOL_ERROR;
}

/*
 * Fails the parse because it would recurse deeper than the parser allows;
 * each level of parentheses, function call or "?" then-part is one.
 */
static int ReportTooDeep(ExprParseState *state)
{
    Zol_Parse *parse = state->parse;
    if (parse->interp != NULL) {
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        Zol_DynStringAppend(&ds, "nesting too deep in expression ", -1);
        AppendQuotedExpr(&ds, state);
        Zol_DynStringToResult(parse->interp, &ds);
    }
    parse->errorType = ZOL_PARSE_TOO_DEEP;
    parse->term = state->start;
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * The lexer.
 * ------------------------------------------------------------------------
 */

static inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static inline bool IsAsciiLetter(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static inline bool IsExprSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

static inline int DigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 36;
}

/*
 * Reads the integer at `p` (a digit) as strtoull in base 0 would: "0x"
 * and a hexadecimal digit start base 16, another leading 0 base 8.
 * Returns the end of the digits, all of which are read; `*overflow` is
 * set when the value does not fit.  The limit is the largest signed
 * 64-bit integer rather than the unsigned one, because a literal is later
 * read as a signed wide integer: 18446744073709551615 would otherwise
 * become -1.
 */
static const char *ScanInteger(const char *p, const char *end, bool *overflow)
{
    int base = 10;
    if (p[0] == '0') {
        if (end - p > 2 && (p[1] == 'x' || p[1] == 'X') &&
            DigitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    const uint64_t limit = INT64_MAX;
    uint64_t value = 0;
    *overflow = false;
    for (int d; p < end && (d = DigitValue(*p)) < base; p++) {
        uint64_t digit = static_cast<uint64_t>(d);
        if (*overflow || value > (limit - digit) / static_cast<uint64_t>(base)) {
            *overflow = true;
        } else {
            value = value * static_cast<uint64_t>(base) + digit;
        }
    }
    return p;
}

/*
 * The end of the longest text at `p` that strtod could read there when
 * `p` is a digit, "." or "n"/"N" not starting an integer: a decimal
 * number with its fraction and exponent, or "nan" with an optional
 * parenthesised tag.  strtod itself decides how much of it is a number.
 */
static const char *DoubleCandidateEnd(const char *p, const char *end)
{
    if (*p == 'n' || *p == 'N') {
        if (end - p < 3 || (p[1] != 'a' && p[1] != 'A') ||
            (p[2] != 'n' && p[2] != 'N')) {
            return p;
        }
        p += 3;
        if (p < end && *p == '(') {
            const char *q = p + 1;
            while (q < end && (DigitValue(*q) < 36 || *q == '_')) {
                q++;
            }
            if (q < end && *q == ')') {
                p = q + 1;
            }
        }
        return p;
    }
    while (p < end && IsDigit(*p)) {
        p++;
    }
    if (p < end && *p == '.') {
        p++;
        while (p < end && IsDigit(*p)) {
            p++;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        if (p < end && (*p == '+' || *p == '-')) {
            p++;
        }
        while (p < end && IsDigit(*p)) {
            p++;
        }
    }
    return p;
}

/*
 * Reads a double at `p` with strtod on a NUL-terminated copy of the
 * candidate text.  Returns the bytes read (0: none), the value and the
 * errno strtod left.
 */
static int ConvertDouble(const char *p, const char *end, double *valuePtr,
                         int *errorPtr)
{
    int length = static_cast<int>(DoubleCandidateEnd(p, end) - p);
    if (length == 0) {
        return 0;
    }
    char small[64];
    char *copy = small;
    if (length >= static_cast<int>(sizeof(small))) {
        copy = static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    }
    std::memcpy(copy, p, static_cast<size_t>(length));
    copy[length] = '\0';
    errno = 0;
    char *stop;
    *valuePtr = std::strtod(copy, &stop);
    *errorPtr = errno;
    int used = static_cast<int>(stop - copy);
    if (copy != small) {
        Zol_FreeMemory(copy);
    }
    return used;
}

static inline void SetLexeme(ExprParseState *state, int lexeme,
                             const char *start, int size)
{
    state->lexeme = lexeme;
    state->start = start;
    state->size = size;
    state->next = start + size;
}

/*
 * Reads a number at `p` when one starts there: *takenPtr is set when the
 * lexeme is a LITERAL.  Fails on integers that do not fit, invalid octal
 * numbers and doubles out of range.
 */
static int ScanNumber(ExprParseState *state, const char *p, bool *takenPtr)
{
    Zol_Parse *parse = state->parse;
    Zol_Interp *interp = parse->interp;
    const char *end = state->lastChar;
    *takenPtr = false;
    if (IsDigit(*p) && ZolSeemsInteger(p, static_cast<int>(end - p))) {
        bool overflow;
        const char *q = ScanInteger(p, end, &overflow);
        if (overflow) {
            if (interp != NULL) {
                Zol_ResetResult(interp);
                Zol_SetResult(interp, const_cast<char *>(ZOL_INTEGER_TOO_LARGE),
                              ZOL_STATIC);
                Zol_SetErrorCode(interp, "ARITH", "IOVERFLOW",
                                 ZOL_INTEGER_TOO_LARGE,
                                 static_cast<char *>(NULL));
            }
            parse->errorType = ZOL_PARSE_BAD_NUMBER;
            return ZOL_ERROR;
        }
        if (q < end && IsDigit(*q)) {
            /* A digit the octal reading stopped at, as in 09. */
            const char *digitsEnd = q;
            while (digitsEnd < end && IsDigit(*digitsEnd)) {
                digitsEnd++;
            }
            if (interp != NULL) {
                Zol_DynString ds;
                Zol_DynStringInit(&ds);
                Zol_DynStringAppend(&ds, "\"", 1);
                Zol_DynStringAppend(&ds, p, static_cast<int>(digitsEnd - p));
                Zol_DynStringAppend(&ds, "\" is an invalid octal number", -1);
                Zol_DynStringToResult(interp, &ds);
            }
            parse->errorType = ZOL_PARSE_BAD_NUMBER;
            return ZOL_ERROR;
        }
        SetLexeme(state, LITERAL, p, static_cast<int>(q - p));
        *takenPtr = true;
        return ZOL_OK;
    }
    double value;
    int error;
    int used = ConvertDouble(p, end, &value, &error);
    if (used == 0) {
        return ZOL_OK;
    }
    if (error == ERANGE || error == EDOM) {
        if (interp != NULL) {
            /* strtod reports an underflow to a subnormal number as a range
             * error too; it is too small, not too large, so the report is
             * given zero for it. */
            errno = error;
            ZolSetFloatErrorResult(interp,
                                   std::fabs(value) < DBL_MIN ? 0.0 : value);
        }
        parse->errorType = ZOL_PARSE_BAD_NUMBER;
        return ZOL_ERROR;
    }
    SetLexeme(state, LITERAL, p, used);
    *takenPtr = true;
    return ZOL_OK;
}

/* The operators and punctuation: sets the lexeme and answers true, or
 * answers false when `p` starts none of them. */
static bool ScanOperator(ExprParseState *state, const char *p)
{
    const char *end = state->lastChar;
    char second = p + 1 < end ? p[1] : '\0';
    int lexeme;
    int size = 1;
    switch (*p) {
    case '[': lexeme = OPEN_BRACKET; break;
    case '{': lexeme = OPEN_BRACE; break;
    case '(': lexeme = OPEN_PAREN; break;
    case ')': lexeme = CLOSE_PAREN; break;
    case '$': lexeme = DOLLAR; break;
    case '"': lexeme = QUOTE; break;
    case ',': lexeme = COMMA; break;
    case '*': lexeme = MULT; break;
    case '/': lexeme = DIVIDE; break;
    case '%': lexeme = MOD; break;
    case '+': lexeme = PLUS; break;
    case '-': lexeme = MINUS; break;
    case '?': lexeme = QUESTY; break;
    case ':': lexeme = COLON; break;
    case '~': lexeme = BIT_NOT; break;
    case '^': lexeme = BIT_XOR; break;
    case '<':
        lexeme = second == '<' ? LEFT_SHIFT : second == '=' ? LEQ : LESS;
        break;
    case '>':
        lexeme = second == '>' ? RIGHT_SHIFT : second == '=' ? GEQ : GREATER;
        break;
    case '=': lexeme = second == '=' ? EQUAL : UNKNOWN; break;
    case '!': lexeme = second == '=' ? NEQ : NOT; break;
    case '&': lexeme = second == '&' ? AND : BIT_AND; break;
    case '|': lexeme = second == '|' ? OR : BIT_OR; break;
    case 'e':
        if (second != 'q') {
            return false;
        }
        lexeme = STREQ;
        break;
    case 'n':
        if (second != 'e') {
            return false;
        }
        lexeme = STRNEQ;
        break;
    default:
        return false;
    }
    if (lexeme == LEFT_SHIFT || lexeme == RIGHT_SHIFT || lexeme == LEQ ||
        lexeme == GEQ || lexeme == EQUAL || lexeme == NEQ || lexeme == AND ||
        lexeme == OR || lexeme == STREQ || lexeme == STRNEQ) {
        size = 2;
    }
    SetLexeme(state, lexeme, p, size);
    return true;
}

/* The boolean words that are literals rather than function names. */
static bool IsBooleanWord(const char *p, int size)
{
    static const char *const words[] = {"false", "no", "off",
                                        "on",    "true", "yes"};
    for (const char *word : words) {
        if (static_cast<int>(std::strlen(word)) == size &&
            std::memcmp(word, p, static_cast<size_t>(size)) == 0) {
            return true;
        }
    }
    return false;
}

/*
 * A function name, a boolean word or a character not legal in
 * expressions.  A character counts as a letter or digit when the low
 * 8 bits of its 16-bit code are an ASCII letter or digit.
 */
static void ScanName(ExprParseState *state, const char *p)
{
    const char *end = state->lastChar;
    Zol_UniChar ch;
    int length = ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p), &ch);
    if (!IsAsciiLetter(ch & 0xFF)) {
        SetLexeme(state, UNKNOWN_CHAR, p, length);
        return;
    }
    const char *q = p + length;
    while (q < end) {
        length = ZolDecodeUtf8CharBounded(q, static_cast<int>(end - q), &ch);
        unsigned low = ch & 0xFF;
        if (!IsAsciiLetter(low) && !(low >= '0' && low <= '9') && low != '_') {
            break;
        }
        q += length;
    }
    int size = static_cast<int>(q - p);
    SetLexeme(state, IsBooleanWord(p, size) ? LITERAL : FUNCNAME, p, size);
}

/*
 * Reads the next lexeme.  White space and backslash-newlines before it
 * are skipped, and the parse record's `term` is left at its start.
 */
static int NextExprLexeme(ExprParseState *state)
{
    Zol_Parse *parse = state->parse;
    const char *end = state->lastChar;
    const char *p = state->next;
    state->prevEnd = p;
    while (p < end) {
        if (IsExprSpace(*p)) {
            p++;
        } else if (*p == '\\' && p + 1 < end && p[1] == '\n') {
            p += 2;
        } else {
            break;
        }
    }
    parse->term = p;
    if (p == end) {
        SetLexeme(state, END, p, 0);
        return ZOL_OK;
    }
    char c = *p;
    if (IsDigit(c) || c == '.' || c == 'n' || c == 'N') {
        bool taken;
        if (ScanNumber(state, p, &taken) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (taken) {
            return ZOL_OK;
        }
    }
    if (!ScanOperator(state, p)) {
        ScanName(state, p);
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The grammar.
 * ------------------------------------------------------------------------
 */

static int ParseConditional(ExprParseState *state);
static int ParseUnary(ExprParseState *state);

/*
 * One level of left-associative binary operators, from logical-or
 * (level 0) to multiplicative; the operands are the next tighter level.
 * The operators met are kept pending and wrapped into tokens together
 * when the chain ends.
 */
static int ParseBinary(ExprParseState *state, int level)
{
    Zol_Parse *parse = state->parse;
    int firstToken = parse->tokenCount;
    const char *start = state->start;
    int base = state->pendingCount;
    int operandLevel = level + 1;
    int code = operandLevel == BINARY_LEVELS ? ParseUnary(state)
                                             : ParseBinary(state, operandLevel);
    if (code != ZOL_OK) {
        return ZOL_ERROR;
    }
    while (BinaryLevel(state->lexeme) == level) {
        const char *opStart = state->start;
        int opSize = state->size;
        if (NextExprLexeme(state) != ZOL_OK) {
            return ZOL_ERROR;
        }
        code = operandLevel == BINARY_LEVELS ? ParseUnary(state)
                                             : ParseBinary(state, operandLevel);
        if (code != ZOL_OK) {
            return ZOL_ERROR;
        }
        PushPending(state, opStart, opSize, parse->tokenCount,
                    state->prevEnd);
    }
    WrapSubExprTokens(state, firstToken, start, base);
    return ZOL_OK;
}

/* A braced or quoted word: the script parser's tokens for it, under a word
 * token when there are two or more. */
static int ParseWordOperand(ExprParseState *state, int sub)
{
    Zol_Parse *parse = state->parse;
    const char *start = state->start;
    int available = static_cast<int>(state->lastChar - start);
    int first = parse->tokenCount;
    const char *wordEnd;
    int code;
    if (state->lexeme == OPEN_BRACE) {
        code = Zol_ParseBraces(parse->interp, start, available, parse, 1,
                               &wordEnd);
    } else {
        code = ZolParseNestedQuotedString(parse->interp, start, available,
                                          parse, &wordEnd, state->depth);
    }
    if (code != ZOL_OK) {
        return ZOL_ERROR;
    }
    int size = static_cast<int>(wordEnd - start);
    int added = parse->tokenCount - first;
    if (added > 1) {
        OpenTokenSlots(parse, first, 1);
        SetToken(&parse->tokens[first], ZOL_TOKEN_WORD, start, size, added);
        added++;
    }
    parse->tokens[sub].size = size;
    parse->tokens[sub].componentCount = added;
    state->next = wordEnd;
    return ZOL_OK;
}

/* 1 when `name` is a math function of the interpreter. */
static bool IsMathFunction(Zol_Interp *interp, const char *name, int size)
{
    std::string key(name, static_cast<size_t>(size));
    return Zol_FindHashEntry(&interp->mathFunctions, key.c_str()) != NULL;
}

/* A function call: the name's operator token, then one sub-expression per
 * argument, up to the ")" that is the current lexeme on success. */
static int ParseFunctionCall(ExprParseState *state, int sub)
{
    Zol_Parse *parse = state->parse;
    const char *name = state->start;
    int nameSize = state->size;
    AppendToken(parse, ZOL_TOKEN_OPERATOR, name, nameSize, 0);
    if (NextExprLexeme(state) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (state->lexeme != OPEN_PAREN) {
        if (parse->interp != NULL &&
            IsMathFunction(parse->interp, name, nameSize)) {
            return ReportParseSyntaxError(
                state, "expected parenthesis enclosing function arguments");
        }
        return ReportParseSyntaxError(state,
                                      "variable references require preceding $");
    }
    if (NextExprLexeme(state) != ZOL_OK) {
        return ZOL_ERROR;
    }
    while (state->lexeme != CLOSE_PAREN) {
        if (ParseConditional(state) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (state->lexeme == COMMA) {
            if (NextExprLexeme(state) != ZOL_OK) {
                return ZOL_ERROR;
            }
        } else if (state->lexeme != CLOSE_PAREN) {
            return ReportParseSyntaxError(
                state, "missing close parenthesis at end of function call");
        }
    }
    Zol_Token *token = &parse->tokens[sub];
    token->size = static_cast<int>(state->start + state->size - name);
    token->componentCount = parse->tokenCount - sub - 1;
    return ZOL_OK;
}

/* The reason a lexeme cannot start an operand. */
static int ReportBadOperand(ExprParseState *state)
{
    switch (state->lexeme) {
    case CLOSE_PAREN:
        return ReportParseSyntaxError(state, "unexpected close parenthesis");
    case COMMA:
        return ReportParseSyntaxError(
            state, "commas can only separate function arguments");
    case END:
        return ReportParseSyntaxError(state, "premature end of expression");
    case UNKNOWN:
        return ReportParseSyntaxError(
            state, "single equality character not legal in expressions");
    case UNKNOWN_CHAR:
        return ReportParseSyntaxError(state,
                                      "character not legal in expressions");
    case QUESTY:
        return ReportParseSyntaxError(state,
                                      "unexpected ternary 'then' separator");
    case COLON:
        return ReportParseSyntaxError(state,
                                      "unexpected ternary 'else' separator");
    default: {
        std::string reason = "unexpected operator ";
        reason += lexemeNames[state->lexeme];
        return ReportParseSyntaxError(state, reason.c_str());
    }
    }
}

/*
 * An operand: a parenthesised expression (which leaves no token of its
 * own), or a sub-expression token followed by the operand's tokens.
 */
static int ParsePrimary(ExprParseState *state)
{
    Zol_Parse *parse = state->parse;
    if (state->lexeme == OPEN_PAREN) {
        if (NextExprLexeme(state) != ZOL_OK ||
            ParseConditional(state) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (state->lexeme != CLOSE_PAREN) {
            return ReportParseSyntaxError(state, "looking for close parenthesis");
        }
    } else {
        const char *start = state->start;
        int available = static_cast<int>(state->lastChar - start);
        int sub = AppendToken(parse, ZOL_TOKEN_SUB_EXPR, start, 0, 0);
        switch (state->lexeme) {
        case LITERAL:
            AppendToken(parse, ZOL_TOKEN_TEXT, start, state->size, 0);
            parse->tokens[sub].size = state->size;
            parse->tokens[sub].componentCount = 1;
            break;
        case FUNCNAME:
            if (ParseFunctionCall(state, sub) != ZOL_OK) {
                return ZOL_ERROR;
            }
            break;
        case OPEN_BRACKET: {
            if (ZolParseNestedCommand(parse, start, state->lastChar,
                                      state->depth) != ZOL_OK) {
                return ZOL_ERROR;
            }
            int size = parse->tokens[parse->tokenCount - 1].size;
            parse->tokens[sub].size = size;
            parse->tokens[sub].componentCount = 1;
            state->next = start + size;
            break;
        }
        case OPEN_BRACE:
        case QUOTE:
            if (ParseWordOperand(state, sub) != ZOL_OK) {
                return ZOL_ERROR;
            }
            break;
        case DOLLAR: {
            int var = parse->tokenCount;
            if (ZolParseNestedVarName(parse->interp, start, available, parse,
                                      state->depth) != ZOL_OK) {
                return ZOL_ERROR;
            }
            const Zol_Token *token = &parse->tokens[var];
            parse->tokens[sub].size = token->size;
            parse->tokens[sub].componentCount = token->componentCount + 1;
            state->next = start + token->size;
            break;
        }
        default:
            return ReportBadOperand(state);
        }
    }
    if (NextExprLexeme(state) != ZOL_OK) {
        return ZOL_ERROR;
    }
    parse->term = state->next;
    return ZOL_OK;
}

/*
 * Unary operators before a primary.  A run of them is read in a loop;
 * each one's sub-expression starts at the operator and ends with the
 * primary, the first one read being the outermost.
 */
static int ParseUnary(ExprParseState *state)
{
    Zol_Parse *parse = state->parse;
    int firstToken = parse->tokenCount;
    int base = state->pendingCount;
    while (IsUnaryOperator(state->lexeme)) {
        PushPending(state, state->start, state->size, 0, NULL);
        if (NextExprLexeme(state) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    if (ParsePrimary(state) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int count = state->pendingCount - base;
    if (count == 0) {
        return ZOL_OK;
    }
    OpenTokenSlots(parse, firstToken, 2 * count);
    for (int i = 0; i < count; i++) {
        const PendingOperator *op = &state->pending[base + i];
        int sub = firstToken + 2 * i;
        SetToken(&parse->tokens[sub], ZOL_TOKEN_SUB_EXPR, op->start,
                 static_cast<int>(state->prevEnd - op->start),
                 parse->tokenCount - sub - 1);
        SetToken(&parse->tokens[sub + 1], ZOL_TOKEN_OPERATOR, op->start,
                 op->size, 0);
    }
    state->pendingCount = base;
    return ZOL_OK;
}

/*
 * A conditional: logical-or, optionally followed by "?" conditional ":"
 * conditional.  The else-part of a "?:" is itself read in the loop
 * (a?b:c?d:e), so that only then-parts recurse; every "?:" of the chain
 * ends where the last else-part ends.
 */
static int ParseConditionalChain(ExprParseState *state)
{
    Zol_Parse *parse = state->parse;
    int base = state->pendingCount;
    for (;;) {
        int firstToken = parse->tokenCount;
        const char *start = state->start;
        if (ParseBinary(state, LOGICAL_OR_LEVEL) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (state->lexeme != QUESTY) {
            break;
        }
        OpenTokenSlots(parse, firstToken, 2);
        SetToken(&parse->tokens[firstToken], ZOL_TOKEN_SUB_EXPR, start, 0, 0);
        SetToken(&parse->tokens[firstToken + 1], ZOL_TOKEN_OPERATOR,
                 state->start, 1, 0);
        PushPending(state, start, 0, firstToken, NULL);
        if (NextExprLexeme(state) != ZOL_OK ||
            ParseConditional(state) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (state->lexeme != COLON) {
            return ReportParseSyntaxError(state,
                                          "missing colon from ternary conditional");
        }
        if (NextExprLexeme(state) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    for (int i = base; i < state->pendingCount; i++) {
        Zol_Token *sub = &parse->tokens[state->pending[i].token];
        sub->size = static_cast<int>(state->prevEnd - sub->start);
        sub->componentCount =
            parse->tokenCount - state->pending[i].token - 1;
    }
    state->pendingCount = base;
    return ZOL_OK;
}

static int ParseConditional(ExprParseState *state)
{
    if (state->depth >= ZOL_MAX_PARSE_DEPTH) {
        return ReportTooDeep(state);
    }
    state->depth++;
    int code = ParseConditionalChain(state);
    state->depth--;
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The entry point.
 * ------------------------------------------------------------------------
 */

int Zol_ParseExpression(Zol_Interp *interp, const char *text, int numBytes,
                        Zol_Parse *parse)
{
    if (text == NULL) {
        text = "";
        numBytes = 0;
    } else if (numBytes < 0) {
        numBytes = static_cast<int>(std::strlen(text));
    }
    parse->commentStart = NULL;
    parse->commentSize = 0;
    parse->commandStart = NULL;
    parse->commandSize = 0;
    parse->wordCount = 0;
    parse->tokens = parse->inlineTokens;
    parse->tokenCount = 0;
    parse->tokenCapacity = ZOL_PARSE_INLINE_TOKENS;
    parse->errorType = ZOL_PARSE_SUCCESS;
    parse->string = text;
    parse->end = text + numBytes;
    parse->interp = interp;
    parse->term = text;
    parse->incomplete = 0;

    ExprParseState state;
    state.parse = parse;
    state.lexeme = UNKNOWN;
    state.start = text;
    state.size = 0;
    state.next = text;
    state.prevEnd = text;
    state.originalExpr = text;
    state.lastChar = text + numBytes;
    state.depth = 0;
    state.pending = state.inlinePending;
    state.pendingCount = 0;
    state.pendingCapacity = INLINE_PENDING;

    int code = NextExprLexeme(&state);
    if (code == ZOL_OK) {
        code = ParseConditional(&state);
    }
    if (code == ZOL_OK && state.lexeme != END) {
        code = ReportParseSyntaxError(&state,
                                      "extra tokens at end of expression");
    }
    if (state.pending != state.inlinePending) {
        Zol_FreeMemory(state.pending);
    }
    if (code != ZOL_OK) {
        Zol_FreeParse(parse);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}
