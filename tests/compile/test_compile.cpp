// The instruction table, the command-location map encoding, script
// compilation (instruction sequences, nested substitutions, variables,
// compile procedures, compile errors), the literal table and the
// "bytecode" value type.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/number.h"
#include "core/var.h"
#include "tests/compile/bytecode_support.h"

using bytecode_test::BytecodeTest;
using bytecode_test::CapturedErrorInfo;
using bytecode_test::LiteralText;
using bytecode_test::Listing;
using bytecode_test::LocationMap;

namespace {

// ---------------------------------------------------------------------------
// The instruction table.

TEST(InstructionTable, RowsMatchTheirOperands)
{
    // The table ends at a row with a null name. The size of a row must be one byte for the opcode
    // plus its operands: push4 is 1 + 4 = 5 and incrScalar1Imm is 1 + 1 + 1 = 3. Operand places
    // that are not in use must hold ZOL_OPERAND_NONE.
    const InstructionInfo *table = ZolGetInstructionTable();
    int rows = 0;
    while (table[rows].name != NULL) {
        const InstructionInfo &info = table[rows];
        int size = 1;
        for (int i = 0; i < 2; i++) {
            int type = info.operandTypes[i];
            if (i >= info.operandCount) {
                EXPECT_EQ(ZOL_OPERAND_NONE, type) << info.name;
                continue;
            }
            size += (type == ZOL_OPERAND_INT4 || type == ZOL_OPERAND_UINT4)
                        ? 4
                        : 1;
        }
        EXPECT_EQ(size, info.size) << info.name;
        rows++;
    }
    // The count is written out, so adding or dropping an instruction means changing it here too.
    EXPECT_EQ(98, rows);
}

TEST(InstructionTable, SelectedRows)
{
    // The opcodes are plain numbers rather than INST_ names, so moving a row fails the test even
    // when the enumeration moves along with it. ZOL_VAR_STACK_EFFECT stands in rows such as
    // concat1 and invokeStk4, whose effect depends on the operand.
    struct Row {
        int opcode;
        const char *name;
        int size;
        int effect;
    };
    const Row rows[] = {
        {0, "done", 1, -1},
        {2, "push4", 5, 1},
        {5, "concat1", 2, ZOL_VAR_STACK_EFFECT},
        {7, "invokeStk4", 5, ZOL_VAR_STACK_EFFECT},
        {29, "incrScalar1Imm", 3, 1},
        {39, "jumpFalse4", 5, -1},
        {62, "callBuiltinFunc1", 2, 1},
        {68, "foreach_step4", 5, 1},
        {78, "strmatch", 2, -1},
        {94, "lindexMulti", 5, ZOL_VAR_STACK_EFFECT},
        {95, "over", 5, 1},
        {97, "lsetFlat", 5, ZOL_VAR_STACK_EFFECT},
    };
    const InstructionInfo *table = ZolGetInstructionTable();
    for (const Row &row : rows) {
        EXPECT_STREQ(row.name, table[row.opcode].name);
        EXPECT_EQ(row.size, table[row.opcode].size) << row.name;
        EXPECT_EQ(row.effect, table[row.opcode].stackEffect) << row.name;
    }
    EXPECT_EQ(ZOL_OPERAND_UINT1, table[INST_INCR_SCALAR1_IMM].operandTypes[0]);
    EXPECT_EQ(ZOL_OPERAND_INT1, table[INST_INCR_SCALAR1_IMM].operandTypes[1]);
    EXPECT_EQ(ZOL_OPERAND_INT4, table[INST_JUMP4].operandTypes[0]);
}

// ---------------------------------------------------------------------------
// The command-location map.

// Encodes a map into a scratch record and reads it back.
struct EncodedMap {
    // One byte more than the encoding is allocated, which keeps the buffer non-empty for an empty
    // map; Size() takes it off again. The record points into this buffer, so a copy of the struct
    // would still refer to the buffer of the original.
    std::vector<unsigned char> bytes;
    ByteCode code{};

