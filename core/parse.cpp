/*
 * parse.cpp --
 *
 *	The script parser.  It splits a script into commands, each command
 *	into words and each word into tokens (text, backslash sequences,
 *	bracketed commands and variable references) without evaluating
 *	anything, and answers whether a text holds only complete commands.
 *
 *	Every scan is bounded by the end of the text it was given: the parser
 *	never writes into the text (which may be a literal or the string of a
 *	shared value) and never reads the byte at the end, so the text need
 *	not be NUL-terminated there.  The position of the end plays the part
 *	of a terminating NUL; a NUL byte before the end is ordinary text.
 */

#include "core/parse.h"

#include <cstring>

#include "core/memory.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Character classes.
 * ------------------------------------------------------------------------
 */

enum : unsigned char {
    TYPE_NORMAL = 0,
    TYPE_SPACE = 0x1,
    TYPE_COMMAND_END = 0x2,
    TYPE_SUBS = 0x4,
    TYPE_QUOTE = 0x8,
    TYPE_CLOSE_PAREN = 0x10,
    TYPE_CLOSE_BRACK = 0x20,
    TYPE_BRACE = 0x40,
};

struct CharClassTable {
    unsigned char classes[256];
    constexpr CharClassTable() : classes()
    {
        classes[static_cast<unsigned char>('\t')] = TYPE_SPACE;
        classes[static_cast<unsigned char>('\v')] = TYPE_SPACE;
        classes[static_cast<unsigned char>('\f')] = TYPE_SPACE;
        classes[static_cast<unsigned char>('\r')] = TYPE_SPACE;
        classes[static_cast<unsigned char>(' ')] = TYPE_SPACE;
        classes[static_cast<unsigned char>('\n')] = TYPE_COMMAND_END;
        classes[static_cast<unsigned char>(';')] = TYPE_COMMAND_END;
        classes[0] = TYPE_SUBS;
        classes[static_cast<unsigned char>('$')] = TYPE_SUBS;
        classes[static_cast<unsigned char>('[')] = TYPE_SUBS;
        classes[static_cast<unsigned char>('\\')] = TYPE_SUBS;
        classes[static_cast<unsigned char>('"')] = TYPE_QUOTE;
        classes[static_cast<unsigned char>(')')] = TYPE_CLOSE_PAREN;
        classes[static_cast<unsigned char>(']')] = TYPE_CLOSE_BRACK;
        classes[static_cast<unsigned char>('{')] = TYPE_BRACE;
        classes[static_cast<unsigned char>('}')] = TYPE_BRACE;
    }
};

static constexpr CharClassTable charClasses;

static inline int CharClass(char c)
{
    return charClasses.classes[static_cast<unsigned char>(c)];
}

/* A backslash-newline at `p`: the backslash with a newline after it,
 * inside the text. */
static inline bool IsBackslashNewline(const char *p, const char *end)
{
    return p[0] == '\\' && p + 1 < end && p[1] == '\n';
}

static inline int HexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
}

/*
 * The length of the backslash sequence at `p`, measured as
 * Zol_DecodeBackslashUtf measures it but never reading at or past `end`
 * (which counts as the end of the text).
 */
static int BackslashLength(const char *p, const char *end)
{
    const char *q = p + 1;
    if (q >= end || *q == '\0') {
        return 1;
    }
    switch (*q) {
    case 'x':
        if (q + 1 < end && HexDigit(q[1])) {
            const char *r = q + 1;
            while (r < end && HexDigit(*r)) {
                r++;
            }
            return static_cast<int>(r - p);
        }
        return 2;
    case 'u': {
        int digits = 0;
        while (digits < 4 && q + 1 + digits < end && HexDigit(q[1 + digits])) {
            digits++;
        }
        return 2 + digits;
    }
    case '\n': {
        const char *r = q + 1;
        while (r < end && (*r == ' ' || *r == '\t')) {
            r++;
        }
        return static_cast<int>(r - p);
    }
    default:
        if (*q >= '0' && *q <= '7') {
            int digits = 1;
            while (digits < 3 && q + digits < end && q[digits] >= '0' &&
                   q[digits] <= '7') {
                digits++;
            }
            return 1 + digits;
        }
        if (static_cast<unsigned char>(*q) >= 0x80) {
            Zol_UniChar ch;
            return 1 + ZolDecodeUtf8CharBounded(q, static_cast<int>(end - q),
                                                &ch);
        }
        return 2;
    }
}

