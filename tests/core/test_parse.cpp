// The script parser: commands, words and their tokens, comments, the parse
// errors and their messages, completeness tests, bounds and nesting.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/parse.h"
#include "io/init.h"

namespace {

using namespace std::string_literals;

// One token as "<kind><components>:<text>": W word, S simple word, t text,
// b backslash, c command, v variable; the component count is shown for
// words and variables only.
std::string DescribeToken(const Zol_Token &token)
{
    std::string kind;
    bool counted = false;
    switch (token.type) {
    case ZOL_TOKEN_WORD: kind = "W"; counted = true; break;
    case ZOL_TOKEN_SIMPLE_WORD: kind = "S"; counted = true; break;
    case ZOL_TOKEN_TEXT: kind = "t"; break;
    case ZOL_TOKEN_BACKSLASH: kind = "b"; break;
    case ZOL_TOKEN_COMMAND: kind = "c"; break;
    case ZOL_TOKEN_VARIABLE: kind = "v"; counted = true; break;
    default: kind = "?" + std::to_string(token.type); break;
    }
    if (counted) {
        kind += std::to_string(token.componentCount);
    } else if (token.componentCount != 0) {
        kind += "!" + std::to_string(token.componentCount);
    }
    return kind + ":" + std::string(token.start, token.size);
}

std::string DescribeTokens(const Zol_Parse &parse)
{
    std::string out;
    for (int i = 0; i < parse.tokenCount; i++) {
        if (i > 0) {
            out += " | ";
        }
        out += DescribeToken(parse.tokens[i]);
    }
    return out;
}

// Checks that the word tokens account for every token: each word's
// components follow it, and the words are wordCount in number.
void ExpectConsistentWords(const Zol_Parse &parse)
{
    int words = 0;
    int i = 0;
    while (i < parse.tokenCount) {
        const Zol_Token &word = parse.tokens[i];
        ASSERT_TRUE(word.type == ZOL_TOKEN_WORD ||
                    word.type == ZOL_TOKEN_SIMPLE_WORD)
            << "token " << i << " is not a word";
        words++;
        i += 1 + word.componentCount;
    }
    EXPECT_EQ(parse.tokenCount, i);
    EXPECT_EQ(parse.wordCount, words);
}

struct TokenCase {
    const char *script;
    const char *tokens;
};

class ParseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override { ZolFreeInterp(interp); }

    // Parses the first command of `script` (with its explicit length).
    std::string Tokens(const std::string &script, int nested = 0)
    {
        Zol_Parse parse;
        if (Zol_ParseCommand(interp, script.data(),
                             static_cast<int>(script.size()), nested,
                             &parse) != ZOL_OK) {
            return std::string("error: ") + Zol_GetStringResult(interp);
        }
        ExpectConsistentWords(parse);
        std::string out = DescribeTokens(parse);
        Zol_FreeParse(&parse);
        return out;
    }

    Zol_Interp *interp;
};