    explicit EncodedMap(const std::vector<CommandMapEntry> &map)
    {
        int count = static_cast<int>(map.size());
        bytes.resize(static_cast<size_t>(ZolCmdLocEncodingSize(map.data(), count)) + 1);
        ZolEncodeCmdLocMap(map.data(), count, &code, bytes.data());
        code.commandCount = count;
    }
    size_t Size() const { return bytes.size() - 1; }
    // The four sections lie one after the other, so the size of one is the distance to the start
    // of the next, and the last one ends at the end of the encoding.
    size_t SectionSize(int section) const
    {
        const unsigned char *starts[5] = {code.codeDeltas, code.codeLengths,
                                          code.sourceDeltas,
                                          code.sourceLengths,
                                          bytes.data() + Size()};
        return static_cast<size_t>(starts[section + 1] - starts[section]);
    }
};

TEST(CommandLocationMap, ShortAndLongForms)
{
    struct Case {
        const char *what;
        std::vector<CommandMapEntry> map;
        std::vector<size_t> sections;
    };
    // Offsets are stored as differences from the entry before, in one byte or in five. Code
    // offsets 0, 127, 255 give 0, 127, 128 and so 1 + 1 + 5 bytes. Source offsets 300, 173, 45, 44
    // give 300, -127, -128, -1 and so 5 + 1 + 5 + 5: the -1 takes the long form although it would
    // fit a signed byte. Lengths are stored as they are and change to five bytes at 128.
    const Case cases[] = {
        {"one small command", {{0, 6, 0, 7}}, {1, 1, 1, 1}},
        {"code delta of 127 and 128",
         {{0, 1, 0, 1}, {127, 1, 1, 1}, {255, 1, 2, 1}},
         {1 + 1 + 5, 3, 3, 3}},
        {"source delta -127, -128 and -1",
         {{0, 1, 300, 1}, {1, 1, 173, 1}, {2, 1, 45, 1}, {3, 1, 44, 1}},
         {4, 4, 5 + 1 + 5 + 5, 4}},
        {"lengths of 128", {{0, 128, 0, 200}}, {1, 5, 1, 5}},
        {"large offsets", {{100000, 70000, 2000000, 5}}, {5, 5, 5, 1}},
    };
    for (const Case &c : cases) {
        EncodedMap encoded(c.map);
        for (int s = 0; s < 4; s++) {
            EXPECT_EQ(c.sections[s], encoded.SectionSize(s))
                << c.what << ", section " << s + 1;
        }
        std::vector<CommandMapEntry> decoded = LocationMap(&encoded.code);
        ASSERT_EQ(c.map.size(), decoded.size()) << c.what;
        for (size_t i = 0; i < c.map.size(); i++) {
            EXPECT_EQ(c.map[i].codeOffset, decoded[i].codeOffset) << c.what;
            EXPECT_EQ(c.map[i].codeLength, decoded[i].codeLength) << c.what;
            EXPECT_EQ(c.map[i].sourceOffset, decoded[i].sourceOffset)
                << c.what;
            EXPECT_EQ(c.map[i].sourceLength, decoded[i].sourceLength)
                << c.what;
        }
    }
}

TEST(CommandLocationMapDeathTest, ImpossibleMapsStop)
{
    // The threadsafe style starts the test program anew for each death check instead of going on
    // from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code offsets may not go back, here from 10 to 5. Source offsets may, as the case with
    // negative differences above shows.
    std::vector<CommandMapEntry> backwards = {{10, 1, 0, 1}, {5, 1, 2, 1}};
    EXPECT_DEATH(ZolCmdLocEncodingSize(backwards.data(), 2),
                 "GetCmdLocEncodingSize: bad code offset");
    std::vector<CommandMapEntry> noLength = {{0, -1, 0, 1}};
    EXPECT_DEATH(ZolCmdLocEncodingSize(noLength.data(), 1),
                 "GetCmdLocEncodingSize: bad code length");
    std::vector<CommandMapEntry> noSource = {{0, 1, 0, -1}};
    unsigned char scratch[32];
    ByteCode code{};
    // The encoder is called without the sizing step, so this check is the encoder's own.
    EXPECT_DEATH(ZolEncodeCmdLocMap(noSource.data(), 1, &code, scratch),
                 "EncodeCmdLocMap: bad source length");
}

// ---------------------------------------------------------------------------
// Instruction sequences.

TEST_F(BytecodeTest, InstructionSequences)
{
    struct Case {
        const char *script;
        const char *code;
    };
    // Operands of push1 are literal indexes, given out in order of first use and shared by equal
    // texts, so "a b b a" pushes 0, 1, 1, 0. The operand of invokeStk1 counts the words with the
    // command name. A pop stands between commands, so one result is left for done, and an empty
    // script or empty brackets push the empty literal to supply it.
    const Case cases[] = {
        {"", "push1 0; done"},
        {"# only a comment\n\n", "push1 0; done"},
        {"a; b", "push1 0; invokeStk1 1; pop; push1 1; invokeStk1 1; done"},
        {"a b b a", "push1 0; push1 1; push1 1; push1 0; invokeStk1 4; done"},
        // The road of one command: a nested substitution runs first and
        // leaves its result as a word.
        {"join [join {1 2} x] y",
         "push1 0; push1 0; push1 1; push1 2; invokeStk1 3; push1 3; "
         "invokeStk1 3; done"},
        {"a [b; c]", "push1 0; push1 1; invokeStk1 1; pop; push1 2; "
                     "invokeStk1 1; invokeStk1 2; done"},
        {"a []", "push1 0; push1 1; invokeStk1 2; done"},
        {"a x$v", "push1 0; push1 1; push1 2; loadScalarStk; concat1 2; "
                  "invokeStk1 2; done"},
        {"a $arr(i$j)", "push1 0; push1 1; push1 2; push1 3; loadScalarStk; "
                        "concat1 2; loadArrayStk; invokeStk1 2; done"},
        {"a \"[b]\"", "push1 0; push1 1; invokeStk1 1; invokeStk1 2; done"},
        {"a {$b}", "push1 0; push1 1; invokeStk1 2; done"},
    };
    for (const Case &c : cases) {
        ByteCode *code = Compile(c.script);
        ASSERT_NE(nullptr, code) << c.script;
        EXPECT_EQ(c.code, Listing(code)) << c.script;
    }
}

TEST_F(BytecodeTest, LiteralsAndTheirTexts)
{
    // The script uses each kind of word: \101 is octal for "A", quotes turn \n into a newline, and
    // braces keep the backslash as it is. The word x$y gives two literals, its text and the
    // variable name.
    ByteCode *code = Compile("a \\101b{ x$y \"q\\n\" {br\\aced}");
    ASSERT_NE(nullptr, code);
    std::vector<std::string> texts;
    for (int i = 0; i < code->literalCount; i++) {
        texts.push_back(LiteralText(code, i));
    }
    EXPECT_EQ((std::vector<std::string>{"a", "Ab{", "x", "y", "q\n",
                                         "br\\aced"}),
              texts);

    ByteCode *empty = Compile("");
    ASSERT_NE(nullptr, empty);
    // This compares pointers, not texts: the empty literal must use the shared empty string
    // itself.
    EXPECT_EQ(zolEmptyString, empty->literals[0]->bytes);
}

TEST_F(BytecodeTest, LocationMapOfTwoCommands)
{
    ByteCode *code = Compile("a;  bb c\n");
    ASSERT_NE(nullptr, code);
    std::vector<CommandMapEntry> map = LocationMap(code);
    ASSERT_EQ(2u, map.size());
    // The first command's code covers the pop after it; the terminators
    // are not part of either command.
    EXPECT_EQ(0, map[0].codeOffset);
    // The first command is push1 (2), invokeStk1 (2) and pop (1), 5 bytes in all. The second is
    // two pushes and an invoke, 6 bytes, with no pop because its result is the result of the
    // script.
    EXPECT_EQ(5, map[0].codeLength);
    EXPECT_EQ(0, map[0].sourceOffset);
    EXPECT_EQ(1, map[0].sourceLength);
    EXPECT_EQ(5, map[1].codeOffset);
    EXPECT_EQ(6, map[1].codeLength);
    EXPECT_EQ(4, map[1].sourceOffset);
    EXPECT_EQ(4, map[1].sourceLength);
    EXPECT_EQ(9, code->sourceLength);
}

TEST_F(BytecodeTest, LocationMapOfNestedCommands)
{
    // Commands are numbered in the order their compilation starts: the
    // outer command, then the one in brackets.
    ByteCode *code = Compile("a [b c] d");
    ASSERT_NE(nullptr, code);
    std::vector<CommandMapEntry> map = LocationMap(code);
    ASSERT_EQ(2u, map.size());
    // The code of the inner command lies inside that of the outer one: push1 for "a" fills bytes 0
    // and 1, then "b c" takes bytes 2 to 7, and the push of "d" and the outer invoke bring the
    // total to 12.
    EXPECT_EQ(0, map[0].codeOffset);
    EXPECT_EQ(12, map[0].codeLength);
    EXPECT_EQ(0, map[0].sourceOffset);
    EXPECT_EQ(9, map[0].sourceLength);
    EXPECT_EQ(2, map[1].codeOffset);
    EXPECT_EQ(6, map[1].codeLength);
    EXPECT_EQ(3, map[1].sourceOffset);
    EXPECT_EQ(3, map[1].sourceLength);
}

TEST_F(BytecodeTest, LocationMapRoundTripOverManyCommands)
{
    // 400 commands of growing length: code and source offsets pass 127
    // and the long forms are used; every entry reads back as compiled.
    std::string script;
    std::vector<int> starts;
    for (int i = 0; i < 400; i++) {
        starts.push_back(static_cast<int>(script.size()));
        // The number makes each name different, so command i gets literal i. From command 256 on
        // the index no longer fits push1, which is where the push grows to 5 bytes.
        script += "c" + std::to_string(i) + std::string(i % 150, 'x');
        script += (i % 3 == 0) ? "\n" : "; ";
    }
    ByteCode *code = Compile(script);
    ASSERT_NE(nullptr, code);
    std::vector<CommandMapEntry> map = LocationMap(code);
    ASSERT_EQ(400u, map.size());
    for (int i = 0; i < 400; i++) {
        int expectedLength =
            static_cast<int>(std::to_string(i).size()) + 1 + i % 150;
        EXPECT_EQ(starts[i], map[i].sourceOffset) << i;
        EXPECT_EQ(expectedLength, map[i].sourceLength) << i;
        // Each command is push (2 or 5 bytes) + invokeStk1 (2), plus the
        // pop of the next one.
        int pushSize = i < 256 ? 2 : 5;
        // Command 0 takes 2 + 2 + 1 = 5 bytes, command 256 takes 5 + 2 + 1 = 8, and the last one,
        // without a pop, takes 7.
        EXPECT_EQ(pushSize + 2 + (i < 399 ? 1 : 0), map[i].codeLength) << i;
        if (i > 0) {
            // The code ranges must join without a gap or an overlap.
            EXPECT_EQ(map[i - 1].codeOffset + map[i - 1].codeLength,
                      map[i].codeOffset)
                << i;
        }
    }
}

TEST_F(BytecodeTest, LongWordsAndManyLiterals)
{
    // A word of 300 separate parts.
    std::string word;
    // Each round adds two parts, a variable and a bracketed command. The operand of concat1 is one
    // byte, so the first 255 parts are joined as soon as they are on the stack. That result counts
    // as one part with the 45 left over, hence the 46.
    for (int i = 0; i < 150; i++) {
        word += "$v[b]";
    }
    ByteCode *code = Compile("a " + word);
    ASSERT_NE(nullptr, code);
    std::string listing = Listing(code);
    EXPECT_NE(std::string::npos,
              listing.find("concat1 255; concat1 46; invokeStk1 2; done"))
        << listing;

    // 256 distinct literals use push1; the 257th is pushed with push4.
    std::string script = "a";
    // With the name "a" as literal 0, w255 is the last to fit push1 and w256 has index 256. The
    // command then has 257 words, which also needs the four-byte invoke.
    for (int i = 1; i <= 256; i++) {
        script += " w" + std::to_string(i);
    }
    code = Compile(script);
    ASSERT_NE(nullptr, code);
    EXPECT_EQ(257, code->literalCount);
    listing = Listing(code);
    EXPECT_NE(std::string::npos, listing.find("push1 255; push4 256; "
                                              "invokeStk4 257; done"))
        << listing.substr(listing.size() - 60);
}

// ---------------------------------------------------------------------------
// Compile procedures.

int compileCalls = 0;
// The procedure takes no test data, so the tests steer it through this global; SetUp sets it and
// the counter back before each test.
int compileAnswer = ZOL_OUT_LINE_COMPILE;

// A compile procedure whose answer the test chooses; answering 0 it
// pushes the literal "inline".
int TestCompileProc(Zol_Interp *interp, Zol_Parse *, CompileEnv *env)
{
    compileCalls++;
    if (compileAnswer == ZOL_OK) {
        // This push must leave exactly one value, as an ordinary invoke would, because the code
        // around the command pops or returns one result.
        ZolEmitPush(env, ZolEnterLiteral(env, "inline", -1, 0));
    } else if (compileAnswer == ZOL_ERROR) {
        Zol_SetResult(interp, const_cast<char *>("no good"), ZOL_STATIC);
    }
    return compileAnswer;
}

// Adds a command "special" that runs like join but has a compile procedure. The hook is set on the
// command record after creation, so it must be in place before a test compiles a script that uses
// the name.
class CompileProcTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Zol_CreateObjCommand(interp, "special", bytecode_test::JoinObjCmd,
                             NULL, NULL);
        ZolFindCommand(interp, "special", NULL, 0)->compileProc =
            TestCompileProc;
        compileCalls = 0;
        compileAnswer = ZOL_OUT_LINE_COMPILE;
    }
};