/*
 * ------------------------------------------------------------------------
 * The parse record and its tokens.
 * ------------------------------------------------------------------------
 */

static void InitParse(Zol_Parse *parse, Zol_Interp *interp, const char *text,
                      const char *end)
{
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
    parse->end = end;
    parse->interp = interp;
    parse->term = end;
    parse->incomplete = 0;
}

/* The end of a text of `numBytes` bytes, -1 meaning up to its NUL. */
static const char *TextEnd(const char *text, int numBytes)
{
    if (text == NULL) {
        return NULL;
    }
    if (numBytes < 0) {
        return text + std::strlen(text);
    }
    return text + numBytes;
}

void Zol_FreeParse(Zol_Parse *parse)
{
    if (parse->tokens != parse->inlineTokens) {
        Zol_FreeMemory(parse->tokens);
        parse->tokens = parse->inlineTokens;
    }
    /* The record holds no tokens any more; later additions start over in
     * the inline space. */
    parse->tokenCount = 0;
    parse->tokenCapacity = ZOL_PARSE_INLINE_TOKENS;
}

void ZolGrowTokenArray(Zol_Parse *parse)
{
    int capacity = ZolCheckedMul(parse->tokenCapacity, 2);
    Zol_Token *tokens = static_cast<Zol_Token *>(Zol_AllocMemory(
        ZolCheckedMul(capacity, static_cast<int>(sizeof(Zol_Token)))));
    std::memcpy(tokens, parse->tokens,
                static_cast<size_t>(parse->tokenCount) * sizeof(Zol_Token));
    if (parse->tokens != parse->inlineTokens) {
        Zol_FreeMemory(parse->tokens);
    }
    parse->tokens = tokens;
    parse->tokenCapacity = capacity;
}

/* Makes room for `count` more tokens. */
static inline void EnsureTokens(Zol_Parse *parse, int count)
{
    while (parse->tokenCount + count > parse->tokenCapacity) {
        ZolGrowTokenArray(parse);
    }
}

/* Appends a token with no components; the array must have room. */
static inline void AddToken(Zol_Parse *parse, int type, const char *start,
                            const char *end)
{
    Zol_Token *token = &parse->tokens[parse->tokenCount++];
    token->type = type;
    token->start = start;
    token->size = static_cast<int>(end - start);
    token->componentCount = 0;
}

/*
 * Ends a parse with an error: records its number and position, leaves the
 * message in the interpreter (when there is one) and frees the tokens.
 * `incomplete` 1 marks an error that more text could mend.
 */
static int ParseError(Zol_Parse *parse, Zol_Interp *interp, int errorType,
                      const char *term, int incomplete, const char *message)
{
    parse->errorType = errorType;
    parse->term = term;
    if (incomplete) {
        parse->incomplete = 1;
    }
    if (interp != NULL) {
        Zol_SetResult(interp, const_cast<char *>(message), ZOL_STATIC);
    }
    Zol_FreeParse(parse);
    return ZOL_ERROR;
}

static int NestingTooDeep(Zol_Parse *parse, const char *at)
{
    return ParseError(parse, parse->interp, ZOL_PARSE_TOO_DEEP, at, 0,
                      "too many nested substitutions");
}

/*
 * ------------------------------------------------------------------------
 * Commands, words and tokens.
 *
 * `depth` counts the command substitutions and array indexes the parse
 * is inside; each is one recursion of the parser.
 * ------------------------------------------------------------------------
 */

static int ParseCommandIn(Zol_Interp *interp, const char *text, int numBytes,
                          int nested, Zol_Parse *parse, int depth);
static int ParseVarNameIn(Zol_Interp *interp, const char *text, int numBytes,
                          Zol_Parse *parse, int append, int depth);
static int ParseQuotedStringIn(Zol_Interp *interp, const char *text,
                               int numBytes, Zol_Parse *parse, int append,
                               const char **endPtr, int depth);

/*
 * Parses the bracketed command at `open` (its "[") up to the matching
 * "]", and adds its command token.  The commands inside are parsed one
 * after another into a record of their own, only to find where they end.
 */