TEST_F(ParseTest, WordsAndTheirTokens)
{
    const TokenCase cases[] = {
        {"set a 1", "S1:set | t:set | S1:a | t:a | S1:1 | t:1"},
        {"  \t set\t\va ", "S1:set | t:set | S1:a | t:a"},
        {"", ""},
        // Variables: a lone "$" is text; names, namespaces, braces.
        {"puts $x", "S1:puts | t:puts | W2:$x | v1:$x | t:x"},
        {"a $", "S1:a | t:a | S1:$ | t:$"},
        {"a $ b", "S1:a | t:a | S1:$ | t:$ | S1:b | t:b"},
        {"a $-x", "S1:a | t:a | W2:$-x | t:$ | t:-x"},
        {"a x$y.z", "S1:a | t:a | W4:x$y.z | t:x | v1:$y | t:y | t:.z"},
        {"a $ns::v", "S1:a | t:a | W2:$ns::v | v1:$ns::v | t:ns::v"},
        {"a $::v", "S1:a | t:a | W2:$::v | v1:$::v | t:::v"},
        {"a $a:::b", "S1:a | t:a | W2:$a:::b | v1:$a:::b | t:a:::b"},
        {"a $a:b", "S1:a | t:a | W3:$a:b | v1:$a | t:a | t::b"},
        {"a ${a b}", "S1:a | t:a | W2:${a b} | v1:${a b} | t:a b"},
        {"a ${}", "S1:a | t:a | W2:${} | v1:${} | t:"},
        {"a ${$[x}", "S1:a | t:a | W2:${$[x} | v1:${$[x} | t:$[x"},
        // Array elements: the index holds substitutions and white space.
        {"a $x(a b)", "S1:a | t:a | W3:$x(a b) | v2:$x(a b) | t:x | t:a b"},
        {"a $(i)", "S1:a | t:a | W3:$(i) | v2:$(i) | t: | t:i"},
        {"a $x()", "S1:a | t:a | W3:$x() | v2:$x() | t:x | t:"},
        {"a $x($y,[z])",
         "S1:a | t:a | W6:$x($y,[z]) | v5:$x($y,[z]) | t:x | v1:$y | t:y | "
         "t:, | c:[z]"},
        {"a $x(\\))", "S1:a | t:a | W3:$x(\\)) | v2:$x(\\)) | t:x | b:\\)"},
        // Command substitution: the token includes both brackets.
        {"a [b c]d", "S1:a | t:a | W2:[b c]d | c:[b c] | t:d"},
        {"a [b [c] {]}]", "S1:a | t:a | W1:[b [c] {]}] | c:[b [c] {]}]"},
        {"a [b \"]\"]", "S1:a | t:a | W1:[b \"]\"] | c:[b \"]\"]"},
        {"a []", "S1:a | t:a | W1:[] | c:[]"},
        {"a [b;c\nd]", "S1:a | t:a | W1:[b;c\nd] | c:[b;c\nd]"},
        {"a [# x\n]", "S1:a | t:a | W1:[# x\n] | c:[# x\n]"},
        {"a ]b", "S1:a | t:a | S1:]b | t:]b"},
        // Quoted words keep white space, newlines and semicolons and
        // substitute inside; braced words substitute nothing.
        {"a \"x $y [z];\n\"",
         "S1:a | t:a | W6:\"x $y [z];\n\" | t:x  | v1:$y | t:y | t:  | "
         "c:[z] | t:;\n"},
        {"a \"\"", "S1:a | t:a | S1:\"\" | t:"},
        {"a x\"y\"", "S1:a | t:a | S1:x\"y\" | t:x\"y\""},
        {"a {x $y [z]}", "S1:a | t:a | S1:{x $y [z]} | t:x $y [z]"},
        {"a {}", "S1:a | t:a | S1:{} | t:"},
        {"a {{b} {c}}", "S1:a | t:a | S1:{{b} {c}} | t:{b} {c}"},
        {"a {x\\}y}", "S1:a | t:a | S1:{x\\}y} | t:x\\}y"},
        {"a x{y}", "S1:a | t:a | S1:x{y} | t:x{y}"},
        // Backslashes: a sequence is one token; inside braces only a
        // backslash-newline (with the blanks after it) is one.
        {"a \\n\\x41g\\u00e9\\101",
         "S1:a | t:a | W5:\\n\\x41g\\u00e9\\101 | b:\\n | b:\\x41 | t:g | "
         "b:\\u00e9 | b:\\101"},
        {"a {x\\\n  y}",
         "S1:a | t:a | W3:{x\\\n  y} | t:x | b:\\\n   | t:y"},
        {"a {\\\n}", "S1:a | t:a | W1:{\\\n} | b:\\\n"},
        {"a \"x\\\ny\"", "S1:a | t:a | W3:\"x\\\ny\" | t:x | b:\\\n | t:y"},
        {"a \\", "S1:a | t:a | W1:\\ | b:\\"},
        {"a \\\xC3\xA9", "S1:a | t:a | W1:\\\xC3\xA9 | b:\\\xC3\xA9"},
        // A backslash-newline between words separates them.
        {"a\\\n b\\\nc", "S1:a | t:a | S1:b | t:b | S1:c | t:c"},
    };
    for (const TokenCase &c : cases) {
        EXPECT_EQ(c.tokens, Tokens(c.script)) << "script: " << c.script;
    }
}