TEST_F(CompileProcTest, AnswersOfTheCompileProcedure)
{
    ByteCode *code = Compile("special a b");
    ASSERT_NE(nullptr, code);
    EXPECT_EQ(1, compileCalls);
    // The answer ZOL_OUT_LINE_COMPILE leaves the command to the ordinary push and invoke code.
    EXPECT_EQ("push1 0; push1 1; push1 2; invokeStk1 3; done", Listing(code));
    // The name literal caches the command found.
    EXPECT_EQ(&zolCmdNameType, code->literals[0]->type);

    compileAnswer = ZOL_OK;
    code = Compile("x; special a b; y");
    ASSERT_NE(nullptr, code);
    // The answer ZOL_OK keeps the code that the procedure emitted, so a single push of "inline"
    // replaces the words and the invoke. The words "special", "a" and "b" leave no literals
    // behind, and the command still counts in the location map.
    EXPECT_EQ("push1 0; invokeStk1 1; pop; push1 1; pop; push1 2; "
              "invokeStk1 1; done",
              Listing(code));
    EXPECT_EQ("inline", LiteralText(code, 1));
    EXPECT_EQ(3, code->commandCount);

    compileAnswer = ZOL_ERROR;
    Zol_Obj *value = Value("a\nb\nspecial 1 2\nc");
    EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL));
    // After a failure the value must keep no bytecode, so a half-built record can never be run.
    EXPECT_EQ(nullptr, value->type);
    EXPECT_EQ("no good", Result());
    // "special" stands on the third line of the script, after two commands that compiled well.
    EXPECT_EQ(3, interp->errorLine);
    EXPECT_EQ("no good\n    while compiling\n\"special 1 2\"",
              CapturedErrorInfo());
}

