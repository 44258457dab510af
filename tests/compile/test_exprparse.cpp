// The expression parser: token trees, precedence and associativity, every
// syntax and number error with its message, bounds, long and deep input.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "core/interp.h"
#include "core/parse.h"
#include "io/init.h"

namespace {

std::string Repeat(const std::string &piece, int count)
{
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        out += piece;
    }
    return out;
}

std::string TokenText(const Zol_Token &token)
{
    return std::string(token.start, static_cast<size_t>(token.size));
}

// One token as "<kind><components>:<text>": e sub-expression, o operator,
// W word, t text, b backslash, c command, v variable; the component count
// is shown for sub-expressions, words and variables.
std::string DescribeToken(const Zol_Token &token)
{
    std::string kind;
    bool counted = false;
    switch (token.type) {
    case ZOL_TOKEN_SUB_EXPR: kind = "e"; counted = true; break;
    case ZOL_TOKEN_OPERATOR: kind = "o"; break;
    case ZOL_TOKEN_WORD: kind = "W"; counted = true; break;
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
    return kind + ":" + TokenText(token);
}

// Walks the sub-expression at `index` as the compiler will, checking that
// its components are exactly an operator and its operand sub-expressions,
// or an operand's tokens; renders operators as "(op operands...)" and
// operands as their text.  Returns the index after the sub-expression.
int Render(const Zol_Parse &parse, int index, std::string &out)
{
    const Zol_Token &sub = parse.tokens[index];
    EXPECT_EQ(ZOL_TOKEN_SUB_EXPR, sub.type) << "token " << index;
    int end = index + 1 + sub.componentCount;
    EXPECT_LE(end, parse.tokenCount);
    if (sub.type != ZOL_TOKEN_SUB_EXPR || end > parse.tokenCount) {
        return parse.tokenCount;
    }
    const Zol_Token &first = parse.tokens[index + 1];
    if (first.type != ZOL_TOKEN_OPERATOR) {
        out += TokenText(sub);
        return end;
    }
    out += "(" + TokenText(first);
    int i = index + 2;
    while (i < end) {
        out += " ";
        i = Render(parse, i, out);
    }
    EXPECT_EQ(end, i) << "operands overrun sub-expression " << index;
    out += ")";
    return end;
}

class ExprParseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override { ZolFreeInterp(interp); }

    void AddMathFunction(const char *name)
    {
        int isNew;
        Zol_CreateHashEntry(&interp->mathFunctions, name, &isNew);
    }

    // Parses `expr` from a buffer of exactly its size, so that the sanitizer
    // build catches any read past the end.  Fills `parse`; the caller frees
    // its tokens when it succeeded.
    int Parse(const std::string &expr, Zol_Parse *parse, Zol_Interp *in)
    {
        buffer.reset(new char[expr.size() + 1]);
        std::memcpy(buffer.get(), expr.data(), expr.size());
        // Kept as a one-byte allocation for an empty expression, so
        // `buffer` is a real pointer; the byte is never read.
        return Zol_ParseExpression(in, buffer.get(),
                                   static_cast<int>(expr.size()), parse);
    }

    // Every token, or the error message.
    std::string Tokens(const std::string &expr)
    {
        Zol_Parse parse;
        if (Parse(expr, &parse, interp) != ZOL_OK) {
            return std::string("error: ") + Zol_GetStringResult(interp);
        }
        std::string out;
        for (int i = 0; i < parse.tokenCount; i++) {
            out += (i > 0 ? " | " : "") + DescribeToken(parse.tokens[i]);
        }
        // The whole expression is one sub-expression.
        EXPECT_EQ(1 + parse.tokens[0].componentCount, parse.tokenCount) << expr;
        Zol_FreeParse(&parse);
        return out;
    }

    // The tree in prefix form, or the error message.
    std::string Tree(const std::string &expr)
    {
        Zol_Parse parse;
        if (Parse(expr, &parse, interp) != ZOL_OK) {
            return std::string("error: ") + Zol_GetStringResult(interp);
        }
        std::string out;
        EXPECT_EQ(parse.tokenCount, Render(parse, 0, out)) << expr;
        Zol_FreeParse(&parse);
        return out;
    }

    std::unique_ptr<char[]> buffer;
    Zol_Interp *interp;
};

