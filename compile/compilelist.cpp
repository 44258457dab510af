/*
 * compilelist.cpp --
 *
 *	Compile procedures of list, llength, lindex, lset, string and regexp.
 *	Only the common forms are compiled inline; everything else answers
 *	ZOL_OUT_LINE_COMPILE and is left to the object procedures, which
 *	report their own errors at run time.
 */

#include <cstdio>
#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/compilecmds.h"
#include "compile/compilelist.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/parse.h"
#include "core/utf.h"

/* The word after `word` in a parse record. */
static inline Zol_Token *NextWord(Zol_Token *word)
{
    // Tokens of a command lie in one flat array, each word followed directly by its components. A
    // word with one component is therefore two slots long, and the next word starts at word + 2.
    return word + word->componentCount + 1;
}

static inline int IsSimpleWord(const Zol_Token *word)
{
    // Callers test this before reading word[1] as the word's whole text, which is then known at
    // compile time. Other words get their value only when the emitted code runs.
    return word->type == ZOL_TOKEN_SIMPLE_WORD;
}

/* Pushes a word's value: a simple word as a literal of its text, any
 * other word through its tokens. */
static int PushWord(Zol_Interp *interp, Zol_Token *word, CompileEnv *env)
{
    if (IsSimpleWord(word)) {
        ZolEmitPush(env, ZolEnterLiteral(env, word[1].start, word[1].size, 0));
        return ZOL_OK;
    }
    return ZolCompileTokens(interp, word + 1, word->componentCount, env);
}

/* Pushes `count` words from `word` on; answers the first failure. */
static int PushWords(Zol_Interp *interp, Zol_Token *word, int count,
                     CompileEnv *env)
{
    // The step also runs after the last word, so `word` may end up just past the record; the count
    // check keeps it from being read there.
    for (int i = 0; i < count; i++, word = NextWord(word)) {
        int code = PushWord(interp, word, env);
        if (code != ZOL_OK) {
            return code;
        }
    }
    return ZOL_OK;
}

/* 1 when the word is simple, at least two bytes long and a prefix of
 * "-nocase". */
static int IsNocasePrefix(const Zol_Token *word)
{
    // The upper bound of 7 keeps the comparison inside "-nocase". So "-n" and "-noc" are accepted,
    // while "-" alone, "-x" and "-nocases" are not.
    if (!IsSimpleWord(word)) {
        return 0;
    }
    int length = word[1].size;
    return length >= 2 && length <= 7 &&
           std::memcmp(word[1].start, "-nocase", length) == 0;
}

/* 1 when none of the `specials` occurs in the text. */
static int HasNone(const char *text, int length, const char *specials)
{
    for (int i = 0; i < length; i++) {
        // strchr also finds the terminator of `specials`, so a zero byte in the text would count
        // as special without the second test. An empty text answers 1.
        if (std::strchr(specials, text[i]) != NULL && text[i] != '\0') {
            return 0;
        }
    }
    return 1;
}

/*
 * ------------------------------------------------------------------------
 * list, llength, lindex.
 * ------------------------------------------------------------------------
 */

int ZolCompileListCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    // Inline code is made only while a procedure body is being compiled; elsewhere the command is
    // invoked plainly. The test comes before anything is emitted, so a refusal leaves no stray
    // code behind.
    if (env->proc == NULL) {
        return ZOL_OUT_LINE_COMPILE;
    }
    // wordCount includes the command name, so "list a b" gives 3 words and a count of 2, which is
    // also the number of stack items INST_LIST gathers.
    int count = parse->wordCount - 1;
    if (count == 0) {
        ZolEmitPushEmpty(env);
        return ZOL_OK;
    }
    int code = PushWords(interp, NextWord(parse->tokens), count, env);
    if (code != ZOL_OK) {
        return code;
    }
    ZolEmitInst4(env, INST_LIST, count);
    return ZOL_OK;
}

int ZolCompileLlengthCmd(Zol_Interp *interp, Zol_Parse *parse,
                         CompileEnv *env)
{
    // Unlike the other procedures here, a wrong number of words is answered at once as a compile
    // error with its message in the interpreter, not left to a plain invocation.
    if (parse->wordCount != 2) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "wrong # args: should be \"llength list\"",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    int code = PushWord(interp, NextWord(parse->tokens), env);
    if (code != ZOL_OK) {
        return code;
    }
    ZolEmitInst(env, INST_LIST_LENGTH);
    return ZOL_OK;
}