static int ParseBracketedCommand(Zol_Parse *parse, const char *open,
                                 const char *end, int depth)
{
    if (depth >= ZOL_MAX_PARSE_DEPTH) {
        return NestingTooDeep(parse, open);
    }
    Zol_Parse inner;
    const char *p = open + 1;
    for (;;) {
        if (ParseCommandIn(parse->interp, p, static_cast<int>(end - p), 1,
                           &inner, depth + 1) != ZOL_OK) {
            parse->errorType = inner.errorType;
            parse->term = inner.term;
            parse->incomplete = inner.incomplete;
            Zol_FreeParse(parse);
            return ZOL_ERROR;
        }
        p = inner.commandStart + inner.commandSize;
        Zol_FreeParse(&inner);
        if (inner.term < end && *inner.term == ']' && !inner.incomplete) {
            break;
        }
        if (p >= end) {
            return ParseError(parse, parse->interp, ZOL_PARSE_MISSING_BRACKET,
                              open, 1, "missing close-bracket");
        }
    }
    EnsureTokens(parse, 1);
    AddToken(parse, ZOL_TOKEN_COMMAND, open, p);
    return ZOL_OK;
}

/*
 * The substitution scanner of bare words, quoted words and array indexes:
 * adds text, backslash, command and variable tokens from `text` until a
 * character whose class is in `mask`, or the end.  At least one token is
 * added (an empty text token when nothing else is).  Sets `term` to the
 * stopping position.
 */
static int ParseTokens(const char *text, const char *end, int mask,
                       Zol_Parse *parse, int depth)
{
    int firstToken = parse->tokenCount;
    const char *p = text;
    while (p < end) {
        int type = CharClass(*p);
        if (type & mask) {
            break;
        }
        if ((type & TYPE_SUBS) == 0) {
            const char *run = p + 1;
            while (run < end && (CharClass(*run) & (mask | TYPE_SUBS)) == 0) {
                run++;
            }
            EnsureTokens(parse, 1);
            AddToken(parse, ZOL_TOKEN_TEXT, p, run);
            p = run;
            continue;
        }
        switch (*p) {
        case '$': {
            int varIndex = parse->tokenCount;
            if (ParseVarNameIn(parse->interp, p, static_cast<int>(end - p),
                               parse, 1, depth) != ZOL_OK) {
                return ZOL_ERROR;
            }
            p += parse->tokens[varIndex].size;
            break;
        }
        case '[': {
            const char *open = p;
            if (ParseBracketedCommand(parse, open, end, depth) != ZOL_OK) {
                return ZOL_ERROR;
            }
            p += parse->tokens[parse->tokenCount - 1].size;
            break;
        }
        case '\\': {
            int length = BackslashLength(p, end);
            if (IsBackslashNewline(p, end)) {
                if (p + length == end) {
                    parse->incomplete = 1;
                }
                if (mask & TYPE_SPACE) {
                    /* Between words: it separates them. */
                    goto done;
                }
            }
            EnsureTokens(parse, 1);
            AddToken(parse, ZOL_TOKEN_BACKSLASH, p, p + length);
            p += length;
            break;
        }
        case '\0':
            /* A NUL byte inside the text is one byte of text. */
            EnsureTokens(parse, 1);
            AddToken(parse, ZOL_TOKEN_TEXT, p, p + 1);
            p++;
            break;
        default:
            ZolPanic("ParseTokens encountered unknown character");
        }
    }
done:
    if (parse->tokenCount == firstToken) {
        EnsureTokens(parse, 1);
        AddToken(parse, ZOL_TOKEN_TEXT, p, p);
    }
    parse->term = p;
    return ZOL_OK;
}

/*
 * Skips the white space, backslash-newlines and comments before a
 * command, recording the comments; returns the first byte of the command.
 */
static const char *SkipCommentsAndSpace(Zol_Parse *parse, const char *p,
                                        int nested)
{
    const char *end = parse->end;
    while (p < end) {
        if ((CharClass(*p) & TYPE_SPACE) || *p == '\n') {
            p++;
            continue;
        }
        if (IsBackslashNewline(p, end)) {
            p += 2;
            if (p == end) {
                parse->incomplete = 1;
            }
            continue;
        }
        if (*p != '#') {
            break;
        }
        if (parse->commentStart == NULL) {
            parse->commentStart = p;
        }
        bool closed = false;
        while (p < end) {
            if (*p == '\\') {
                int length = BackslashLength(p, end);
                if (IsBackslashNewline(p, end) && p + length == end) {
                    parse->incomplete = 1;
                }
                p += length;
            } else if (*p++ == '\n') {
                closed = true;
                break;
            }
        }
        if (!closed && nested) {
            /* The bracket that would end the command is in the comment. */
            parse->incomplete = 1;
        }
        parse->commentSize = static_cast<int>(p - parse->commentStart);
    }
    return p;
}