struct Case {
    const char *expr;
    const char *expected;
};

TEST_F(ExprParseTest, OperandTokens)
{
    const Case cases[] = {
        // Numbers and boolean words are one text token.
        {"12", "e1:12 | t:12"},
        {" 0x1F\t", "e1:0x1F | t:0x1F"},
        {"1.5e3", "e1:1.5e3 | t:1.5e3"},
        {".5", "e1:.5 | t:.5"},
        {"0e5", "e1:0e5 | t:0e5"},
        {"9223372036854775807", "e1:9223372036854775807 | t:9223372036854775807"},
        {"nan", "e1:nan | t:nan"},
        {"yes", "e1:yes | t:yes"},
        // Braced and quoted words: the script parser's tokens, under a
        // word token when there are two or more.
        {"{a b}", "e1:{a b} | t:a b"},
        {"{}", "e1:{} | t:"},
        {"{a\\\nb}", "e4:{a\\\nb} | W3:{a\\\nb} | t:a | b:\\\n | t:b"},
        {"\"a b\"", "e1:\"a b\" | t:a b"},
        {"\"\"", "e1:\"\" | t:"},
        {"\"\\n\"", "e1:\"\\n\" | b:\\n"},
        {"\"$b\"", "e3:\"$b\" | W2:\"$b\" | v1:$b | t:b"},
        {"\"a$b[c]\"",
         "e5:\"a$b[c]\" | W4:\"a$b[c]\" | t:a | v1:$b | t:b | c:[c]"},
        // Variables: the variable token and its components.
        {"$a", "e2:$a | v1:$a | t:a"},
        {"${a b}", "e2:${a b} | v1:${a b} | t:a b"},
        {"$a($i)", "e4:$a($i) | v3:$a($i) | t:a | v1:$i | t:i"},
        {"$::ns::v", "e2:$::ns::v | v1:$::ns::v | t:::ns::v"},
        {"$", "e1:$ | t:$"},
        // A bracketed command is one token, brackets included.
        {"[a [b] {]}]", "e1:[a [b] {]}] | c:[a [b] {]}]"},
        {"[]", "e1:[] | c:[]"},
        // Parentheses leave no token.
        {"((1))", "e1:1 | t:1"},
        {"( $a )", "e2:$a | v1:$a | t:a"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Tokens(c.expr)) << c.expr;
    }
}

