// Numeric and boolean values: integer, wide integer, boolean and double
// parsing with their messages, string forms, the precision of doubles,
// the setters' shared-value stops and the small number routines.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytearray.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

// A held untyped value with the given string (embedded NULs allowed).
Zol_Obj *NewText(const std::string &text)
{
    // A new value's bytes point at the shared empty string, so the pointer can be replaced here
    // without freeing anything.
    Zol_Obj *value = Zol_NewObj();
    // One byte more than the text, for the terminator. An empty text therefore still gets its own
    // one-byte buffer and not the shared empty string.
    value->bytes = static_cast<char *>(Zol_AllocMemory(text.size() + 1));
    std::memcpy(value->bytes, text.data(), text.size());
    value->bytes[text.size()] = '\0';
    value->length = static_cast<int>(text.size());
    // Raises the count from 0 to 1. The caller owns that reference and must give it back with
    // Zol_DecrRefCount.
    Zol_IncrRefCount(value);
    return value;
}

class NumberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override
    {
        // The precision is set without naming an interpreter, so it outlives the one freed below.
        // Without this reset, a test that sets 17 or 5 digits would change what later tests print.
        ZolSetPrecisionFromText("12");
        ZolFreeInterp(interp);
    }
    // Returns a copy, so the text stays usable after the interpreter's result is reset or
    // replaced.
    std::string Result() { return Zol_GetStringResult(interp); }
    Zol_Interp *interp;
};

struct IntCase {
    const char *text;
    int value;
};

// The magnitude is read as an unsigned 32-bit number, negated if there is a minus sign, and its
// bits are then taken as an int. So 4294967295 becomes -1, 2147483648 (2^31) becomes INT_MIN, and
// -4294967295 becomes 2^32 - 4294967295 = 1.
TEST_F(NumberTest, IntegersReadAs32BitStrtoulInBaseZero)
{
    const IntCase cases[] = {
        {"0x1A", 26}, {"0X1f", 31}, {"017", 15}, {"-017", -15},
        {"4294967295", -1}, {"2147483648", INT_MIN}, {"-4294967295", 1},
        {" \t+12\n ", 12}, {"0", 0}, {"-0", 0},
        // strtoul takes white space and a sign of its own after the one
        // stripped first, without a range error.
        {"+-5", -5}, {"--5", 5}, {"- 5", -5}, {"-+5", -5},
    };
    for (const IntCase &c : cases) {
        Zol_Obj *value = NewText(c.text);
        // No case expects 12345, so a parser that reports success without storing a result is
        // noticed.
        int result = 12345;
        EXPECT_EQ(ZOL_OK, Zol_GetIntFromObj(interp, value, &result)) << c.text;
        EXPECT_EQ(c.value, result) << c.text;
        // The value now caches the integer form beside its text: "0x1A" is not rewritten as "26".
        EXPECT_EQ(&zolIntType, value->type);
        EXPECT_STREQ(c.text, value->bytes);  // the string stays
        Zol_DecrRefCount(value);

        // Set again so that the string parser cannot pass on the number the value parser left
        // behind.
        result = 12345;
        EXPECT_EQ(ZOL_OK, Zol_GetIntFromString(interp, c.text, &result));
        EXPECT_EQ(c.value, result) << c.text;
    }
}

// Shared by the integer and the double error tests. The message is the complete interpreter
// result, not a part of it.
struct BadCase {
    const char *text;
    const char *message;
};

TEST_F(NumberTest, IntegerErrorsAndTheOctalHint)
{
    // The limit applies to the magnitude before the sign: 4294967296 is 2^32, the first one that
    // does not fit in 32 bits, and it is refused with a minus sign as well.
    const char *tooLarge = "integer value too large to represent";
    const BadCase cases[] = {
        {"4294967296", tooLarge},
        {"-4294967296", tooLarge},
        {"0x100000000", tooLarge},
        {"99999999999999999999999", tooLarge},
        {"09", "expected integer but got \"09\" (looks like invalid octal number)"},
        {" -08 ",
         "expected integer but got \" -08 \" (looks like invalid octal number)"},
        {"0129",
         "expected integer but got \"0129\" (looks like invalid octal number)"},
        {"08.5", "expected integer but got \"08.5\""},
        {"", "expected integer but got \"\""},
        {"-", "expected integer but got \"-\""},
        {"0x", "expected integer but got \"0x\""},
        {"1 2", "expected integer but got \"1 2\""},
        {"1.0", "expected integer but got \"1.0\""},
    };
    for (const BadCase &c : cases) {
        Zol_Obj *value = NewText(c.text);
        // A failed parse must leave the caller's variable alone, so 77 has to survive both calls
        // below.
        int result = 77;
        EXPECT_EQ(ZOL_ERROR, Zol_GetIntFromObj(interp, value, &result));
        EXPECT_EQ(77, result);
        EXPECT_EQ(c.message, Result()) << c.text;
        EXPECT_EQ(nullptr, value->type);  // unchanged on failure
        Zol_DecrRefCount(value);

        // Both parsers should give the same message. Without this reset, the one left by the value
        // parser would satisfy the check on the string parser.
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR, Zol_GetIntFromString(interp, c.text, &result));
        EXPECT_EQ(c.message, Result()) << c.text;
        Zol_ResetResult(interp);
    }
    int result;
    // With no interpreter there is nowhere to put a message, but the error code must still come
    // back.
    EXPECT_EQ(ZOL_ERROR, Zol_GetIntFromString(NULL, "x", &result));
}