TEST_F(ParseTest, EmbeddedNulBytesAreText)
{
    EXPECT_EQ("W3:a\0b | t:a | t:\0 | t:b"s, Tokens("a\0b"s));
    EXPECT_EQ("S1:{\0} | t:\0"s, Tokens("{\0}"s));
    EXPECT_EQ("S1:\"\0\" | t:\0"s, Tokens("\"\0\""s));
}

TEST_F(ParseTest, VariableNamesEndAtTheFirstNonAsciiCharacter)
{
    // "x" followed by U+00E9 and by U+0141 (whose low byte is "A"): both
    // end the name, since only ASCII letters, digits and "_" continue it.
    EXPECT_EQ("W3:$x\xC3\xA9 | v1:$x | t:x | t:\xC3\xA9",
              Tokens("$x\xC3\xA9"));
    EXPECT_EQ("W3:$x\xC5\x81 | v1:$x | t:x | t:\xC5\x81",
              Tokens("$x\xC5\x81"));
    EXPECT_EQ("W2:$a_Z9 | v1:$a_Z9 | t:a_Z9", Tokens("$a_Z9"));
}

TEST_F(ParseTest, CommandBoundsAndTerminators)
{
    const char *script = "set a 1;  puts b\nc [d]";
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, script, -1, 0, &parse));
    EXPECT_EQ(script, parse.commandStart);
    EXPECT_EQ(8, parse.commandSize);  // ";" included
    EXPECT_EQ(script + 7, parse.term);
    EXPECT_EQ(3, parse.wordCount);
    EXPECT_EQ(script, parse.string);
    EXPECT_EQ(script + std::strlen(script), parse.end);
    EXPECT_EQ(NULL, parse.commentStart);
    Zol_FreeParse(&parse);

    const char *next = script + 8;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, next, -1, 0, &parse));
    EXPECT_EQ(script + 10, parse.commandStart);
    EXPECT_EQ(7, parse.commandSize);  // "puts b\n"
    Zol_FreeParse(&parse);

    // The last command ends at the end of the text.
    next = script + 17;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, next, -1, 0, &parse));
    EXPECT_EQ(5, parse.commandSize);
    EXPECT_EQ(parse.end, parse.term);
    Zol_FreeParse(&parse);

    // An empty command is its terminator alone.
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, ";x", -1, 0, &parse));
    EXPECT_EQ(0, parse.wordCount);
    EXPECT_EQ(1, parse.commandSize);
    Zol_FreeParse(&parse);

    // Nested, a close bracket ends the command; otherwise it is text.
    const char *inner = "a b]c";
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, inner, -1, 1, &parse));
    EXPECT_EQ(2, parse.wordCount);
    EXPECT_EQ(4, parse.commandSize);
    EXPECT_EQ(inner + 3, parse.term);
    Zol_FreeParse(&parse);
    EXPECT_EQ("S1:a | t:a | S1:b]c | t:b]c", Tokens(inner, 0));

    // A length shorter than the text ends the parse there.
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, "a b c", 3, 0, &parse));
    EXPECT_EQ(2, parse.wordCount);
    EXPECT_EQ(3, parse.commandSize);
    Zol_FreeParse(&parse);

    // A NULL text is empty.
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, NULL, -1, 0, &parse));
    EXPECT_EQ(0, parse.wordCount);
    EXPECT_EQ(0, parse.commandSize);
}