/* Skips white space and backslash-newlines between words. */
static const char *SkipWordSpace(Zol_Parse *parse, const char *p)
{
    const char *end = parse->end;
    while (p < end) {
        if (CharClass(*p) & TYPE_SPACE) {
            p++;
        } else if (IsBackslashNewline(p, end)) {
            p += BackslashLength(p, end);
            if (p == end) {
                parse->incomplete = 1;
            }
        } else {
            break;
        }
    }
    return p;
}

static int ParseCommandIn(Zol_Interp *interp, const char *text, int numBytes,
                          int nested, Zol_Parse *parse, int depth)
{
    if (text == NULL) {
        text = "";
        numBytes = 0;
    }
    const char *end = TextEnd(text, numBytes);
    InitParse(parse, interp, text, end);
    int terminators = TYPE_COMMAND_END | (nested ? TYPE_CLOSE_BRACK : 0);

    const char *p = SkipCommentsAndSpace(parse, text, nested);
    parse->commandStart = p;
    const char *commandEnd;
    for (;;) {
        EnsureTokens(parse, 1);
        int wordIndex = parse->tokenCount;

        p = SkipWordSpace(parse, p);
        if (p == end) {
            parse->term = end;
            commandEnd = end;
            break;
        }
        if (CharClass(*p) & terminators) {
            parse->term = p;
            commandEnd = p + 1;
            break;
        }

        Zol_Token *word = &parse->tokens[wordIndex];
        word->type = ZOL_TOKEN_WORD;
        word->start = p;
        parse->tokenCount++;
        parse->wordCount++;
        const char *wordEnd;
        int code;
        if (*p == '"') {
            code = ParseQuotedStringIn(interp, p, static_cast<int>(end - p),
                                       parse, 1, &wordEnd, depth);
        } else if (*p == '{') {
            code = Zol_ParseBraces(interp, p, static_cast<int>(end - p), parse,
                                   1, &wordEnd);
        } else {
            code = ParseTokens(p, end, terminators | TYPE_SPACE, parse, depth);
            wordEnd = parse->term;
        }
        if (code != ZOL_OK) {
            goto error;
        }

        word = &parse->tokens[wordIndex];
        word->size = static_cast<int>(wordEnd - p);
        word->componentCount = parse->tokenCount - wordIndex - 1;
        if (word->componentCount == 1 &&
            parse->tokens[wordIndex + 1].type == ZOL_TOKEN_TEXT) {
            word->type = ZOL_TOKEN_SIMPLE_WORD;
        }
        p = wordEnd;

        if (p == end) {
            parse->term = end;
            commandEnd = end;
            break;
        }
        if ((CharClass(*p) & TYPE_SPACE) || IsBackslashNewline(p, end)) {
            continue;
        }
        if (CharClass(*p) & terminators) {
            parse->term = p;
            commandEnd = p + 1;
            break;
        }
        if (p[-1] == '"') {
            ParseError(parse, interp, ZOL_PARSE_QUOTE_EXTRA, p, 0,
                       "extra characters after close-quote");
        } else {
            ParseError(parse, interp, ZOL_PARSE_BRACE_EXTRA, p, 0,
                       "extra characters after close-brace");
        }
        goto error;
    }
    parse->commandSize = static_cast<int>(commandEnd - parse->commandStart);
    return ZOL_OK;

error:
    Zol_FreeParse(parse);
    if (parse->commandStart == NULL) {
        parse->commandStart = parse->string;
    }
    parse->commandSize = static_cast<int>(parse->term - parse->commandStart);
    return ZOL_ERROR;
}

int Zol_ParseCommand(Zol_Interp *interp, const char *text, int numBytes,
                     int nested, Zol_Parse *parse)
{
    return ParseCommandIn(interp, text, numBytes, nested, parse, 0);
}

/*
 * ------------------------------------------------------------------------
 * Variable references, braces and quotes.
 * ------------------------------------------------------------------------
 */

/* A character that continues a plain variable name: an ASCII letter or
 * digit or "_", judged on the whole character. */
static inline bool IsNameChar(Zol_UniChar ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           (ch >= '0' && ch <= '9') || ch == '_';
}