TEST_F(CompileProcTest, ErrorInsideASubstitution)
{
    // The failing inner command is logged first, then each command around
    // it; the line is counted in the whole script.
    compileAnswer = ZOL_ERROR;
    Zol_Obj *value = Value("x\ny [special 1]");
    EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL));
    EXPECT_EQ(2, interp->errorLine);
    EXPECT_EQ("no good\n    while compiling\n\"special 1\"\n    while "
              "compiling\n\"y [special 1]\"",
              CapturedErrorInfo());
}

TEST_F(CompileProcTest, NotUsedWhileExecutionTracesExist)
{
    // The answer is ZOL_OK on purpose: if the procedure were called in spite of the flag, the
    // listing would show its single push.
    compileAnswer = ZOL_OK;
    interp->flags |= ZOL_DONT_COMPILE_CMDS_INLINE;
    ByteCode *code = Compile("special a");
    ASSERT_NE(nullptr, code);
    EXPECT_EQ(0, compileCalls);
    EXPECT_EQ("push1 0; push1 1; invokeStk1 2; done", Listing(code));
    interp->flags &= ~ZOL_DONT_COMPILE_CMDS_INLINE;
}

// ---------------------------------------------------------------------------
// Compile errors.

TEST_F(BytecodeTest, CompileErrorsFailTheWholeScript)
{
    struct Case {
        const char *script;
        const char *message;
        int line;
        const char *errorInfo;
    };
    // The quoted command ends where the parser stopped: before the open brace in the first case,
    // after the closing quote in the second. The line is counted over the whole script, so the "c"
    // command reports 3.
    const Case cases[] = {
        // A parse error quotes the command up to where the error was found.
        {"a\nb\nc {d", "missing close-brace", 3,
         "missing close-brace\n    while compiling\n\"c \""},
        {"a \"b\"c", "extra characters after close-quote", 1,
         "extra characters after close-quote\n    while compiling\n"
         "\"a \"b\"\""},
    };
    for (const Case &c : cases) {
        CapturedErrorInfo().clear();
        Zol_Obj *value = Value(c.script);
        EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL))
            << c.script;
        EXPECT_EQ(nullptr, value->type) << c.script;
        EXPECT_EQ(c.message, Result()) << c.script;
        EXPECT_EQ(c.line, interp->errorLine) << c.script;
        EXPECT_EQ(c.errorInfo, CapturedErrorInfo()) << c.script;
    }

    // A failing command longer than 150 bytes is cut, with "..." after it.
    CapturedErrorInfo().clear();
    // The command is 2 + 200 + 3 = 205 bytes long, so the log keeps the first 150 and the open
    // quote at the end, which is the cause of the error, is not shown.
    std::string longCommand = "a " + std::string(200, 'b') + " \"c";
    Zol_Obj *value = Value(longCommand);
    EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL));
    EXPECT_EQ("missing \"\n    while compiling\n\"" +
                  longCommand.substr(0, 150) + "...\"",
              CapturedErrorInfo());
}

TEST_F(BytecodeTest, FailedCompilationGivesBackItsLiterals)
{
    LiteralPool *shared = interp->literalTable;
    int before = shared->entryCount;
    Zol_Obj *value = Value("one two three [four five {");
    EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL));
    // Whatever the failed compilation entered into the shared table must be given back. An entry
    // left behind would have no code that could ever release it.
    EXPECT_EQ(before, shared->entryCount);
}

// ---------------------------------------------------------------------------
// Compiled locals.

TEST_F(BytecodeTest, VariablesOfAProcedureBody)
{
    // The arguments are name, length, whether to create, flags and procedure. A null name makes a
    // new temporary, flagged as one although the flags passed are 0. Without create, a known name
    // gives its slot and an unknown one gives -1, leaving the count at 3.
    Proc proc{};
    proc.interp = interp;
    EXPECT_EQ(0, ZolLookupCompiledLocal("x", 1, 1, ZOL_LOCAL_SCALAR, &proc));
    EXPECT_EQ(1, ZolLookupCompiledLocal(NULL, 0, 1, 0, &proc));
    EXPECT_EQ(2, ZolLookupCompiledLocal("arr", 3, 1, 0, &proc));
    EXPECT_EQ(0, ZolLookupCompiledLocal("x", 1, 0, 0, &proc));
    EXPECT_EQ(-1, ZolLookupCompiledLocal("y", 1, 0, 0, &proc));
    EXPECT_EQ(3, proc.compiledLocalCount);
    EXPECT_EQ(ZOL_LOCAL_TEMPORARY, proc.firstLocal->next->flags);

    // The compiler finds the locals through this field. It is set back to null straight after the
    // compilation because the Proc lives on the stack of this test.
    interp->procBeingCompiled = &proc;
    // Known locals load by slot; others and qualified names by name; an
    // unknown name is never made a local by reading it.
    ByteCode *code = Compile("a $x $arr(k) $y $::x");
    interp->procBeingCompiled = NULL;
    ASSERT_NE(nullptr, code);
    EXPECT_EQ("push1 0; loadScalar1 0; push1 1; loadArray1 2; push1 2; "
              "loadScalarStk; push1 3; loadScalarStk; invokeStk1 5; done",
              Listing(code));
    EXPECT_EQ(3, proc.compiledLocalCount);
    EXPECT_EQ(&proc, code->proc);

    // The locals were made by hand without a procedure that would free them. The link is read
    // before its record is freed.
    for (CompiledLocal *local = proc.firstLocal; local != NULL;) {
        CompiledLocal *next = local->next;
        Zol_FreeMemory(local);
        local = next;
    }
}