TEST_F(ParseTest, CommentsBeforeACommand)
{
    const char *script = " # one\n\t# two \\\n still two\n  set x";
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, script, -1, 0, &parse));
    EXPECT_EQ(script + 1, parse.commentStart);
    // From the first comment to the end of the last, newline included.
    EXPECT_EQ(std::string("# one\n\t# two \\\n still two\n"),
              std::string(parse.commentStart, parse.commentSize));
    EXPECT_EQ(std::string("set x"),
              std::string(parse.commandStart, parse.commandSize));
    Zol_FreeParse(&parse);

    // A "#" inside a command is text; a comment may end the text.
    EXPECT_EQ("S1:a | t:a | S1:#b | t:#b", Tokens("a #b"));
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, "# only", -1, 0, &parse));
    EXPECT_EQ(0, parse.wordCount);
    EXPECT_EQ(6, parse.commentSize);
    EXPECT_EQ(0, parse.incomplete);
    Zol_FreeParse(&parse);

    // Nested, a comment that reaches the end leaves the parse incomplete.
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, "# x]", -1, 1, &parse));
    EXPECT_EQ(1, parse.incomplete);
    Zol_FreeParse(&parse);
}

TEST_F(ParseTest, TheTokenArrayGrowsByDoubling)
{
    std::string script = "cmd";
    for (int i = 0; i < 9; i++) {
        script += " w" + std::to_string(i);  // two tokens per word
    }
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, script.c_str(), -1, 0, &parse));
    EXPECT_EQ(20, parse.tokenCount);
    EXPECT_EQ(parse.inlineTokens, parse.tokens);
    Zol_FreeParse(&parse);

    script += " w9";
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, script.c_str(), -1, 0, &parse));
    EXPECT_EQ(22, parse.tokenCount);
    EXPECT_EQ(40, parse.tokenCapacity);
    EXPECT_NE(parse.inlineTokens, parse.tokens);
    for (int i = 10; i < 20; i++) {
        script += " w" + std::to_string(i);
    }
    Zol_FreeParse(&parse);
    EXPECT_EQ(parse.inlineTokens, parse.tokens);
    EXPECT_EQ(ZOL_PARSE_INLINE_TOKENS, parse.tokenCapacity);

    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, script.c_str(), -1, 0, &parse));
    EXPECT_EQ(42, parse.tokenCount);
    EXPECT_EQ(80, parse.tokenCapacity);
    ExpectConsistentWords(parse);
    EXPECT_EQ("w19", std::string(parse.tokens[41].start,
                                 parse.tokens[41].size));
    Zol_FreeParse(&parse);

    // Growth in the middle of a variable index keeps the tokens before it.
    std::string index = "a $x(";
    for (int i = 0; i < 30; i++) {
        index += "$v" + std::to_string(i) + ".";
    }
    index += ")";
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, index.c_str(), -1, 0, &parse));
    ExpectConsistentWords(parse);
    EXPECT_EQ(ZOL_TOKEN_VARIABLE, parse.tokens[3].type);
    EXPECT_EQ(parse.tokenCount - 4, parse.tokens[3].componentCount);
    EXPECT_EQ("$v29", std::string(parse.tokens[parse.tokenCount - 3].start,
                                  parse.tokens[parse.tokenCount - 3].size));
    Zol_FreeParse(&parse);
}

struct ErrorCase {
    const char *script;
    int nested;
    int errorType;
    const char *message;
    int termOffset;
    int incomplete;
};