static int ParseVarNameIn(Zol_Interp *interp, const char *text, int numBytes,
                          Zol_Parse *parse, int append, int depth)
{
    if (text == NULL) {
        text = "";
        numBytes = 0;
    }
    const char *end = TextEnd(text, numBytes);
    if (!append) {
        InitParse(parse, interp, text, end);
    }
    EnsureTokens(parse, 2);
    int varIndex = parse->tokenCount;
    Zol_Token *var = &parse->tokens[varIndex];
    var->type = ZOL_TOKEN_VARIABLE;
    var->start = text;
    var->componentCount = 0;
    parse->tokenCount++;

    const char *p = text + 1;
    if (p >= end) {
        goto literalDollar;
    }
    if (*p == '{') {
        const char *open = p;
        const char *name = p + 1;
        const char *close = static_cast<const char *>(
            std::memchr(name, '}', static_cast<size_t>(end - name)));
        if (close == NULL) {
            return ParseError(parse, interp, ZOL_PARSE_MISSING_VAR_BRACE, open,
                              1, "missing close-brace for variable name");
        }
        AddToken(parse, ZOL_TOKEN_TEXT, name, close);
        parse->term = close;
        p = close + 1;
    } else {
        const char *name = p;
        while (p < end) {
            Zol_UniChar ch;
            int length =
                ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p), &ch);
            if (IsNameChar(ch)) {
                p += length;
            } else if (*p == ':' && p + 1 < end && p[1] == ':') {
                p += 2;
                while (p < end && *p == ':') {
                    p++;
                }
            } else {
                break;
            }
        }
        bool element = p < end && *p == '(';
        if (p == name && !element) {
            goto literalDollar;
        }
        AddToken(parse, ZOL_TOKEN_TEXT, name, p);
        if (element) {
            const char *open = p;
            if (depth >= ZOL_MAX_PARSE_DEPTH) {
                return NestingTooDeep(parse, open);
            }
            if (ParseTokens(open + 1, end, TYPE_CLOSE_PAREN, parse,
                            depth + 1) != ZOL_OK) {
                Zol_FreeParse(parse);
                return ZOL_ERROR;
            }
            if (parse->term >= end || *parse->term != ')') {
                return ParseError(parse, interp, ZOL_PARSE_MISSING_PAREN, open,
                                  1, "missing )");
            }
            p = parse->term + 1;
        }
    }
    var = &parse->tokens[varIndex];
    var->size = static_cast<int>(p - text);
    var->componentCount = parse->tokenCount - varIndex - 1;
    return ZOL_OK;

literalDollar:
    /* A "$" that starts no name is literal text. */
    var = &parse->tokens[varIndex];
    var->type = ZOL_TOKEN_TEXT;
    var->size = 1;
    var->componentCount = 0;
    parse->tokenCount = varIndex + 1;
    return ZOL_OK;
}

int Zol_ParseVarName(Zol_Interp *interp, const char *text, int numBytes,
                     Zol_Parse *parse, int append)
{
    return ParseVarNameIn(interp, text, numBytes, parse, append, 0);
}

static inline bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

/*
 * The text of an unclosed braced word suggests a brace in a comment when,
 * reading backwards, an open brace stands after a "#" on the same line
 * and the "#" follows white space.
 */