TEST_F(BytecodeTest, LocalsPastTheOneByteRange)
{
    Proc proc{};
    proc.interp = interp;
    // The slots run from 0 to 299. Slot 255 is the last that fits the one-byte operand, so $v255
    // uses loadScalar1, while $v256 and the array in slot 299 use the four-byte forms.
    for (int i = 0; i < 300; i++) {
        std::string name = "v" + std::to_string(i);
        ZolLookupCompiledLocal(name.data(), static_cast<int>(name.size()), 1,
                               0, &proc);
    }
    interp->procBeingCompiled = &proc;
    ByteCode *code = Compile("a $v255 $v256 $v299(i)");
    interp->procBeingCompiled = NULL;
    ASSERT_NE(nullptr, code);
    EXPECT_EQ("push1 0; loadScalar1 255; loadScalar4 256; push1 1; "
              "loadArray4 299; invokeStk1 4; done",
              Listing(code));
    for (CompiledLocal *local = proc.firstLocal; local != NULL;) {
        CompiledLocal *next = local->next;
        Zol_FreeMemory(local);
        local = next;
    }
}

// ---------------------------------------------------------------------------
// Body and expression words, forward jumps, ranges and aux items.

TEST_F(BytecodeTest, BodyAndExpressionWords)
{
    Zol_Obj *value = Value("a {b c} x$y p q");
    CompileEnv env;
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    ZolSetUpCompileEnv(interp, &env, text, length);
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(interp, text, length, 0, &parse));
    // In the token array a word is followed by its components. The name "a" takes tokens 0 and 1,
    // so the braced word is at 2, and skipping it with its componentCount leads to x$y.
    Zol_Token *body = &parse.tokens[2];
    Zol_Token *dynamic = body + body->componentCount + 1;
    ASSERT_EQ(ZOL_OK, ZolCompileBodyWord(interp, body + 1,
                                         body->componentCount, &env));
    ASSERT_EQ(ZOL_OK, ZolCompileBodyWord(interp, dynamic + 1,
                                         dynamic->componentCount, &env));
    // The three words are x$y, p and q. With the two spaces between them they make the five parts
    // of the last concat1.
    ASSERT_EQ(ZOL_OK, ZolCompileExprFromWords(interp, dynamic, 3, &env));
    Zol_FreeParse(&parse);
    env.sourceLength = length;
    ZolEmitInst(&env, INST_DONE);
    // The steps of a finished compilation: emit done, build the record from env, then free the
    // local literal table and release env. Where no record is built, ZolDiscardCompileResults
    // takes the place of the building step.
    ZolBuildByteCode(value, &env);
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
    // The braced body is compiled inline (one command, entered in the
    // map); the other words are evaluated at run time, the expression
    // words joined with single spaces.
    EXPECT_EQ("push1 0; push1 1; invokeStk1 2; push1 2; push1 3; "
              "loadScalarStk; concat1 2; evalStk; push1 2; push1 3; "
              "loadScalarStk; concat1 2; push1 4; push1 5; push1 4; push1 6; "
              "concat1 5; exprStk; done",
              Listing(ZolByteCodeOf(value)));
    EXPECT_EQ(1, ZolByteCodeOf(value)->commandCount);
    // Nothing pops the results of the two bodies, so 2 values lie on the stack when the expression
    // starts. Its five parts come on top of them, which gives 7.
    EXPECT_EQ(7, ZolByteCodeOf(value)->maxStackDepth);
}

TEST_F(BytecodeTest, ForwardJumpsAndTheirWidening)
{
    CompileEnv env;
    ZolSetUpCompileEnv(interp, &env, "x", 1);
    ForwardJump nearJump, farJump;
    // The far jump takes bytes 0 and 1 and the near one bytes 2 and 3; both are emitted in the
    // short form with the target still open.
    ZolEmitJumpPlaceholder(&env, ZOL_JUMP_FALSE, &farJump);
    ZolEmitJumpPlaceholder(&env, ZOL_JUMP_TRUE, &nearJump);
    ZolEmitInst(&env, INST_POP);
    // The pop ends at 5, so the near distance is 5 - 2 = 3. That is within the limit of 127, and
    // the answer 0 says that no code was moved.
    EXPECT_EQ(0, ZolFixupForwardJump(&env, &nearJump,
                                     ZolCurrentCodeOffset(&env) -
                                         nearJump.codeOffset,
                                     127));
    // A range and a command entered after the far jump, then 200 bytes.
    env.openRanges = 1;
    int rangeIndex = ZolNewExceptionRange(ZOL_LOOP_RANGE, &env);
    env.ranges[rangeIndex].codeOffset = ZolCurrentCodeOffset(&env);
    // A break target is set but no continue target, to tell apart offsets that must move from the
    // -1 that means none.
    env.ranges[rangeIndex].breakOffset = 100;
    env.commandCount = 1;
    env.cmdMap[0] = {ZolCurrentCodeOffset(&env), 10, 0, 1};
    for (int i = 0; i < 243; i++) {
        ZolEmitInst(&env, INST_DUP);
    }
    int distance = ZolCurrentCodeOffset(&env) - farJump.codeOffset;
    // The 243 instructions after byte 5 bring the end to 248, which is also the distance. It is
    // over 127, so the jump grows from 2 to 5 bytes and the answer 1 says that the code after it
    // moved by 3. A caller holding an offset into that code has to add the 3 itself.
    EXPECT_EQ(1, ZolFixupForwardJump(&env, &farJump, distance, 127));
    EXPECT_EQ(ZOL_COMPILE_INLINE_CODE * 2,
              static_cast<int>(env.codeEnd - env.codeStart));
    EXPECT_EQ(INST_JUMP_FALSE4, env.codeStart[0]);
    // The target moved too, so the operand is 248 + 3 = 251, the new end of the code.
    EXPECT_EQ(distance + 3, ZolReadInt4(env.codeStart + 1));
    // The near jump moved from 2 to 5 together with its target, so its relative operand stays 3.
    EXPECT_EQ(INST_JUMP_TRUE1, env.codeStart[5]);
    EXPECT_EQ(3, ZolReadInt1(env.codeStart + 6));
    // The command and the range both started at 5 and must follow the code to 8, and the break
    // target goes from 100 to 103. The missing continue target stays -1.
    EXPECT_EQ(8, env.cmdMap[0].codeOffset);
    EXPECT_EQ(8, env.ranges[rangeIndex].codeOffset);
    EXPECT_EQ(103, env.ranges[rangeIndex].breakOffset);
    EXPECT_EQ(-1, env.ranges[rangeIndex].continueOffset);
    EXPECT_EQ(1, env.ranges[rangeIndex].nestingLevel);
    EXPECT_EQ(1, env.maxRanges);
    EXPECT_EQ(251, ZolCurrentCodeOffset(&env));
    EXPECT_EQ(INST_DUP, env.codeStart[250]);
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
}