TEST_F(ParseTest, ParseErrorsAndTheirMessages)
{
    const ErrorCase cases[] = {
        {"a \"b\"c", 0, ZOL_PARSE_QUOTE_EXTRA,
         "extra characters after close-quote", 5, 0},
        {"a {b}c", 0, ZOL_PARSE_BRACE_EXTRA,
         "extra characters after close-brace", 5, 0},
        {"a \"b\"\\x", 0, ZOL_PARSE_QUOTE_EXTRA,
         "extra characters after close-quote", 5, 0},
        {"a {c}[b]", 0, ZOL_PARSE_BRACE_EXTRA,
         "extra characters after close-brace", 5, 0},
        {"a [b]{c}x", 0, ZOL_PARSE_SUCCESS, "", 9, 0},
        {"a \"b\"]", 0, ZOL_PARSE_QUOTE_EXTRA,
         "extra characters after close-quote", 5, 0},
        {"a {b", 0, ZOL_PARSE_MISSING_BRACE, "missing close-brace", 2, 1},
        {"a {b\\}", 0, ZOL_PARSE_MISSING_BRACE, "missing close-brace", 2, 1},
        {"a {b {c}", 0, ZOL_PARSE_MISSING_BRACE, "missing close-brace", 2, 1},
        {"if 1 {\n  # {\n}", 0, ZOL_PARSE_MISSING_BRACE,
         "missing close-brace: possible unbalanced brace in comment", 5, 1},
        {"a {\n#{\n}", 0, ZOL_PARSE_MISSING_BRACE,
         "missing close-brace: possible unbalanced brace in comment", 2, 1},
        {"a {x#{\n}", 0, ZOL_PARSE_MISSING_BRACE, "missing close-brace", 2, 1},
        {"a { # x\n{\n}", 0, ZOL_PARSE_MISSING_BRACE, "missing close-brace",
         2, 1},
        {"a [b", 0, ZOL_PARSE_MISSING_BRACKET, "missing close-bracket", 2, 1},
        {"a [", 0, ZOL_PARSE_MISSING_BRACKET, "missing close-bracket", 2, 1},
        {"a [b [c]", 0, ZOL_PARSE_MISSING_BRACKET, "missing close-bracket",
         2, 1},
        {"a [b; # c]", 0, ZOL_PARSE_MISSING_BRACKET, "missing close-bracket",
         2, 1},
        {"a [b {c]", 0, ZOL_PARSE_MISSING_BRACE, "missing close-brace", 5, 1},
        {"a \"[b\"", 0, ZOL_PARSE_MISSING_BRACKET, "missing close-bracket", 3,
         1},
        {"a $x(b", 0, ZOL_PARSE_MISSING_PAREN, "missing )", 4, 1},
        {"a $x(", 0, ZOL_PARSE_MISSING_PAREN, "missing )", 4, 1},
        {"a \"$x(b\"", 0, ZOL_PARSE_MISSING_PAREN, "missing )", 5, 1},
        {"a \"b", 0, ZOL_PARSE_MISSING_QUOTE, "missing \"", 2, 1},
        {"a \"", 0, ZOL_PARSE_MISSING_QUOTE, "missing \"", 2, 1},
        {"a ${b", 0, ZOL_PARSE_MISSING_VAR_BRACE,
         "missing close-brace for variable name", 3, 1},
        {"a ${", 0, ZOL_PARSE_MISSING_VAR_BRACE,
         "missing close-brace for variable name", 3, 1},
        {"x\n\"a\"b", 0, ZOL_PARSE_SUCCESS, "", 1, 0},
        {"a \"b\"c]", 1, ZOL_PARSE_QUOTE_EXTRA,
         "extra characters after close-quote", 5, 0},
        {"a {b}]", 1, ZOL_PARSE_SUCCESS, "", 5, 0},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.script);
        Zol_ResetResult(interp);
        Zol_Parse parse;
        int code = Zol_ParseCommand(interp, c.script, -1, c.nested, &parse);
        EXPECT_EQ(c.errorType, parse.errorType);
        EXPECT_EQ(c.message, std::string(Zol_GetStringResult(interp)));
        EXPECT_EQ(c.termOffset, parse.term - c.script);
        EXPECT_EQ(c.incomplete, parse.incomplete);
        if (c.errorType == ZOL_PARSE_SUCCESS) {
            EXPECT_EQ(ZOL_OK, code);
            Zol_FreeParse(&parse);
            continue;
        }
        EXPECT_EQ(ZOL_ERROR, code);
        // The tokens are already freed, and the command runs to the error.
        EXPECT_EQ(parse.inlineTokens, parse.tokens);
        EXPECT_EQ(c.script, parse.commandStart);
        EXPECT_EQ(c.termOffset, parse.commandSize);

        // Without an interpreter the same error, with no message.
        EXPECT_EQ(ZOL_ERROR,
                  Zol_ParseCommand(NULL, c.script, -1, c.nested, &parse));
        EXPECT_EQ(c.errorType, parse.errorType);
    }
}