TEST_F(NumberTest, ValueParsersCutTheTextAt50BytesStringParsersDoNot)
{
    // Ten bytes over the limit, so a message that is cut and one that is not cannot look alike.
    std::string sixty(60, 'x');
    std::string fifty(50, 'x');
    int result;
    Zol_Obj *value = NewText(sixty);
    // One value serves all three parsers because a failed parse leaves it untyped. The result is
    // not reset between them, so each exact comparison also requires the new message to replace
    // the previous one.
    EXPECT_EQ(ZOL_ERROR, Zol_GetIntFromObj(interp, value, &result));
    EXPECT_EQ("expected integer but got \"" + fifty + "\"", Result());
    EXPECT_EQ(ZOL_ERROR, Zol_GetBooleanFromObj(interp, value, &result));
    EXPECT_EQ("expected boolean value but got \"" + fifty + "\"", Result());
    double d;
    EXPECT_EQ(ZOL_ERROR, Zol_GetDoubleFromObj(interp, value, &d));
    EXPECT_EQ("expected floating-point number but got \"" + fifty + "\"",
              Result());
    Zol_DecrRefCount(value);

    Zol_ResetResult(interp);
    // From here on the text comes as a plain C string, and the message must quote all 60 bytes.
    EXPECT_EQ(ZOL_ERROR, Zol_GetIntFromString(interp, sixty.c_str(), &result));
    EXPECT_EQ("expected integer but got \"" + sixty + "\"", Result());
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR,
              Zol_GetBooleanFromString(interp, sixty.c_str(), &result));
    EXPECT_EQ("expected boolean value but got \"" + sixty + "\"", Result());
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR, Zol_GetDoubleFromString(interp, sixty.c_str(), &d));
    EXPECT_EQ("expected floating-point number but got \"" + sixty + "\"",
              Result());
}

TEST_F(NumberTest, TheWholeStringMustBeTheNumber)
{
    // A NUL inside the string ends the digits but not the string.
    Zol_Obj *value = NewText(std::string("5\0", 2));
    int result;
    // The digits end at index 1 but the value's length is 2. A check that only looked for a NUL
    // after the digits would wrongly accept this text.
    EXPECT_EQ(ZOL_ERROR, Zol_GetIntFromObj(NULL, value, &result));
    Zol_DecrRefCount(value);
}

TEST_F(NumberTest, WideIntegersUseTheFull64Bits)
{
    // The same wrapping as for int, one size up: 18446744073709551615 is 2^64 - 1 and becomes -1.
    // A leading zero still means octal, so " -010 " is -8.
    struct {
        const char *text;
        Zol_WideInt value;
    } cases[] = {
        {"4294967296", 4294967296LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"18446744073709551615", -1},
        {"0x7fffffffffffffff", INT64_MAX},
        {" -010 ", -8},
        {"--5", 5},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        Zol_WideInt result = 0;
        EXPECT_EQ(ZOL_OK, Zol_GetWideIntFromObj(interp, value, &result));
        EXPECT_EQ(c.value, result) << c.text;
        EXPECT_EQ(&zolWideIntType, value->type);
        Zol_DecrRefCount(value);
    }
    // This is 2^64, the first magnitude that 64 bits cannot hold.
    Zol_Obj *value = NewText("18446744073709551616");
    Zol_WideInt result;
    EXPECT_EQ(ZOL_ERROR, Zol_GetWideIntFromObj(interp, value, &result));
    EXPECT_EQ("integer value too large to represent", Result());
    Zol_DecrRefCount(value);
    value = NewText("019");
    EXPECT_EQ(ZOL_ERROR, Zol_GetWideIntFromObj(interp, value, &result));
    EXPECT_EQ("expected integer but got \"019\" (looks like invalid octal number)",
              Result());
    Zol_DecrRefCount(value);
}