TEST(FixupList, GrowsAtTheLastIndex)
{
    ForwardJumpList list;
    ZolSetUpFixupList(&list);
    std::vector<int> grownAt;
    for (int i = 0; i < 50; i++) {
        // The caller has to grow the list before writing the entry at lastIndex. The new last
        // index is twice the old one plus 2: 20, then 42, then 86, which is enough for 50 entries.
        if (list.count == list.lastIndex) {
            ZolGrowFixupList(&list);
            grownAt.push_back(list.lastIndex);
        }
        list.entries[list.count].codeOffset = i;
        list.count++;
    }
    EXPECT_EQ((std::vector<int>{20, 42, 86}), grownAt);
    // The entries written before each growth must have been carried over.
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(i, list.entries[i].codeOffset);
    }
    ZolReleaseFixupList(&list);
}

int freedAux = 0;
void CountFree(Zol_ClientData clientData)
{
    freedAux++;
    Zol_FreeMemory(clientData);
}
// This type has the name of the built-in one, so that registering it shows the replacement. It has
// no duplicate procedure.
const AuxItemType countingType = {"ForeachInfo", NULL, CountFree};
const AuxItemType otherType = {"Other", NULL, CountFree};

TEST_F(BytecodeTest, AuxItemsAndTheirTypes)
{
    // Registering under a name already registered replaces the type.
    EXPECT_EQ(&zolForeachInfoType, ZolFindAuxItemType("ForeachInfo"));
    ZolRegisterAuxItemType(&countingType);
    EXPECT_EQ(&countingType, ZolFindAuxItemType("ForeachInfo"));
    // The built-in type has to be put back: the registry is not tied to an interpreter, and a
    // later test looks the type up and calls its duplicate procedure, which countingType lacks.
    ZolRegisterAuxItemType(&zolForeachInfoType);
    EXPECT_EQ(nullptr, ZolFindAuxItemType("Other"));

    // The record owns its aux data: freed with it, also after its
    // interpreter is gone, without touching the literals.
    Zol_Obj *value = Value("a b");
    CompileEnv env;
    ZolSetUpCompileEnv(interp, &env, "a b", 3);
    ASSERT_EQ(ZOL_OK, ZolCompileScriptText(interp, "a b", 3, 0, &env));
    // The items are allocated with Zol_AllocMemory because CountFree releases them with
    // Zol_FreeMemory.
    for (int i = 0; i < 7; i++) {
        ZolNewAuxItem(Zol_AllocMemory(8), &otherType, &env);
    }
    ZolEmitInst(&env, INST_DONE);
    ZolBuildByteCode(value, &env);
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
    EXPECT_EQ(7, ZolByteCodeOf(value)->auxCount);

    freedAux = 0;
    Zol_DeleteInterp(interp);
    interp = nullptr;
    // The value still holds the record, so deleting the interpreter frees no aux data. The seven
    // calls come when the last reference to the value goes.
    EXPECT_EQ(0, freedAux);
    Zol_DecrRefCount(value);
    // The reference was given back by hand above, so the list is emptied to keep TearDown from
    // releasing the value a second time.
    held.clear();
    EXPECT_EQ(7, freedAux);
}

TEST(ForeachInfo, DuplicateIsDeep)
{
    // Both the record and each variable list are allocated to fit their counts. List 0 has one
    // variable and list 1 has two, with indexes 10 * i + j, so the last one is 11.
    ForeachInfo *info =
        static_cast<ForeachInfo *>(Zol_AllocMemory(ZolForeachInfoSize(2)));
    info->listCount = 2;
    info->firstValueTemp = 4;
    info->loopCounterTemp = 6;
    for (int i = 0; i < 2; i++) {
        info->varLists[i] = static_cast<ForeachVarList *>(
            Zol_AllocMemory(ZolForeachVarListSize(i + 1)));
        info->varLists[i]->varCount = i + 1;
        for (int j = 0; j <= i; j++) {
            info->varLists[i]->varIndexes[j] = 10 * i + j;
        }
    }
    const AuxItemType *type = ZolFindAuxItemType("ForeachInfo");
    ASSERT_NE(nullptr, type);
    ForeachInfo *copy = static_cast<ForeachInfo *>(type->dupProc(info));
    // The original is freed before the copy is read, so a copy that still shared a variable list
    // would be reading freed memory. The copy then needs a free of its own.
    type->freeProc(info);
    EXPECT_EQ(2, copy->listCount);
    EXPECT_EQ(6, copy->loopCounterTemp);
    EXPECT_EQ(2, copy->varLists[1]->varCount);
    EXPECT_EQ(11, copy->varLists[1]->varIndexes[1]);
    type->freeProc(copy);
}

// ---------------------------------------------------------------------------
// The literal table.

TEST_F(BytecodeTest, LiteralsAreSharedBetweenScripts)
{
    ByteCode *first = Compile("puts hi");
    ByteCode *second = Compile("puts hi");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(first->literals[i], second->literals[i]);
        LiteralPoolEntry *entry = ZolFindLiteralEntry(interp, first->literals[i]);
        ASSERT_NE(nullptr, entry);
        // The entry counts the uses by compiled code, one for each script. The reference count of
        // the value is one higher because the table holds a reference as well.
        EXPECT_EQ(2, entry->count);
        EXPECT_EQ(3, first->literals[i]->refCount);
    }

    // A literal no code uses any more leaves the table and is disposed.
    int entries = interp->literalTable->entryCount;
    long inUse = ZolObjsInUse();
    for (Zol_Obj *value : held) {
        Zol_DecrRefCount(value);
    }
    held.clear();
    EXPECT_EQ(entries - 2, interp->literalTable->entryCount);
    // Four values go: the two scripts and their two literals, "puts" and "hi".
    EXPECT_EQ(inUse - 4, ZolObjsInUse());
}