TEST_F(ParseTest, CommandOfAnErrorStartsAfterTheComments)
{
    const char *script = "  # c\n  a {b";
    Zol_Parse parse;
    ASSERT_EQ(ZOL_ERROR, Zol_ParseCommand(interp, script, -1, 0, &parse));
    EXPECT_EQ(script + 8, parse.commandStart);
    EXPECT_EQ(2, parse.commandSize);
    EXPECT_EQ(script + 2, parse.commentStart);
}

TEST_F(ParseTest, ErrorAfterTheTokenArrayGrewFreesIt)
{
    // Many tokens, then an unclosed bracket: the sanitizer build checks
    // that the grown array is released.
    std::string script = "a";
    for (int i = 0; i < 50; i++) {
        script += " $v" + std::to_string(i);
    }
    script += " [b";
    Zol_Parse parse;
    ASSERT_EQ(ZOL_ERROR,
              Zol_ParseCommand(interp, script.c_str(), -1, 0, &parse));
    EXPECT_EQ(ZOL_PARSE_MISSING_BRACKET, parse.errorType);
    EXPECT_EQ(parse.inlineTokens, parse.tokens);
    // A bracketed command that grows its own record, then fails.
    script = "a [b";
    for (int i = 0; i < 50; i++) {
        script += " w";
    }
    script += " {c]";
    ASSERT_EQ(ZOL_ERROR,
              Zol_ParseCommand(interp, script.c_str(), -1, 0, &parse));
    EXPECT_EQ(ZOL_PARSE_MISSING_BRACE, parse.errorType);
}

TEST_F(ParseTest, WordParsersOnTheirOwn)
{
    Zol_Parse parse;
    const char *end = NULL;

    const char *braced = "{a {b} c} d";
    ASSERT_EQ(ZOL_OK, Zol_ParseBraces(interp, braced, -1, &parse, 0, &end));
    EXPECT_EQ(braced + 9, end);
    EXPECT_EQ("t:a {b} c", DescribeTokens(parse));
    EXPECT_EQ(braced + 8, parse.term);
    Zol_FreeParse(&parse);

    const char *quoted = "\"a $b\" c";
    ASSERT_EQ(ZOL_OK,
              Zol_ParseQuotedString(interp, quoted, -1, &parse, 0, &end));
    EXPECT_EQ(quoted + 6, end);
    EXPECT_EQ("t:a  | v1:$b | t:b", DescribeTokens(parse));
    Zol_FreeParse(&parse);

    const char *var = "$a(1)x";
    ASSERT_EQ(ZOL_OK, Zol_ParseVarName(interp, var, -1, &parse, 0));
    EXPECT_EQ("v2:$a(1) | t:a | t:1", DescribeTokens(parse));
    Zol_FreeParse(&parse);

    // The length bounds each of them.
    ASSERT_EQ(ZOL_OK, Zol_ParseVarName(interp, var, 2, &parse, 0));
    EXPECT_EQ("v1:$a | t:a", DescribeTokens(parse));
    Zol_FreeParse(&parse);
    EXPECT_EQ(ZOL_ERROR, Zol_ParseBraces(interp, braced, 8, &parse, 0, &end));
    EXPECT_STREQ("missing close-brace", Zol_GetStringResult(interp));
    EXPECT_EQ(ZOL_ERROR,
              Zol_ParseQuotedString(interp, quoted, 5, &parse, 0, &end));
    EXPECT_STREQ("missing \"", Zol_GetStringResult(interp));

    // Appending adds to the tokens already there.
    ASSERT_EQ(ZOL_OK, Zol_ParseVarName(interp, "$x", -1, &parse, 0));
    ASSERT_EQ(ZOL_OK, Zol_ParseBraces(interp, "{y}", -1, &parse, 1, &end));
    EXPECT_EQ("v1:$x | t:x | t:y", DescribeTokens(parse));
    Zol_FreeParse(&parse);
}