TEST_F(ExprParseTest, OperatorTokens)
{
    const Case cases[] = {
        {"1+2*3",
         "e9:1+2*3 | o:+ | e1:1 | t:1 | e5:2*3 | o:* | e1:2 | t:2 | e1:3 | t:3"},
        {"-1", "e3:-1 | o:- | e1:1 | t:1"},
        {"- -1", "e5:- -1 | o:- | e3:-1 | o:- | e1:1 | t:1"},
        {"$a eq $b",
         "e7:$a eq $b | o:eq | e2:$a | v1:$a | t:a | e2:$b | v1:$b | t:b"},
        {"true&&yes", "e5:true&&yes | o:&& | e1:true | t:true | e1:yes | t:yes"},
        // The text of a sub-expression runs from its first character,
        // parenthesis included, to the end of its last lexeme.
        {"(1+2)*3",
         "e9:(1+2)*3 | o:* | e5:1+2 | o:+ | e1:1 | t:1 | e1:2 | t:2 | e1:3 | "
         "t:3"},
        {"3*(1+2) ",
         "e9:3*(1+2) | o:* | e1:3 | t:3 | e5:1+2 | o:+ | e1:1 | t:1 | e1:2 | "
         "t:2"},
        {"-(1)", "e3:-(1) | o:- | e1:1 | t:1"},
        {"1 +\\\n 2", "e5:1 +\\\n 2 | o:+ | e1:1 | t:1 | e1:2 | t:2"},
        // "?" has a token; ":" has none.
        {"$a?1:{x}",
         "e8:$a?1:{x} | o:? | e2:$a | v1:$a | t:a | e1:1 | t:1 | e1:{x} | t:x"},
        // Function calls: the name, then one sub-expression per argument.
        {"sin(1)", "e3:sin(1) | o:sin | e1:1 | t:1"},
        {"rand()", "e1:rand() | o:rand"},
        {"f( 1 , $x+2 )",
         "e10:f( 1 , $x+2 ) | o:f | e1:1 | t:1 | e6:$x+2 | o:+ | e2:$x | v1:$x | "
         "t:x | e1:2 | t:2"},
        // A trailing comma ends the list like the ")" it stands before.
        {"f(1,)", "e3:f(1,) | o:f | e1:1 | t:1"},
        // A name made of characters whose low byte is a letter.
        {"f\xc5\x81(1)", "e3:f\xc5\x81(1) | o:f\xc5\x81 | e1:1 | t:1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Tokens(c.expr)) << c.expr;
    }
}

TEST_F(ExprParseTest, PrecedenceAndAssociativity)
{
    const Case cases[] = {
        {"1-2-3", "(- (- 1 2) 3)"},
        {"1+2*3-4", "(- (+ 1 (* 2 3)) 4)"},
        {"1*2+3*4", "(+ (* 1 2) (* 3 4))"},
        {"8/4/2%3", "(% (/ (/ 8 4) 2) 3)"},
        {"1|2^3&4==5<6<<7+8*9",
         "(| 1 (^ 2 (& 3 (== 4 (< 5 (<< 6 (+ 7 (* 8 9))))))))"},
        {"1*2+3<<4<5==6&7^8|9&&10||11",
         "(|| (&& (| (^ (& (== (< (<< (+ (* 1 2) 3) 4) 5) 6) 7) 8) 9) 10) 11)"},
        {"1||2&&3", "(|| 1 (&& 2 3))"},
        {"1&&2||3&&4", "(|| (&& 1 2) (&& 3 4))"},
        {"1<2>3<=4>=5", "(>= (<= (> (< 1 2) 3) 4) 5)"},
        {"1==2!=3 eq 4 ne 5", "(ne (eq (!= (== 1 2) 3) 4) 5)"},
        {"1<<2>>3", "(>> (<< 1 2) 3)"},
        {"1 <= 2 == 3 >= 4", "(== (<= 1 2) (>= 3 4))"},
        // Unary operators bind tighter than any binary one.
        {"-2*3", "(* (- 2) 3)"},
        {"2*-3", "(* 2 (- 3))"},
        {"-+!~1", "(- (+ (! (~ 1))))"},
        {"1--1", "(- 1 (- 1))"},
        {"-2147483648", "(- 2147483648)"},
        // Conditionals are right-associative and loosest of all.
        {"1?2:3?4:5", "(? 1 2 (? 3 4 5))"},
        {"1?2?3:4:5", "(? 1 (? 2 3 4) 5)"},
        {"1||0?2+1:3", "(? (|| 1 0) (+ 2 1) 3)"},
        {"(1?2:3)?4:5", "(? (? 1 2 3) 4 5)"},
        // Parentheses and function arguments.
        {"(1+2)*(3-4)", "(* (+ 1 2) (- 3 4))"},
        {"2*(3)", "(* 2 3)"},
        {"f(1,g(2),h())", "(f 1 (g 2) (h))"},
        {"-f(1)+1", "(+ (- (f 1)) 1)"},
        {"f(1?2:3, 4)", "(f (? 1 2 3) 4)"},
        // "eq" and "ne" are taken by their two letters.
        {"1eq2", "(eq 1 2)"},
        {"$a ne$b", "(ne $a $b)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Tree(c.expr)) << c.expr;
    }
}

TEST_F(ExprParseTest, SubExpressionTexts)
{
    // Every sub-expression's text, in token order.
    Zol_Parse parse;
    std::string expr = "(1+2)*3 - -($a) ? f( 4 ) : \"x\"";
    ASSERT_EQ(ZOL_OK, Parse(expr, &parse, interp));
    std::string texts;
    for (int i = 0; i < parse.tokenCount; i++) {
        if (parse.tokens[i].type == ZOL_TOKEN_SUB_EXPR) {
            texts += "<" + TokenText(parse.tokens[i]) + ">";
        }
    }
    Zol_FreeParse(&parse);
    EXPECT_EQ("<(1+2)*3 - -($a) ? f( 4 ) : \"x\"><(1+2)*3 - -($a)><(1+2)*3>"
              "<1+2><1><2><3><-($a)><$a><f( 4 )><4><\"x\">",
              texts);
}

TEST_F(ExprParseTest, TextNeedNotEndWithNul)
{
    // Only the given bytes are parsed; the byte after them is never read
    // (the buffers of `Parse` are exactly that long).
    const Case cases[] = {
        {"1+2", "e5:1+2 | o:+ | e1:1 | t:1 | e1:2 | t:2"},
        {"1.", "e1:1. | t:1."},
        {"0x", "error: syntax error in expression \"0x\": extra tokens "
               "at end of expression"},
        {"nan(", "error: syntax error in expression \"nan(\": extra tokens "
                 "at end of expression"},
        {"1e", "error: syntax error in expression \"1e\": extra tokens at "
               "end of expression"},
        {"1 <", "error: syntax error in expression \"1 <\": premature end of "
                "expression"},
        {"$a(", "error: missing )"},
        {"\\", "error: syntax error in expression \"\\\": character not "
               "legal in expressions"},
        {"\xc5", "error: syntax error in expression \"\xc5\": character not "
                 "legal in expressions"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Tokens(c.expr)) << c.expr;
    }

    // A leading part of a longer text, and a NUL-terminated text.
    const char text[] = "1+2)garbage";
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseExpression(interp, text, 3, &parse));
    EXPECT_EQ(3, parse.tokens[0].size);
    EXPECT_EQ(text + 3, parse.end);
    Zol_FreeParse(&parse);
    ASSERT_EQ(ZOL_OK, Zol_ParseExpression(interp, "4 * 5", -1, &parse));
    EXPECT_EQ(5, parse.tokens[0].size);
    EXPECT_EQ(6, parse.tokenCount);
    Zol_FreeParse(&parse);
}

struct ErrorCase {
    const char *expr;
    int errorType;
    const char *message;
    int term; // offset of the error position
};

TEST_F(ExprParseTest, SyntaxErrors)
{
    AddMathFunction("sin");
    const ErrorCase cases[] = {
        {"1 2", ZOL_PARSE_SYNTAX, "extra tokens at end of expression", 2},
        {"1 = 2", ZOL_PARSE_SYNTAX, "extra tokens at end of expression", 2},
        {"1)", ZOL_PARSE_SYNTAX, "extra tokens at end of expression", 1},
        {"", ZOL_PARSE_SYNTAX, "premature end of expression", 0},
        {"  ", ZOL_PARSE_SYNTAX, "premature end of expression", 2},
        {"1 +", ZOL_PARSE_SYNTAX, "premature end of expression", 3},
        {"(1", ZOL_PARSE_SYNTAX, "looking for close parenthesis", 2},
        {"(1 2)", ZOL_PARSE_SYNTAX, "looking for close parenthesis", 3},
        {")", ZOL_PARSE_SYNTAX, "unexpected close parenthesis", 0},
        {"()", ZOL_PARSE_SYNTAX, "unexpected close parenthesis", 1},
        {"1?2", ZOL_PARSE_SYNTAX, "missing colon from ternary conditional", 3},
        {"1?2 3", ZOL_PARSE_SYNTAX, "missing colon from ternary conditional",
         4},
        {"?1", ZOL_PARSE_SYNTAX, "unexpected ternary 'then' separator", 0},
        {"1?:2", ZOL_PARSE_SYNTAX, "unexpected ternary 'else' separator", 2},
        {",1", ZOL_PARSE_SYNTAX, "commas can only separate function arguments",
         0},
        {"sin(,1)", ZOL_PARSE_SYNTAX,
         "commas can only separate function arguments", 4},
        {"=1", ZOL_PARSE_SYNTAX,
         "single equality character not legal in expressions", 0},
        {"1+=2", ZOL_PARSE_SYNTAX,
         "single equality character not legal in expressions", 2},
        {"1+#", ZOL_PARSE_SYNTAX, "character not legal in expressions", 2},
        {"1+\xc3\xa9", ZOL_PARSE_SYNTAX, "character not legal in expressions",
         2},
        {"1+\\2", ZOL_PARSE_SYNTAX, "character not legal in expressions", 2},
        {"abc", ZOL_PARSE_SYNTAX, "variable references require preceding $",
         3},
        {"True&&1", ZOL_PARSE_SYNTAX,
         "variable references require preceding $", 4},
        {"$a eqq $b", ZOL_PARSE_SYNTAX,
         "variable references require preceding $", 7},
        {"sin 1", ZOL_PARSE_SYNTAX,
         "expected parenthesis enclosing function arguments", 4},
        {"cos 1", ZOL_PARSE_SYNTAX, "variable references require preceding $",
         4},
        {"sin(1 2)", ZOL_PARSE_SYNTAX,
         "missing close parenthesis at end of function call", 6},
        {"sin(1", ZOL_PARSE_SYNTAX,
         "missing close parenthesis at end of function call", 5},
        {"*1", ZOL_PARSE_SYNTAX, "unexpected operator *", 0},
        {"1&&||2", ZOL_PARSE_SYNTAX, "unexpected operator ||", 3},
        {"1 + eq 2", ZOL_PARSE_SYNTAX, "unexpected operator eq", 4},
        {"1<<>>2", ZOL_PARSE_SYNTAX, "unexpected operator >>", 3},
        {"-%1", ZOL_PARSE_SYNTAX, "unexpected operator %", 1},
    };
    for (const ErrorCase &c : cases) {
        Zol_Parse parse;
        Zol_ResetResult(interp);
        ASSERT_EQ(ZOL_ERROR, Parse(c.expr, &parse, interp)) << c.expr;
        EXPECT_EQ(std::string("syntax error in expression \"") + c.expr +
                      "\": " + c.message,
                  Zol_GetStringResult(interp));
        EXPECT_EQ(c.errorType, parse.errorType) << c.expr;
        EXPECT_EQ(c.term, parse.term - buffer.get()) << c.expr;
        EXPECT_EQ(0, parse.incomplete) << c.expr;
        // The tokens are gone.
        EXPECT_EQ(0, parse.tokenCount) << c.expr;
        EXPECT_EQ(parse.inlineTokens, parse.tokens) << c.expr;
    }
}

TEST_F(ExprParseTest, LongExpressionsAreCutInMessages)
{
    Zol_Parse parse;
    // 60 bytes are quoted whole; beyond that the first 60 and "...".
    std::string sixty = Repeat("1+", 29) + "1)";
    ASSERT_EQ(60u, sixty.size());
    ASSERT_EQ(ZOL_ERROR, Parse(sixty, &parse, interp));
    EXPECT_EQ("syntax error in expression \"" + sixty +
                  "\": extra tokens at end of expression",
              Zol_GetStringResult(interp));

    std::string seventy = Repeat("1+", 34) + "1)";
    ASSERT_EQ(70u, seventy.size());
    ASSERT_EQ(ZOL_ERROR, Parse(seventy, &parse, interp));
    EXPECT_EQ("syntax error in expression \"" + seventy.substr(0, 60) +
                  "...\": extra tokens at end of expression",
              Zol_GetStringResult(interp));
}

TEST_F(ExprParseTest, NumberErrors)
{
    const ErrorCase cases[] = {
        {"09", ZOL_PARSE_BAD_NUMBER, "\"09\" is an invalid octal number", 0},
        {"1 + 0778 ", ZOL_PARSE_BAD_NUMBER,
         "\"0778\" is an invalid octal number", 4},
        {"12345678901234567890", ZOL_PARSE_BAD_NUMBER,
         "integer value too large to represent", 0},
        // Above the largest signed 64-bit integer: refused, not wrapped.
        {"18446744073709551615", ZOL_PARSE_BAD_NUMBER,
         "integer value too large to represent", 0},
        {"9223372036854775808", ZOL_PARSE_BAD_NUMBER,
         "integer value too large to represent", 0},
        {"-0x8000000000000000", ZOL_PARSE_BAD_NUMBER,
         "integer value too large to represent", 1},
        {"1e999", ZOL_PARSE_BAD_NUMBER,
         "floating-point value too large to represent", 0},
        {"2*1e-999", ZOL_PARSE_BAD_NUMBER,
         "floating-point value too small to represent", 2},
        // A result the library gives as a subnormal number is too small too.
        {"1e-310", ZOL_PARSE_BAD_NUMBER,
         "floating-point value too small to represent", 0},
    };
    for (const ErrorCase &c : cases) {
        Zol_Parse parse;
        Zol_ResetResult(interp);
        ASSERT_EQ(ZOL_ERROR, Parse(c.expr, &parse, interp)) << c.expr;
        // Number errors are not wrapped in the syntax error message.
        EXPECT_STREQ(c.message, Zol_GetStringResult(interp)) << c.expr;
        EXPECT_EQ(c.errorType, parse.errorType) << c.expr;
        EXPECT_EQ(c.term, parse.term - buffer.get()) << c.expr;
        EXPECT_EQ(0, parse.tokenCount) << c.expr;
    }
    // A hundred digits.
    EXPECT_EQ("error: integer value too large to represent",
              Tokens("1+" + std::string(100, '7')));
    // The largest values that fit are literals.
    EXPECT_EQ("e1:0x7fffffffffffffff | t:0x7fffffffffffffff",
              Tokens("0x7fffffffffffffff"));
    EXPECT_EQ("e1:0777777777777777777777 | t:0777777777777777777777",
              Tokens("0777777777777777777777"));
}

TEST_F(ExprParseTest, ErrorsInsideWords)
{
    struct {
        const char *expr;
        int errorType;
        const char *message;
        int term;
    } cases[] = {
        {"1+[a", ZOL_PARSE_MISSING_BRACKET, "missing close-bracket", 2},
        {"1+[a {]", ZOL_PARSE_MISSING_BRACE, "missing close-brace", 5},
        {"{a", ZOL_PARSE_MISSING_BRACE, "missing close-brace", 0},
        {"1 + \"a", ZOL_PARSE_MISSING_QUOTE, "missing \"", 4},
        {"$a(1", ZOL_PARSE_MISSING_PAREN, "missing )", 2},
        {"${a", ZOL_PARSE_MISSING_VAR_BRACE,
         "missing close-brace for variable name", 1},
        {"\"[x\"", ZOL_PARSE_MISSING_BRACKET, "missing close-bracket", 1},
        {"[x \"y]", ZOL_PARSE_MISSING_QUOTE, "missing \"", 3},
    };
    for (const auto &c : cases) {
        Zol_Parse parse;
        Zol_ResetResult(interp);
        ASSERT_EQ(ZOL_ERROR, Parse(c.expr, &parse, interp)) << c.expr;
        EXPECT_STREQ(c.message, Zol_GetStringResult(interp)) << c.expr;
        EXPECT_EQ(c.errorType, parse.errorType) << c.expr;
        EXPECT_EQ(c.term, parse.term - buffer.get()) << c.expr;
        EXPECT_EQ(1, parse.incomplete) << c.expr;
        EXPECT_EQ(0, parse.tokenCount) << c.expr;
    }
    // Extra characters after a word's close are the next lexeme.
    EXPECT_EQ("error: syntax error in expression \"{a}b\": extra tokens at "
              "end of expression",
              Tokens("{a}b"));
}

TEST_F(ExprParseTest, WithoutAnInterpreter)
{
    // Errors are reported through the record alone.
    const ErrorCase cases[] = {
        {"1 2", ZOL_PARSE_SYNTAX, "", 2},
        {"sin 1", ZOL_PARSE_SYNTAX, "", 4},
        {"09", ZOL_PARSE_BAD_NUMBER, "", 0},
        {"99999999999999999999", ZOL_PARSE_BAD_NUMBER, "", 0},
        {"1e999", ZOL_PARSE_BAD_NUMBER, "", 0},
        {"[a", ZOL_PARSE_MISSING_BRACKET, "", 0},
    };
    for (const ErrorCase &c : cases) {
        Zol_Parse parse;
        ASSERT_EQ(ZOL_ERROR, Parse(c.expr, &parse, NULL)) << c.expr;
        EXPECT_EQ(c.errorType, parse.errorType) << c.expr;
        EXPECT_EQ(c.term, parse.term - buffer.get()) << c.expr;
    }
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Parse("$a+1", &parse, NULL));
    EXPECT_EQ(7, parse.tokenCount);
    EXPECT_EQ(NULL, parse.interp);
    Zol_FreeParse(&parse);
    // A NULL text is the empty expression.
    ASSERT_EQ(ZOL_ERROR, Zol_ParseExpression(NULL, NULL, -1, &parse));
    EXPECT_EQ(ZOL_PARSE_SYNTAX, parse.errorType);
}