static bool BraceInComment(const char *open, const char *end)
{
    bool sawBrace = false;
    for (const char *p = end - 1; p > open; p--) {
        switch (*p) {
        case '\n':
            sawBrace = false;
            break;
        case '{':
            sawBrace = true;
            break;
        case '#':
            if (sawBrace && IsAsciiSpace(p[-1])) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

int Zol_ParseBraces(Zol_Interp *interp, const char *text, int numBytes,
                    Zol_Parse *parse, int append, const char **endPtr)
{
    if (text == NULL) {
        text = "";
        numBytes = 0;
    }
    const char *end = TextEnd(text, numBytes);
    if (!append) {
        InitParse(parse, interp, text, end);
    }
    int firstToken = parse->tokenCount;
    const char *textStart = text + 1;
    const char *p = text + 1;
    int level = 1;
    while (p < end) {
        while (p < end && CharClass(*p) == TYPE_NORMAL) {
            p++;
        }
        if (p >= end) {
            break;
        }
        switch (*p) {
        case '{':
            level++;
            p++;
            break;
        case '}':
            if (--level == 0) {
                if (p > textStart || parse->tokenCount == firstToken) {
                    EnsureTokens(parse, 1);
                    AddToken(parse, ZOL_TOKEN_TEXT, textStart, p);
                }
                parse->term = p;
                if (endPtr != NULL) {
                    *endPtr = p + 1;
                }
                return ZOL_OK;
            }
            p++;
            break;
        case '\\': {
            int length = BackslashLength(p, end);
            if (IsBackslashNewline(p, end)) {
                /* A backslash-newline is the one substitution inside
                 * braces: it gets a token of its own. */
                EnsureTokens(parse, 2);
                if (p > textStart) {
                    AddToken(parse, ZOL_TOKEN_TEXT, textStart, p);
                }
                AddToken(parse, ZOL_TOKEN_BACKSLASH, p, p + length);
                if (p + length == end) {
                    parse->incomplete = 1;
                }
                textStart = p + length;
            }
            /* Any other sequence stays text, so an escaped brace does not
             * count. */
            p += length;
            break;
        }
        default:
            p++;
            break;
        }
    }
    const char *message = "missing close-brace";
    if (BraceInComment(text, end)) {
        message = "missing close-brace: possible unbalanced brace in comment";
    }
    return ParseError(parse, interp, ZOL_PARSE_MISSING_BRACE, text, 1,
                      message);
}

static int ParseQuotedStringIn(Zol_Interp *interp, const char *text,
                               int numBytes, Zol_Parse *parse, int append,
                               const char **endPtr, int depth)
{
    if (text == NULL) {
        text = "";
        numBytes = 0;
    }
    const char *end = TextEnd(text, numBytes);
    if (!append) {
        InitParse(parse, interp, text, end);
    }
    if (ParseTokens(text + 1, end, TYPE_QUOTE, parse, depth) != ZOL_OK) {
        Zol_FreeParse(parse);
        return ZOL_ERROR;
    }
    if (parse->term >= end || *parse->term != '"') {
        return ParseError(parse, interp, ZOL_PARSE_MISSING_QUOTE, text, 1,
                          "missing \"");
    }
    if (endPtr != NULL) {
        *endPtr = parse->term + 1;
    }
    return ZOL_OK;
}

int Zol_ParseQuotedString(Zol_Interp *interp, const char *text, int numBytes,
                          Zol_Parse *parse, int append, const char **endPtr)
{
    return ParseQuotedStringIn(interp, text, numBytes, parse, append, endPtr,
                               0);
}

int ZolParseNestedCommand(Zol_Parse *parse, const char *open,
                          const char *end, int depth)
{
    return ParseBracketedCommand(parse, open, end, depth);
}

int ZolParseNestedVarName(Zol_Interp *interp, const char *text, int numBytes,
                          Zol_Parse *parse, int depth)
{
    return ParseVarNameIn(interp, text, numBytes, parse, 1, depth);
}

int ZolParseNestedQuotedString(Zol_Interp *interp, const char *text,
                               int numBytes, Zol_Parse *parse,
                               const char **endPtr, int depth)
{
    return ParseQuotedStringIn(interp, text, numBytes, parse, 1, endPtr,
                               depth);
}

/*
 * ------------------------------------------------------------------------
 * Completeness tests and names.
 * ------------------------------------------------------------------------
 */

/*
 * 1 when every command in the text is complete.  A parse error counts as
 * complete unless more text could mend it (an open brace, quote or
 * bracket), so that errors such as extra characters after a close-brace
 * are reported when the text is evaluated.
 */
static int CheckCommandComplete(const char *text, int length)
{
    const char *p = text;
    const char *end = text + length;
    Zol_Parse parse;
    for (;;) {
        if (ParseCommandIn(NULL, p, static_cast<int>(end - p), 0, &parse,
                           0) != ZOL_OK) {
            return parse.incomplete ? 0 : 1;
        }
        p = parse.commandStart + parse.commandSize;
        Zol_FreeParse(&parse);
        if (p >= end || *p == '\0') {
            return parse.incomplete ? 0 : 1;
        }
    }
}

int Zol_CommandComplete(const char *text)
{
    if (text == NULL) {
        return 1;
    }
    return CheckCommandComplete(text, static_cast<int>(std::strlen(text)));
}

int ZolObjCommandComplete(Zol_Obj *value)
{
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    return CheckCommandComplete(text, length);
}

int ZolIsSimpleScalarName(const char *name, int length)
{
    const char *end = name + length;
    for (const char *p = name; p < end; p++) {
        int type = CharClass(*p);
        if (type != TYPE_NORMAL && type != TYPE_COMMAND_END) {
            return 0;
        }
    }
    if (length > 0 && name[length - 1] == ')' &&
        std::memchr(name, '(', static_cast<size_t>(length)) != NULL) {
        return 0;
    }
    for (const char *p = name; p + 1 < end; p++) {
        if (p[0] == ':' && p[1] == ':') {
            return 0;
        }
    }
    return 1;
}