TEST_F(NumberTest, IntegerStringForms)
{
    struct {
        int32_t value;
        const char *text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {-42, "-42"}, {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto &c : cases) {
        // The longest case, "-2147483648", needs 11 characters and the terminator, so the constant
        // must be at least 12.
        char buffer[ZOL_INTEGER_SPACE];
        // The return value is the number of characters written, without the terminator.
        EXPECT_EQ(static_cast<int>(std::strlen(c.text)),
                  ZolIntToDecimal(buffer, c.value));
        EXPECT_STREQ(c.text, buffer);
        Zol_Obj *value = Zol_NewLongObj(c.value);
        Zol_IncrRefCount(value);
        // A value made from a number has no string yet; the first Zol_GetObjString call below
        // creates it.
        EXPECT_EQ(nullptr, value->bytes);
        EXPECT_STREQ(c.text, Zol_GetObjString(value));
        Zol_DecrRefCount(value);
    }
    // INT64_MIN has no positive counterpart in 64 bits, so a formatter that simply negates the
    // number before taking digits would overflow here.
    Zol_Obj *wide = Zol_NewWideIntObj(INT64_MIN);
    Zol_IncrRefCount(wide);
    EXPECT_STREQ("-9223372036854775808", Zol_GetObjString(wide));
    Zol_DecrRefCount(wide);
    Zol_Obj *truth = Zol_NewBooleanObj(42);
    Zol_IncrRefCount(truth);
    // A nonzero truth value is stored as 1, so 42 does not show up in the string either.
    EXPECT_EQ(1, truth->internal.longValue);
    EXPECT_STREQ("1", Zol_GetObjString(truth));
    Zol_DecrRefCount(truth);
}

TEST_F(NumberTest, GettingAnIntFromAnIntNeverTouchesItsString)
{
    Zol_Obj *value = Zol_NewIntObj(99);
    Zol_IncrRefCount(value);
    int result;
    EXPECT_EQ(ZOL_OK, Zol_GetIntFromObj(interp, value, &result));
    EXPECT_EQ(99, result);
    // Still no string: the integer was answered from the internal form alone.
    EXPECT_EQ(nullptr, value->bytes);
    // A double is not widened from the int: its string is read, so an
    // octal-looking integer reads as decimal.
    Zol_Obj *octal = NewText("017");
    EXPECT_EQ(ZOL_OK, Zol_GetIntFromObj(interp, octal, &result));
    EXPECT_EQ(15, result);
    double d;
    EXPECT_EQ(ZOL_OK, Zol_GetDoubleFromObj(interp, octal, &d));
    EXPECT_EQ(17.0, d);
    // A value holds one internal form at a time, so the double 17.0 has replaced the integer 15.
    // The order of reads decides what is cached, while the text "017" gives both answers.
    EXPECT_EQ(&zolDoubleType, octal->type);
    Zol_DecrRefCount(octal);
    Zol_DecrRefCount(value);
}

struct BoolCase {
    const char *text;
    int value;   // -1: an error
    int string;  // the string parser's answer, -1: an error
};

// Words match in any letter case and may be shortened as long as they stay unambiguous: "tr" is
// true and "of" is false, but "o" could be "on" or "off". The value parser falls back to reading a
// number, where nonzero means true, so " 7 " gives 1.
TEST_F(NumberTest, Booleans)
{
    const BoolCase cases[] = {
        {"1", 1, 1}, {"0", 0, 0}, {"tr", 1, 1}, {"TRUE", 1, 1},
        {"Yes", 1, 1}, {"y", 1, 1}, {"n", 0, 0}, {"no", 0, 0},
        {"f", 0, 0}, {"fAlSe", 0, 0}, {"on", 1, 1}, {"of", 0, 0},
        {"off", 0, 0},
        // Numbers only in the value parser.
        {" 7 ", 1, -1}, {"0.0", 0, -1}, {"0x0", 0, -1}, {"-3", 1, -1},
        {"1e3", 1, -1}, {"nan", 1, -1},
        // Errors: "o" needs a second letter, and text starting like "on"
        // or "off" tries no number.
        {"o", -1, -1}, {"onx", -1, -1}, {"offf", -1, -1}, {"", -1, -1},
        {"yess", -1, -1}, {"truex", -1, -1}, {"maybe", -1, -1},
        {"\xc3\xa9", -1, -1}, {"1\xc3\xa9", -1, -1}, {"01", 1, -1},
    };
    for (const BoolCase &c : cases) {
        Zol_Obj *value = NewText(c.text);
        // 5 is neither truth value, so a result that was never stored cannot pass as 0 or 1.
        int result = 5;
        int code = Zol_GetBooleanFromObj(interp, value, &result);
        if (c.value < 0) {
            EXPECT_EQ(ZOL_ERROR, code) << c.text;
            EXPECT_EQ(std::string("expected boolean value but got \"") +
                          c.text + "\"",
                      Result());
            EXPECT_EQ(nullptr, value->type);
        } else {
            EXPECT_EQ(ZOL_OK, code) << c.text;
            EXPECT_EQ(c.value, result) << c.text;
            EXPECT_EQ(&zolBooleanType, value->type);
            EXPECT_STREQ(c.text, value->bytes);
        }
        Zol_DecrRefCount(value);

        // For a text that both parsers refuse, the expected message is identical, so the first one
        // must be cleared before the second call.
        Zol_ResetResult(interp);
        result = 5;
        code = Zol_GetBooleanFromString(interp, c.text, &result);
        if (c.string < 0) {
            EXPECT_EQ(ZOL_ERROR, code) << c.text;
            EXPECT_EQ(std::string("expected boolean value but got \"") +
                          c.text + "\"",
                      Result());
        } else {
            EXPECT_EQ(ZOL_OK, code) << c.text;
            EXPECT_EQ(c.string, result) << c.text;
        }
        Zol_ResetResult(interp);
    }
}

TEST_F(NumberTest, DoublesParse)
{
    // The finite values here are exactly representable in binary, which is why the results can be
    // compared with plain equality.
    struct {
        const char *text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {" -2e3 ", -2000.0}, {"7", 7.0}, {".25", 0.25},
        // The library's own forms, read on this platform.
        {"0x10", 16.0}, {"inf", INFINITY}, {"-Infinity", -INFINITY},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        double d = 0;
        EXPECT_EQ(ZOL_OK, Zol_GetDoubleFromObj(interp, value, &d)) << c.text;
        EXPECT_EQ(c.value, d) << c.text;
        Zol_DecrRefCount(value);
        d = 0;
        EXPECT_EQ(ZOL_OK, Zol_GetDoubleFromString(interp, c.text, &d));
        EXPECT_EQ(c.value, d) << c.text;
    }
    // NaN is unequal even to itself, so it cannot go in the table above and needs isnan.
    Zol_Obj *value = NewText("nan");
    double d;
    EXPECT_EQ(ZOL_OK, Zol_GetDoubleFromObj(interp, value, &d));
    EXPECT_TRUE(std::isnan(d));
    Zol_DecrRefCount(value);
}

TEST_F(NumberTest, DoubleErrors)
{
    const char *large = "floating-point value too large to represent";
    const char *small = "floating-point value too small to represent";
    const BadCase cases[] = {
        {"1e999", large},
        {"-1e999", large},
        {"1e-400", small},
        // A result that underflows to a subnormal number is too small as
        // well, not too large.
        {"1e-310", small},
        {"abc", "expected floating-point number but got \"abc\""},
        {"1.5x", "expected floating-point number but got \"1.5x\""},
        {"", "expected floating-point number but got \"\""},
    };
    for (const BadCase &c : cases) {
        Zol_Obj *value = NewText(c.text);
        // No text here means 3.0, so this shows that a failed parse does not write to the caller's
        // variable.
        double d = 3.0;
        EXPECT_EQ(ZOL_ERROR, Zol_GetDoubleFromObj(interp, value, &d));
        EXPECT_EQ(3.0, d);
        EXPECT_EQ(c.message, Result()) << c.text;
        EXPECT_EQ(nullptr, value->type);
        Zol_DecrRefCount(value);
    }
    double d;
    EXPECT_EQ(ZOL_ERROR, Zol_GetDoubleFromString(interp, "1e999", &d));
    EXPECT_EQ(large, Result());
    // The string parser refuses only infinite and zero results.
    EXPECT_EQ(ZOL_OK, Zol_GetDoubleFromString(interp, "1e-310", &d));
    // 1e-310 lies below the smallest normal double, about 2.2e-308, yet is not zero. The value
    // parser refuses the same text as too small, so the two parsers must not be swapped for each
    // other.
    EXPECT_GT(d, 0.0);
}

std::string Format(double value)
{
    // On the heap, so that a write past the room is caught.
    std::vector<char> buffer(ZOL_DOUBLE_SPACE);
    Zol_FormatDouble(NULL, value, buffer.data());
    // The characters are copied into the returned string before the buffer is released.
    return buffer.data();
}

// A point and a zero are added when the digits alone would look like an integer, so 100 prints as
// "100.0". An exponent already marks a double, so 1e20 stays "1e+20", and infinities get nothing
// added.
TEST_F(NumberTest, DoublesPrintWithThePrecisionAndAPoint)
{
    EXPECT_EQ("1.0", Format(1.0));
    EXPECT_EQ("100.0", Format(100.0));
    EXPECT_EQ("-3.0", Format(-3.0));
    EXPECT_EQ("1e+20", Format(1e20));
    EXPECT_EQ("0.1", Format(0.1));
    EXPECT_EQ("inf", Format(INFINITY));
    EXPECT_EQ("-inf", Format(-INFINITY));
    // The spelling of NaN is left open; only the added ".0" is ruled out.
    EXPECT_EQ(std::string::npos, Format(NAN).find(".0"));

    // The leading zero does not make this octal: "017" sets 17 digits, not 15.
    EXPECT_EQ(ZOL_OK, ZolSetPrecisionFromText("017"));
    EXPECT_STREQ("17", ZolPrecisionDigits());
    EXPECT_EQ("0.10000000000000001", Format(0.1));
    // A long form for the buffer: sign, 17 digits, point and "e-308" make 24 characters, plus the
    // terminator.
    EXPECT_EQ("-1.2345678901234567e-308", Format(-1.2345678901234567e-308));
    // Between 2^53 and 2^54 doubles are 2 apart, so the odd number ending in 567 is stored as the
    // even one ending in 568.
    EXPECT_EQ("-12345678901234568.0", Format(-12345678901234567.0));

    EXPECT_EQ(ZOL_OK, ZolSetPrecisionFromText("1"));
    // 1.5 rounded to one digit gives "2", and the ".0" is added after the rounding.
    EXPECT_EQ("2.0", Format(1.5));

    // Strings already made are not redone.
    Zol_Obj *value = Zol_NewDoubleObj(0.5);
    Zol_IncrRefCount(value);
    EXPECT_STREQ("0.5", Zol_GetObjString(value));
    EXPECT_EQ(ZOL_OK, ZolSetPrecisionFromText("12"));
    EXPECT_STREQ("0.5", Zol_GetObjString(value));
    Zol_DecrRefCount(value);
}

TEST_F(NumberTest, ImproperPrecisionKeepsTheOldOne)
{
    // The loop compares against this setting, so the test stops here if it cannot be made.
    ASSERT_EQ(ZOL_OK, ZolSetPrecisionFromText("5"));
    // The accepted range is 1 to 17, so 0 and 18 are its nearest misses. 4294967301 is 2^32 + 5
    // and would turn into 5 if it were cut to 32 bits before the range check.
    for (const char *text : {"0", "18", "word", "", "5 ", "1.5", "4294967301",
                             "-1"}) {
        EXPECT_EQ(ZOL_ERROR, ZolSetPrecisionFromText(text)) << text;
        EXPECT_STREQ("5", ZolPrecisionDigits());
    }
    // The refused texts had no effect on output either: 3.14159265 still prints with five
    // significant digits.
    EXPECT_EQ("3.1416", Format(3.14159265));
}

TEST_F(NumberTest, SettersRetypeAndDropTheString)
{
    // The old internal form is freed through its own type (the leak
    // checker of the sanitizer build sees a record that is not).
    unsigned char bytes[] = {1, 2, 3};
    Zol_Obj *value = Zol_NewByteArrayObj(bytes, 3);
    Zol_IncrRefCount(value);
    // Creates the string so that the setter below has both a string and an internal form to
    // discard.
    Zol_GetObjString(value);
    Zol_SetDoubleObj(value, 2.5);
    EXPECT_EQ(&zolDoubleType, value->type);
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_STREQ("2.5", Zol_GetObjString(value));
    Zol_SetBooleanObj(value, -3);
    EXPECT_EQ(1, value->internal.longValue);
    Zol_SetIntObj(value, -8);
    EXPECT_STREQ("-8", Zol_GetObjString(value));
    Zol_SetLongObj(value, 9);
    // Long and int values share one type; there is no separate type for long.
    EXPECT_EQ(&zolIntType, value->type);
    // 2^40 does not fit in 32 bits. The LL suffix matters, since shifting a 32-bit int by 40 is
    // undefined.
    Zol_SetWideIntObj(value, 1LL << 40);
    EXPECT_STREQ("1099511627776", Zol_GetObjString(value));
    Zol_DecrRefCount(value);
}

TEST(NumberDeathTest, SettersStopOnASharedValue)
{
    // In this style the child process runs the test again from its start rather than continuing
    // from a bare fork, so the setup below is repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZolInitSubsystems();
    Zol_Obj *value = Zol_NewIntObj(1);
    // Two references make a value shared; with one, the setters would simply change it.
    Zol_IncrRefCount(value);
    Zol_IncrRefCount(value);
    // The setter runs and dies in a child process, so the value here stays intact and serves all
    // five checks.
    EXPECT_DEATH(Zol_SetBooleanObj(value, 1),
                 "Zol_SetBooleanObj called with shared object");
    EXPECT_DEATH(Zol_SetDoubleObj(value, 1),
                 "Zol_SetDoubleObj called with shared object");
    EXPECT_DEATH(Zol_SetIntObj(value, 1),
                 "Zol_SetIntObj called with shared object");
    EXPECT_DEATH(Zol_SetLongObj(value, 1),
                 "Zol_SetLongObj called with shared object");
    EXPECT_DEATH(Zol_SetWideIntObj(value, 1),
                 "Zol_SetWideIntObj called with shared object");
    Zol_DecrRefCount(value);
    Zol_DecrRefCount(value);
}

TEST(NumberRoutines, SeemsInteger)
{
    // A length of -1 means the whole string; otherwise only that many bytes count, so "12.5" with
    // 2 is seen as "12". Text after the digits is allowed, as in "12abc", unless it is a point or
    // an exponent letter.
    struct {
        const char *text;
        int length;
        int expected;
    } cases[] = {
        {"12abc", -1, 1}, {"0x1F", -1, 1}, {" -7", -1, 1}, {"+3 ", -1, 1},
        {"1.5", -1, 0}, {"1e3", -1, 0}, {"1E3", -1, 0}, {"abc", -1, 0},
        {"", -1, 0}, {"+", -1, 0}, {" ", -1, 0},
        {"12.5", 2, 1}, {"7", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, ZolSeemsInteger(c.text, c.length)) << c.text;
    }
}

TEST(NumberRoutines, BadOctal)
{
    // The routine checks only the shape: blanks, a sign, a zero, then digits to the end. It does
    // not look for an 8 or 9, so a plain "0" counts too, and a 1 is meaningful only after an
    // integer parse has failed.
    for (const char *text : {"08", "-09", " 08 ", "+0", "0129", "0"}) {
        EXPECT_EQ(1, ZolNoteBadOctal(NULL, text)) << text;
    }
    for (const char *text : {"08.5", "8", "0x8", "- 08", "", "0 8"}) {
        EXPECT_EQ(0, ZolNoteBadOctal(NULL, text)) << text;
    }
}

TEST(NumberRoutines, Strtoul32)
{
    const char *end;
    // Errno is set on a range error but not cleared on success, so it must be zeroed before each
    // check.
    errno = 0;
    EXPECT_EQ(0xFFFFFFFFu, ZolStrtoul32("4294967296", &end, 0));
    EXPECT_EQ(ERANGE, errno);
    // Even on overflow all the digits are consumed, so the caller can still tell whether the text
    // was entirely a number.
    EXPECT_EQ('\0', *end);
    errno = 0;
    // A negative number wraps without a range error: 2^32 - 4294967291 = 5.
    EXPECT_EQ(5u, ZolStrtoul32("-4294967291", &end, 10));
    EXPECT_EQ(0, errno);
    const char *text = " +0xg";
    EXPECT_EQ(0u, ZolStrtoul32(text, &end, 0));
    EXPECT_EQ(text + 3, end);  // the "0" is read, the "x" is not
    text = "  -";
    EXPECT_EQ(0u, ZolStrtoul32(text, &end, 0));
    // With no digits at all, the end goes back to the very start, before the blanks and the sign
    // that were skipped.
    EXPECT_EQ(text, end);
    // Base 0 takes the leading zero as octal, giving 511; base 10 below ignores it.
    EXPECT_EQ(0777u, ZolStrtoul32("0777", &end, 0));
    EXPECT_EQ(777u, ZolStrtoul32("0777", &end, 10));
}

}  // namespace