TEST_F(ExprParseTest, LongFlatExpressionsCostLinearTime)
{
    // Chains of one precedence, runs of unary operators and chains of
    // else-parts neither recurse nor move the tokens once per operator.
    const int n = 100000;
    auto begin = std::chrono::steady_clock::now();

    Zol_Parse parse;
    std::string sum = "1" + Repeat("+1", n);
    ASSERT_EQ(ZOL_OK, Parse(sum, &parse, interp));
    ASSERT_EQ(4 * n + 2, parse.tokenCount);
    // Left-associative: the outermost "+" first, then the one before it...
    EXPECT_EQ(static_cast<int>(sum.size()), parse.tokens[0].size);
    EXPECT_EQ(4 * n + 1, parse.tokens[0].componentCount);
    EXPECT_EQ(static_cast<int>(sum.size()) - 2, parse.tokens[2].size);
    EXPECT_EQ("1+1", TokenText(parse.tokens[2 * (n - 1)]));
    EXPECT_EQ(5, parse.tokens[2 * (n - 1)].componentCount);
    EXPECT_EQ("e1:1", DescribeToken(parse.tokens[2 * n]).substr(0, 4));
    Zol_FreeParse(&parse);

    std::string mixed = "1" + Repeat("*2+3", n);
    ASSERT_EQ(ZOL_OK, Parse(mixed, &parse, interp));
    // The additive chain is outermost, its first operand 1*2 innermost.
    // (The tree is as deep as the chain is long: no recursive walk here.)
    EXPECT_EQ("o:+", DescribeToken(parse.tokens[1]));
    EXPECT_EQ("o:+", DescribeToken(parse.tokens[2 * n - 1]));
    EXPECT_EQ("e5:1*2", DescribeToken(parse.tokens[2 * n]));
    EXPECT_EQ("o:*", DescribeToken(parse.tokens[2 * n + 1]));
    Zol_FreeParse(&parse);

    std::string unary = Repeat("-", n) + "1";
    ASSERT_EQ(ZOL_OK, Parse(unary, &parse, interp));
    ASSERT_EQ(2 * n + 2, parse.tokenCount);
    EXPECT_EQ("e3:-1", DescribeToken(parse.tokens[2 * (n - 1)]));
    EXPECT_EQ(n + 1, parse.tokens[0].size);
    Zol_FreeParse(&parse);

    std::string choices = Repeat("$x?1:", n) + "2";
    ASSERT_EQ(ZOL_OK, Parse(choices, &parse, interp));
    EXPECT_EQ(static_cast<int>(choices.size()), parse.tokens[0].size);
    EXPECT_EQ(parse.tokenCount - 1, parse.tokens[0].componentCount);
    Zol_FreeParse(&parse);

    auto seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - begin)
                       .count();
    EXPECT_LT(seconds, 20.0);
}