TEST_F(BytecodeTest, EnteringLiterals)
{
    CompileEnv env;
    ZolSetUpCompileEnv(interp, &env, "", 0);
    // A length of -1 means up to the NUL. The second call reads only 3 bytes of "abcdef", so it
    // finds the same text and returns the same slot.
    EXPECT_EQ(0, ZolEnterLiteral(&env, "abc", -1, 0));
    EXPECT_EQ(0, ZolEnterLiteral(&env, "abcdef", 3, 0));
    EXPECT_EQ(1, env.literalCount);

    // Canonical decimal int32 text becomes an integer at entry.
    struct Case {
        const char *text;
        bool integer;
    };
    // The text must be just what the integer would print as: "010" and "+1" would come back
    // different. 4294967306 is 2^32 + 10, so a conversion that wrapped to 32 bits would take it
    // for 10.
    const Case cases[] = {{"10", true},        {"-7", true},
                          {"2147483647", true}, {"-2147483648", true},
                          {"010", false},      {"1e3", false},
                          {"10 ", false},      {" 1", false},
                          {"+1", false},       {"0x1F", false},
                          {"2147483648", false}, {"4294967306", false},
                          {"-0", false},       {"", false}};
    for (const Case &c : cases) {
        int index = ZolEnterLiteral(&env, c.text, -1, 0);
        Zol_Obj *literal = env.literals[index].value;
        EXPECT_EQ(c.integer, literal->type == &zolIntType) << c.text;
        EXPECT_STREQ(c.text, literal->bytes);
    }
    int index = ZolEnterLiteral(&env, "", 0, 0);
    EXPECT_EQ(zolEmptyString, env.literals[index].value->bytes);

    // Heap bytes are taken over by a new literal and freed otherwise.
    char *heap = static_cast<char *>(Zol_AllocMemory(5));
    std::memcpy(heap, "heap", 5);
    index = ZolEnterLiteral(&env, heap, 4, 1);
    EXPECT_EQ(heap, env.literals[index].value->bytes);
    char *again = static_cast<char *>(Zol_AllocMemory(5));
    std::memcpy(again, "heap", 5);
    EXPECT_EQ(index, ZolEnterLiteral(&env, again, 4, 1));

    // A private copy replaces the shared value, which loses its only use;
    // a later entry of the same text gets a slot of its own.
    Zol_Obj *shared = env.literals[0].value;
    // This extra reference keeps the old value alive, so that its pointer can still be compared
    // and looked up after the table has let go of it.
    Zol_IncrRefCount(shared);
    ZolMakeLiteralPrivate(interp, &env, 0);
    EXPECT_NE(shared, env.literals[0].value);
    EXPECT_STREQ("abc", env.literals[0].value->bytes);
    EXPECT_EQ(nullptr, ZolFindLiteralEntry(interp, shared));
    int fresh = ZolEnterLiteral(&env, "abc", 3, 0);
    EXPECT_NE(0, fresh);
    EXPECT_NE(env.literals[0].value, env.literals[fresh].value);
    Zol_DecrRefCount(shared);

    // No bytecode was built that could take the literals over, so they are given back here before
    // the tables and env are released.
    ZolDiscardCompileResults(&env);
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
}

TEST_F(BytecodeTest, LiteralTablesGrow)
{
    // Thousands of literals in one compilation grow the literal array,
    // the local index and the shared table; every text still has one slot
    // and one shared value.
    CompileEnv env;
    ZolSetUpCompileEnv(interp, &env, "", 0);
    const int count = 3000;
    // The second round enters the same 3000 texts again and must get the same slots, which shows
    // that the entries are still found after the tables have grown.
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < count; i++) {
            std::string text = "lit" + std::to_string(i);
            EXPECT_EQ(i, ZolEnterLiteral(&env, text.data(),
                                         static_cast<int>(text.size()), 0));
        }
    }
    EXPECT_EQ(count, env.literalCount);
    EXPECT_EQ(count, env.localLitTable.entryCount);
    // There may be at most three entries to a bucket on average, and the mask must follow the
    // bucket count whenever the table grows.
    EXPECT_GE(env.localLitTable.bucketCount * 3, count);
    EXPECT_EQ(env.localLitTable.bucketCount - 1, env.localLitTable.mask);
    for (int i = 0; i < count; i += 97) {
        LiteralPoolEntry *entry =
            ZolFindLiteralEntry(interp, env.literals[i].value);
        ASSERT_NE(nullptr, entry);
        // Entering a text twice in one compilation fills one slot, so it counts as one use.
        EXPECT_EQ(1, entry->count);
    }
    ZolDiscardCompileResults(&env);
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
}

TEST_F(BytecodeTest, ScriptThatIsItsOwnLiteral)
{
    // "loop" compiled as a script: its only literal is the value "loop"
    // of the table; compiling that very value gives bytecode whose only
    // literal is the value itself.
    ByteCode *outer = Compile("loop");
    ASSERT_NE(nullptr, outer);
    Zol_Obj *literal = outer->literals[0];
    // The test holds its own reference while it compiles the literal and later lets go of the
    // script that supplied it.
    Zol_IncrRefCount(literal);
    ASSERT_EQ(ZOL_OK, ZolCompileValue(interp, literal, NULL, NULL));
    ASSERT_EQ(&zolByteCodeType, literal->type);
    EXPECT_EQ(literal, ZolByteCodeOf(literal)->literals[0]);
    Zol_DecrRefCount(literal);
    for (Zol_Obj *value : held) {
        Zol_DecrRefCount(value);
    }
    held.clear();
    // Only the table and its own bytecode hold it now; deleting the
    // interpreter must free both without touching freed memory.
    EXPECT_EQ(2, literal->refCount);
    Zol_DeleteInterp(interp);
    interp = nullptr;
}

TEST_F(BytecodeTest, SelfLiteralSlotIsClearedWhenItsEntryGoes)
{
    ByteCode *outer = Compile("me");
    ASSERT_NE(nullptr, outer);
    Zol_Obj *literal = outer->literals[0];
    Zol_IncrRefCount(literal);
    ASSERT_EQ(ZOL_OK, ZolCompileValue(interp, literal, NULL, NULL));
    ByteCode *self = ZolByteCodeOf(literal);
    // The count of the record is now 2, one for the value and one for the test, so it outlives the
    // steps below.
    self->refCount++; // keep the record to look at it
    for (Zol_Obj *value : held) {
        Zol_DecrRefCount(value);
    }
    held.clear();
    // The last use of the entry is given back while the value still
    // lives: its own bytecode's slot is cleared, and freeing that
    // bytecode skips the empty slot.
    ZolDropLiteral(interp, literal); // the self slot's use
    EXPECT_EQ(nullptr, self->literals[0]);
    EXPECT_EQ(nullptr, ZolFindLiteralEntry(interp, literal));
    ZolFreeInternalRep(literal); // drops the value's hold on the record
    // The value gave up its hold in the line above, so this gives back the test's own reference,
    // the last one. The value itself is released after it.
    ZolFreeByteCode(self);
    Zol_DecrRefCount(literal);
}