TEST_F(ParseTest, CompletenessForTheShell)
{
    const struct {
        const char *text;
        int complete;
    } cases[] = {
        {"", 1},
        {"set a 1", 1},
        {"set a 1\n", 1},
        {"set a {", 0},
        {"set a {\n", 0},
        {"set a {b\n}\n", 1},
        {"proc p {} {\n  set x 1\n", 0},
        {"set a \\\n", 0},
        {"set a \\\n  ", 0},
        {"set a \\\nb\n", 1},
        {"set a \\\\\n", 1},
        {"\\\n", 0},
        {"set a \"b\n", 0},
        {"set a \"b\"\n", 1},
        {"set a [b\n", 0},
        {"set a [b\n# c]\n", 0},
        {"set a [b\n]\n", 1},
        {"set a ${b\n", 0},
        {"set a $b(c\n", 0},
        {"# set a {\n", 1},
        {"# a \\\n", 0},
        {"set a {b}c\n", 1},   // an error that more text cannot mend
        {"set a \"b\"c {\n", 1},
        {"set a 1; set b {", 0},
        {"set a 1\nset b [c\n", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.complete, Zol_CommandComplete(c.text)) << c.text;
        Zol_Obj *value = Zol_NewStringObj(c.text, -1);
        Zol_IncrRefCount(value);
        EXPECT_EQ(c.complete, ZolObjCommandComplete(value)) << c.text;
        Zol_DecrRefCount(value);
    }
    EXPECT_EQ(1, Zol_CommandComplete(NULL));
}

TEST_F(ParseTest, SimpleScalarNames)
{
    const struct {
        const char *name;
        int simple;
    } cases[] = {
        {"x", 1},       {"a_b9", 1},   {"a:b", 1},  {"\xC3\xA9t\xC3\xA9", 1},
        {"a::b", 0},    {"::a", 0},    {"a(b)", 0}, {"a b", 0},
        {"a$b", 0},     {"a[b]", 0},   {"a{", 0},   {"a\"", 0},
        {"a\\b", 0},    {"a)", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.simple, ZolIsSimpleScalarName(
                                c.name, static_cast<int>(strlen(c.name))))
            << c.name;
    }
    // Only the given length is looked at.
    EXPECT_EQ(1, ZolIsSimpleScalarName("ab(c)", 2));
    EXPECT_EQ(0, ZolIsSimpleScalarName("a\0b", 3));
}

// Texts that end without a NUL: each is copied into a heap block of
// exactly its length, so any read at or past the end is caught by the
// sanitizer build, and any write into the text is caught here.
TEST_F(ParseTest, ScansStopAtTheEndOfTextWithoutNul)
{
    const char *texts[] = {
        "a {b",     "a \"b",  "$",       "a \\",    "a \\x4", "a \\u12",
        "a \\1",    "a ${",   "a ${b",   "a $x(",   "a $x(b", "[",
        "a [b",     "#c\\",   "# c",     "a \\\n",  "a {\\\n", "\\\n",
        "a $\xC3",  "a \\\xE2\x82", "a $ab", "a {b}", "a \"b\"", "a [b]",
        "a $x(y)",  "a b;",   "a {\n # {",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        size_t length = strlen(text);
        std::unique_ptr<char[]> block(new char[length]);
        memcpy(block.get(), text, length);
        for (int nested = 0; nested <= 1; nested++) {
            Zol_Parse parse;
            if (Zol_ParseCommand(interp, block.get(),
                                 static_cast<int>(length), nested,
                                 &parse) == ZOL_OK) {
                Zol_FreeParse(&parse);
            }
        }
        EXPECT_EQ(0, memcmp(block.get(), text, length));
        std::string copy(block.get(), length);
        Zol_Obj *value = Zol_NewStringObj(copy.data(),
                                          static_cast<int>(length));
        Zol_IncrRefCount(value);
        ZolObjCommandComplete(value);
        Zol_DecrRefCount(value);
    }
    // The token of a backslash sequence stops at the end, too.
    std::unique_ptr<char[]> block(new char[5]);
    memcpy(block.get(), "a \\x4", 5);
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, block.get(), 5, 0, &parse));
    EXPECT_EQ("S1:a | t:a | W1:\\x4 | b:\\x4", DescribeTokens(parse));
    Zol_FreeParse(&parse);
    // The part of a text after the given length is not looked at.
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(NULL, "a \\x41", 5, 0, &parse));
    EXPECT_EQ("S1:a | t:a | W1:\\x4 | b:\\x4", DescribeTokens(parse));
    Zol_FreeParse(&parse);
    ASSERT_EQ(ZOL_ERROR, Zol_ParseCommand(NULL, "a {b}", 4, 0, &parse));
    EXPECT_EQ(ZOL_PARSE_MISSING_BRACE, parse.errorType);
}