int ZolCompileLindexCmd(Zol_Interp *interp, Zol_Parse *parse,
                        CompileEnv *env)
{
    int count = parse->wordCount - 1;
    if (count < 1) {
        return ZOL_OUT_LINE_COMPILE;
    }
    int code = PushWords(interp, NextWord(parse->tokens), count, env);
    if (code != ZOL_OK) {
        return code;
    }
    // The count covers the list as well as its indices. "lindex $l 0" has count 2 and takes the
    // short instruction; "lindex $l" (1) and "lindex $l 0 1" (3) pass their count as the operand.
    if (count == 2) {
        ZolEmitInst(env, INST_LIST_INDEX);
    } else {
        ZolEmitInst4(env, INST_LIST_INDEX_MULTI, count);
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * lset varName ?index ...? newValue: the variable is addressed, the
 * indices and the new value pushed, what addresses the variable copied
 * up for the load, and the new list stored back.
 * ------------------------------------------------------------------------
 */

int ZolCompileLsetCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    int wordCount = parse->wordCount;
    if (wordCount < 3) {
        return ZOL_OUT_LINE_COMPILE;
    }
    Zol_Token *name = NextWord(parse->tokens);
    int localIndex, simple, scalar;
    // With no flags set, a missing local is not created and localIndex stays -1. Wide indexes are
    // allowed too, which is why the loads and stores below name both a one-byte and a four-byte
    // form.
    int code = ZolCompileVarNameWord(interp, name, env, 0, &localIndex,
                                     &simple, &scalar);
    if (code != ZOL_OK) {
        return code;
    }
    // These are all the words after the variable name: zero or more indices and then the new
    // value, which ends up on top.
    code = PushWords(interp, NextWord(name), wordCount - 2, env);
    if (code != ZOL_OK) {
        return code;
    }

    // The operand of INST_OVER is the number of items above the one to copy. For "lset $n 0 v" the
    // stack is name, 0, v, so 2 reaches the name. An array element without a local has array,
    // element, 0, v: 3 copies the array name, and since that copy adds an item, 3 again copies the
    // element. A local array has only its element name to copy, and a local scalar needs nothing.
    if (!simple || (scalar && localIndex < 0)) {
        ZolEmitInst4(env, INST_OVER, wordCount - 2);
    } else if (!scalar && localIndex < 0) {
        ZolEmitInst4(env, INST_OVER, wordCount - 1);
        ZolEmitInst4(env, INST_OVER, wordCount - 1);
    } else if (!scalar) {
        ZolEmitInst4(env, INST_OVER, wordCount - 2);
    }

    // The load uses up the copies made above and puts the current list on top of the new value,
    // where the lset instruction expects it. The branches must mirror those of the store further
    // down.
    if (!simple) {
        ZolEmitInst(env, INST_LOAD_STK);
    } else if (scalar) {
        if (localIndex >= 0) {
            ZolEmitIndexed(env, INST_LOAD_SCALAR1, INST_LOAD_SCALAR4,
                           localIndex);
        } else {
            ZolEmitInst(env, INST_LOAD_SCALAR_STK);
        }
    } else if (localIndex >= 0) {
        ZolEmitIndexed(env, INST_LOAD_ARRAY1, INST_LOAD_ARRAY4, localIndex);
    } else {
        ZolEmitInst(env, INST_LOAD_ARRAY_STK);
    }

    // Four words mean exactly one index. Otherwise the operand counts the indices, the new value
    // and the list: "lset x 0 1 v" has 5 words and passes 4.
    if (wordCount == 4) {
        ZolEmitInst(env, INST_LSET_LIST);
    } else {
        ZolEmitInst4(env, INST_LSET_FLAT, wordCount - 1);
    }

    // The store addresses the variable through the originals still lying beneath the new list.
    // They were copied, not moved, for this purpose.
    if (!simple) {
        ZolEmitInst(env, INST_STORE_STK);
    } else if (scalar) {
        if (localIndex >= 0) {
            ZolEmitIndexed(env, INST_STORE_SCALAR1, INST_STORE_SCALAR4,
                           localIndex);
        } else {
            ZolEmitInst(env, INST_STORE_SCALAR_STK);
        }
    } else if (localIndex >= 0) {
        ZolEmitIndexed(env, INST_STORE_ARRAY1, INST_STORE_ARRAY4, localIndex);
    } else {
        ZolEmitInst(env, INST_STORE_ARRAY_STK);
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * string compare, equal, index, length and match.
 * ------------------------------------------------------------------------
 */

int ZolCompileStringCmd(Zol_Interp *interp, Zol_Parse *parse,
                        CompileEnv *env)
{
    // The position in this table is the value switched on below, so it must keep the same order as
    // the enum: "length" is entry 7, as is STR_LENGTH. The closing NULL ends the lookup.
    static const char *const options[] = {
        "bytelength", "compare",   "equal",   "first",   "index",
        "is",         "last",      "length",  "map",     "match",
        "range",      "repeat",    "replace", "tolower", "toupper",
        "totitle",    "trim",      "trimleft", "trimright", "wordend",
        "wordstart",  NULL};
    enum {
        STR_BYTELENGTH, STR_COMPARE, STR_EQUAL, STR_FIRST, STR_INDEX, STR_IS,
        STR_LAST, STR_LENGTH, STR_MAP, STR_MATCH, STR_RANGE, STR_REPEAT,
        STR_REPLACE, STR_TOLOWER, STR_TOUPPER, STR_TOTITLE, STR_TRIM,
        STR_TRIMLEFT, STR_TRIMRIGHT, STR_WORDEND, STR_WORDSTART
    };
    int wordCount = parse->wordCount;
    if (wordCount < 2) {
        return ZOL_OUT_LINE_COMPILE;
    }
    Zol_Token *option = NextWord(parse->tokens);
    Zol_Obj *optionValue = Zol_NewStringObj(option->start, option->size);
    // The reference is held across the lookup and dropped before the outcome is tested, so both
    // paths release the object.
    Zol_IncrRefCount(optionValue);
    int index;
    int found = Zol_GetIndexFromObj(interp, optionValue, options, "option", 0,
                                    &index);
    Zol_DecrRefCount(optionValue);
    if (found != ZOL_OK) {
        // The failed lookup may have left a message in the interpreter. It is cleared because
        // declining to compile is not an error; the run-time command reports a bad option itself.
        Zol_ResetResult(interp);
        return ZOL_OUT_LINE_COMPILE;
    }

    // For a bare "string length" this points past the last word, so each case must check wordCount
    // before reading it.
    Zol_Token *first = NextWord(option);
    int code;
    switch (index) {
    case STR_COMPARE:
    case STR_EQUAL:
        if (wordCount != 4) {
            return ZOL_OUT_LINE_COMPILE;
        }
        code = PushWords(interp, first, 2, env);
        if (code != ZOL_OK) {
            return code;
        }
        ZolEmitInst(env, index == STR_COMPARE ? INST_STR_CMP : INST_STR_EQ);
        return ZOL_OK;

    case STR_INDEX:
        if (wordCount != 4) {
            return ZOL_OUT_LINE_COMPILE;
        }
        code = PushWords(interp, first, 2, env);
        if (code != ZOL_OK) {
            return code;
        }
        ZolEmitInst(env, INST_STR_INDEX);
        return ZOL_OK;

    case STR_LENGTH:
        if (wordCount != 3) {
            return ZOL_OUT_LINE_COMPILE;
        }
        // The length of a constant is worked out here and pushed as a literal, so "string length
        // abc" becomes a push of "3". Characters are counted, not bytes, and 24 bytes hold any int
        // in decimal.
        if (IsSimpleWord(first)) {
            char text[24];
            int length = std::snprintf(
                text, sizeof(text), "%d",
                Zol_CountUtfChars(first[1].start, first[1].size));
            ZolEmitPush(env, ZolEnterLiteral(env, text, length, 0));
            return ZOL_OK;
        }
        code = ZolCompileTokens(interp, first + 1, first->componentCount, env);
        if (code != ZOL_OK) {
            return code;
        }
        ZolEmitInst(env, INST_STR_LEN);
        return ZOL_OK;

    case STR_MATCH: {
        if (wordCount != 4 && wordCount != 5) {
            return ZOL_OUT_LINE_COMPILE;
        }
        int nocase = 0;
        // Five words are accepted only when the extra one is the switch. With four words the first
        // is the pattern, even if it reads "-nocase".
        if (wordCount == 5) {
            if (!IsNocasePrefix(first)) {
                return ZOL_OUT_LINE_COMPILE;
            }
            nocase = 1;
            first = NextWord(first);
        }
        code = PushWords(interp, first, 2, env);
        if (code != ZOL_OK) {
            return code;
        }
        // A constant pattern without glob characters can match only itself, so "string match abc
        // $s" becomes an equality test. With nocase set the match instruction is kept, since it
        // takes the flag as its operand.
        if (IsSimpleWord(first) && !nocase &&
            HasNone(first[1].start, first[1].size, "*[]?\\")) {
            ZolEmitInst(env, INST_STR_EQ);
        } else {
            ZolEmitInst1(env, INST_STR_MATCH, nocase);
        }
        return ZOL_OK;
    }

    default:
        return ZOL_OUT_LINE_COMPILE;
    }
}

/*
 * ------------------------------------------------------------------------
 * regexp ?-nocase? ?--? exp string, for patterns that are plain text: an
 * exact comparison when anchored at both ends, else a glob match of the
 * text anywhere in the string.
 * ------------------------------------------------------------------------
 */

int ZolCompileRegexpCmd(Zol_Interp *interp, Zol_Parse *parse,
                        CompileEnv *env)
{
    int wordCount = parse->wordCount;
    if (wordCount < 3) {
        return ZOL_OUT_LINE_COMPILE;
    }
    /* The switches: only -nocase, written out in full as the command
     * itself demands, and "--". */
    int nocase = 0;
    Zol_Token *word = NextWord(parse->tokens);
    int remaining = wordCount - 1;
    // `remaining` counts the words from `word` on, and the last two are always pattern and string.
    // "regexp -nocase -- abc $s" goes from 4 to 3 to 2 and leaves at "--". In "regexp abc $s m"
    // the word "abc" is taken as a switch and the command is declined.
    while (remaining > 2) {
        if (!IsSimpleWord(word)) {
            return ZOL_OUT_LINE_COMPILE;
        }
        const char *text = word[1].start;
        int length = word[1].size;
        word = NextWord(word);
        remaining--;
        if (length == 2 && std::memcmp(text, "--", 2) == 0) {
            break;
        }
        if (length != 7 || std::memcmp(text, "-nocase", 7) != 0) {
            return ZOL_OUT_LINE_COMPILE;
        }
        nocase = 1;
    }
    // More than two words can be left after "--", when match variables follow; those are not
    // compiled inline.
    if (remaining != 2 || !IsSimpleWord(word)) {
        return ZOL_OUT_LINE_COMPILE;
    }
    const char *pattern = word[1].start;
    int length = word[1].size;
    // A leading dash is declined even after "--", which also covers "regexp -nocase $s", where the
    // loop above never ran.
    if (length > 0 && pattern[0] == '-') {
        return ZOL_OUT_LINE_COMPILE;
    }
    Zol_Token *stringWord = NextWord(word);

    if (length == 0) {
        /* An empty pattern always matches; the string word still runs for
         * its substitutions. */
        if (!IsSimpleWord(stringWord)) {
            int code = ZolCompileTokens(interp, stringWord + 1,
                                        stringWord->componentCount, env);
            if (code != ZOL_OK) {
                return code;
            }
            // The value is dropped again so that only the constant result stays on the stack. A
            // simple word has nothing to substitute and is skipped altogether.
            ZolEmitInst(env, INST_POP);
        }
        ZolEmitPush(env, ZolEnterLiteral(env, "1", 1, 0));
        return ZOL_OK;
    }

    int exact = 0;
    // "^abc$" of length 5 becomes "abc" of length 3, and "^$" becomes an empty text compared for
    // equality. A lone "^" or "$" is too short, and a "$" after a backslash is no anchor; both are
    // then declined by the test below.
    if (length > 1 && pattern[0] == '^' && pattern[length - 1] == '$' &&
        pattern[length - 2] != '\\') {
        exact = 1;
        pattern++;
        length -= 2;
    }
    /* What passes here is plain text, which always compiles as a regular
     * expression. */
    if (!HasNone(pattern, length, "*+?{}()[].\\|^$")) {
        return ZOL_OUT_LINE_COMPILE;
    }

    if (exact) {
        ZolEmitPush(env, ZolEnterLiteral(env, pattern, length, 0));
    } else {
        // An unanchored "abc" becomes the glob "*abc*". The string is freed right after the
        // literal is entered, before the string word can fail and return.
        Zol_DynString glob;
        Zol_DynStringInit(&glob);
        Zol_DynStringAppend(&glob, "*", 1);
        Zol_DynStringAppend(&glob, pattern, length);
        Zol_DynStringAppend(&glob, "*", 1);
        ZolEmitPush(env, ZolEnterLiteral(env, Zol_DynStringValue(&glob),
                                         Zol_DynStringLength(&glob), 0));
        Zol_DynStringFree(&glob);
    }
    int code = PushWord(interp, stringWord, env);
    if (code != ZOL_OK) {
        return code;
    }
    // An anchored pattern with nocase still uses the match instruction; having no stars, it must
    // cover the whole string.
    if (exact && !nocase) {
        ZolEmitInst(env, INST_STR_EQ);
    } else {
        ZolEmitInst1(env, INST_STR_MATCH, nocase);
    }
    return ZOL_OK;
}