// ---------------------------------------------------------------------------
// The "bytecode" value type.

TEST_F(BytecodeTest, DuplicateIsAPlainString)
{
    ByteCode *code = Compile("a b c");
    ASSERT_NE(nullptr, code);
    Zol_Obj *original = held.back();
    Zol_Obj *copy = Zol_CopyObj(original);
    Zol_IncrRefCount(copy);
    EXPECT_EQ(nullptr, copy->type);
    EXPECT_STREQ("a b c", copy->bytes);
    EXPECT_EQ(&zolByteCodeType, original->type);
    // The copy takes the string alone and no share in the record, so the count stays 1.
    EXPECT_EQ(1, code->refCount);
    Zol_DecrRefCount(copy);

    // A value compiles through the type's set-from-any operation too.
    Zol_Obj *other = Value("x y");
    EXPECT_EQ(ZOL_OK, Zol_ConvertObjToType(interp, other, &zolByteCodeType));
    EXPECT_EQ(&zolByteCodeType, other->type);
    // The record notes the epoch, the namespace and the interpreter that it was compiled for.
    EXPECT_EQ(interp->compileEpoch, ZolByteCodeOf(other)->compileEpoch);
    EXPECT_EQ(interp->globalNs, ZolByteCodeOf(other)->ns);
    EXPECT_EQ(interp, ZolByteCodeOf(other)->interpHandle->pointer);
}

TEST_F(BytecodeTest, FreedAfterItsInterpreter)
{
    ByteCode *code = Compile("a [b c] {d e}");
    ASSERT_NE(nullptr, code);
    // The interpreter's literal table releases the literals when it goes;
    // the record is freed later without touching them.
    Zol_DeleteInterp(interp);
    interp = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compiled locals at call time.

Var resolvedTarget;
int fetchCalls = 0;

Var *FetchTarget(Zol_Interp *, Zol_ResolvedVarInfo *)
{
    // The calls are counted to show that a fetch happens each time a frame is set up, unlike the
    // resolving, which happens once.
    fetchCalls++;
    return &resolvedTarget;
}

Zol_ResolvedVarInfo resolvedInfo = {FetchTarget, NULL};
Zol_ResolvedVarInfo fetchesNothing = {NULL, NULL};

// Resolves "linked" to a fetch of the target, "plain" to resolver data
// that fetches nothing, and passes on every other name.
int ResolveTestLocal(Zol_Interp *, const char *name, int length, Namespace *,
                     Zol_ResolvedVarInfo **infoPtr)
{
    // The name comes with a length, so the string is built from that and does not rely on a
    // terminating NUL.
    std::string text(name, static_cast<size_t>(length));
    if (text == "linked") {
        *infoPtr = &resolvedInfo;
        return ZOL_OK;
    }
    if (text == "plain") {
        *infoPtr = &fetchesNothing;
        return ZOL_OK;
    }
    return ZOL_CONTINUE;
}

TEST_F(BytecodeTest, CompiledLocalsOfAFrame)
{
    Proc proc{};
    proc.interp = interp;
    // The order of these calls fixes the slots: "a" is 0, "linked" 1, the temporary 2, "plain" 3
    // and "other" 4. The slots array and the count in the frame must match them.
    ZolLookupCompiledLocal("a", 1, 1, ZOL_LOCAL_SCALAR | ZOL_LOCAL_ARGUMENT,
                           &proc);
    ZolLookupCompiledLocal("linked", 6, 1, 0, &proc);
    ZolLookupCompiledLocal(NULL, 0, 1, 0, &proc);
    ZolLookupCompiledLocal("plain", 5, 1, ZOL_LOCAL_ARRAY, &proc);
    ZolLookupCompiledLocal("other", 5, 1, 0, &proc);

    resolvedTarget = Var{};
    fetchCalls = 0;
    // Only the last of the three procedures is given, the one for compiled locals.
    ZolAddResolverScheme(interp, "test", NULL, NULL, ResolveTestLocal);
    Var slots[5];
    CallFrame frame{};
    frame.procedure = &proc;
    frame.compiledLocalCount = 5;
    frame.compiledLocals = slots;
    // The same frame is set up twice: the first round resolves the names, the second has to work
    // from what is stored in the locals and give the same slots.
    for (int call = 0; call < 2; call++) {
        ZolSetUpCompiledLocals(interp, &frame, interp->globalNs);
        EXPECT_EQ(ZOL_LOCAL_SCALAR | ZOL_LOCAL_ARGUMENT | ZOL_VAR_UNDEFINED,
                  slots[0].flags);
        EXPECT_STREQ("a", slots[0].name);
        // "linked" becomes a link to the fetched variable and is not marked undefined. "plain" was
        // resolved but fetches nothing, so it stays an ordinary undefined variable with the
        // resolved flag. "other", which the resolver passed on, has no such flag.
        EXPECT_EQ(ZOL_VAR_LINK, slots[1].flags);
        EXPECT_EQ(&resolvedTarget, slots[1].value.linkPtr);
        EXPECT_EQ(ZOL_LOCAL_TEMPORARY | ZOL_VAR_UNDEFINED, slots[2].flags);
        EXPECT_EQ(ZOL_LOCAL_ARRAY | ZOL_LOCAL_RESOLVED | ZOL_VAR_UNDEFINED,
                  slots[3].flags);
        EXPECT_EQ(ZOL_VAR_UNDEFINED, slots[4].flags);
        EXPECT_EQ(nullptr, slots[4].value.objPtr);
        EXPECT_EQ(nullptr, slots[4].traces);
    }
    // Resolved once; fetched at every call.
    EXPECT_EQ(2, fetchCalls);
    // Each setup made one link, and each link counts as a reference to the target.
    EXPECT_EQ(2, resolvedTarget.refCount);
    EXPECT_EQ(ZOL_LOCAL_RESOLVED, proc.firstLocal->next->flags);
    EXPECT_EQ(1, ZolRemoveResolverScheme(interp, "test"));

    for (CompiledLocal *local = proc.firstLocal; local != NULL;) {
        CompiledLocal *next = local->next;
        Zol_FreeMemory(local);
        local = next;
    }
}