std::string Repeat(const std::string &piece, int count)
{
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        out += piece;
    }
    return out;
}

TEST_F(ParseTest, NestingIsLimited)
{
    Zol_Parse parse;
    // At the limit the parse succeeds; one more level is an error, reported
    // at the bracket that goes too deep.
    std::string atLimit = "a " + Repeat("[", ZOL_MAX_PARSE_DEPTH) +
                          Repeat("]", ZOL_MAX_PARSE_DEPTH);
    ASSERT_EQ(ZOL_OK,
              Zol_ParseCommand(interp, atLimit.c_str(), -1, 0, &parse));
    EXPECT_EQ(ZOL_TOKEN_COMMAND, parse.tokens[3].type);
    EXPECT_EQ(2 * ZOL_MAX_PARSE_DEPTH, parse.tokens[3].size);
    Zol_FreeParse(&parse);

    std::string over = "a " + Repeat("[", ZOL_MAX_PARSE_DEPTH + 1) +
                       Repeat("]", ZOL_MAX_PARSE_DEPTH + 1);
    ASSERT_EQ(ZOL_ERROR, Zol_ParseCommand(interp, over.c_str(), -1, 0, &parse));
    EXPECT_EQ(ZOL_PARSE_TOO_DEEP, parse.errorType);
    EXPECT_STREQ("too many nested substitutions", Zol_GetStringResult(interp));
    EXPECT_EQ(2 + ZOL_MAX_PARSE_DEPTH, parse.term - over.c_str());
    EXPECT_EQ(0, parse.incomplete);

    // Tens of thousands of levels, in every form that recurses, unclosed
    // or closed: an error, never a stack overflow.
    const int deep = 100000;
    const std::string scripts[] = {
        Repeat("[", deep),
        Repeat("[", deep) + Repeat("]", deep),
        "a " + Repeat("$a(", deep) + Repeat(")", deep),
        Repeat("$a(", deep),
        Repeat("[a \"", deep),
        Repeat("[a $b([", deep),
        "\"" + Repeat("$x([list ", deep),
    };
    for (const std::string &script : scripts) {
        Zol_ResetResult(interp);
        ASSERT_EQ(ZOL_ERROR,
                  Zol_ParseCommand(interp, script.c_str(), -1, 0, &parse));
        EXPECT_EQ(ZOL_PARSE_TOO_DEEP, parse.errorType) << script.substr(0, 10);
        EXPECT_STREQ("too many nested substitutions",
                     Zol_GetStringResult(interp));
        // The shell does not wait for more text: the error is reported.
        EXPECT_EQ(1, Zol_CommandComplete(script.c_str()));
    }
    ASSERT_EQ(ZOL_ERROR,
              Zol_ParseVarName(interp, scripts[3].c_str(), -1, &parse, 0));
    EXPECT_EQ(ZOL_PARSE_TOO_DEEP, parse.errorType);

    // Braces do not recurse: any depth is fine.
    std::string braces = "a " + Repeat("{", deep) + Repeat("}", deep);
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(interp, braces.c_str(), -1, 0, &parse));
    EXPECT_EQ(2, parse.wordCount);
    Zol_FreeParse(&parse);
    braces = "a " + Repeat("{", deep);
    EXPECT_EQ(ZOL_ERROR,
              Zol_ParseCommand(interp, braces.c_str(), -1, 0, &parse));
    EXPECT_EQ(ZOL_PARSE_MISSING_BRACE, parse.errorType);
    EXPECT_EQ(0, Zol_CommandComplete(braces.c_str()));
}

}  // namespace