TEST_F(ExprParseTest, NestingIsLimited)
{
    Zol_Parse parse;
    // Below the limit the parse succeeds.
    const int fits = ZOL_MAX_PARSE_DEPTH - 1;
    std::string atLimit = Repeat("(", fits) + "1" + Repeat(")", fits);
    ASSERT_EQ(ZOL_OK, Parse(atLimit, &parse, interp));
    EXPECT_EQ(2, parse.tokenCount);
    Zol_FreeParse(&parse);
    std::string nested = Repeat("-(", fits) + "1" + Repeat(")", fits);
    ASSERT_EQ(ZOL_OK, Parse(nested, &parse, interp));
    EXPECT_EQ(2 * fits + 2, parse.tokenCount);
    Zol_FreeParse(&parse);

    // Every construct that recurses: a clear error, never a stack
    // overflow, whether or not it is closed.
    const int deep = 100000;
    const std::string exprs[] = {
        Repeat("(", ZOL_MAX_PARSE_DEPTH) + "1" +
            Repeat(")", ZOL_MAX_PARSE_DEPTH),
        Repeat("(", deep) + "1" + Repeat(")", deep),
        Repeat("(", deep),
        Repeat("f(", deep) + "1" + Repeat(")", deep),
        Repeat("1+(-", deep),
        Repeat("1?", deep) + "1" + Repeat(":1", deep),
    };
    for (const std::string &expr : exprs) {
        Zol_ResetResult(interp);
        ASSERT_EQ(ZOL_ERROR, Parse(expr, &parse, interp)) << expr.substr(0, 9);
        EXPECT_EQ(ZOL_PARSE_TOO_DEEP, parse.errorType);
        EXPECT_EQ("nesting too deep in expression \"" + expr.substr(0, 60) +
                      "...\"",
                  Zol_GetStringResult(interp));
        EXPECT_EQ(0, parse.tokenCount);
    }

    // The words inside count on from the expression's depth: brackets and
    // array indexes deep inside parentheses reach the same limit.
    const int half = ZOL_MAX_PARSE_DEPTH / 2 + 1;
    const std::string words[] = {
        Repeat("(", half) + Repeat("[", half) + Repeat("]", half) +
            Repeat(")", half),
        Repeat("(", half) + Repeat("$a(", half) + Repeat(")", 2 * half),
        Repeat("[", deep),
        "\"" + Repeat("[x \"", deep),
    };
    for (const std::string &expr : words) {
        Zol_ResetResult(interp);
        ASSERT_EQ(ZOL_ERROR, Parse(expr, &parse, interp)) << expr.substr(0, 9);
        EXPECT_EQ(ZOL_PARSE_TOO_DEEP, parse.errorType);
        EXPECT_STREQ("too many nested substitutions",
                     Zol_GetStringResult(interp));
    }
}

}  // namespace
