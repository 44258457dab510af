// The instruction printer: offsets, names, decoded operands and their
// comments, quoting of literals and local names, and its stops on bad
// local indexes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytecode_support.h"
#include "compile/bytecodeprint.h"
#include "core/proc.h"

namespace {

using bytecode_test::BytecodeTest;

// A hand-made bytecode record over a code buffer, with literals and,
// optionally, a procedure whose locals are named (an empty name is a
// temporary).
class PrintFixture : public ::testing::Test {
protected:
    // The zeroed record has a null proc until AddLocal sets it, and that null is what makes local
    // operands print as bare numbers.
    ByteCode code{};
    std::vector<unsigned char> bytes;
    std::vector<Zol_Obj *> literals;
    Proc proc{};
    std::vector<CompiledLocal *> locals;

    void TearDown() override
    {
        for (Zol_Obj *value : literals) {
            if (value != nullptr) {
                Zol_DecrRefCount(value);
            }
        }
        for (CompiledLocal *local : locals) {
            std::free(local);
        }
    }

    // The bytes are kept in the fixture because code.code points into them. A second call replaces
    // the buffer and refreshes both pointer and length.
    void SetCode(std::vector<unsigned char> newBytes)
    {
        bytes = std::move(newBytes);
        code.code = bytes.data();
        code.codeLength = static_cast<int>(bytes.size());
    }

    // A length of -1 takes the text up to its NUL, and a null text adds an empty slot. The pointer
    // in the record is set again after every addition because push_back may move the array.
    void AddLiteral(const char *text, int length = -1)
    {
        Zol_Obj *value = nullptr;
        if (text != nullptr) {
            value = Zol_NewStringObj(text, length);
            Zol_IncrRefCount(value);
        }
        literals.push_back(value);
        code.literals = literals.data();
        code.literalCount = static_cast<int>(literals.size());
    }

    // The record is allocated with its name at the end, so "count" needs the offset of name plus 6
    // bytes. It comes from calloc, which leaves next null, and so must go back through free in
    // TearDown. The index is the number of locals added before it.
    void AddLocal(const std::string &name)
    {
        size_t size = offsetof(CompiledLocal, name) + name.size() + 1;
        CompiledLocal *local = static_cast<CompiledLocal *>(std::calloc(1, size));
        local->nameLength = static_cast<int>(name.size());
        local->frameIndex = static_cast<int>(locals.size());
        local->flags = name.empty() ? ZOL_LOCAL_TEMPORARY : 0;
        std::memcpy(local->name, name.c_str(), name.size() + 1);
        if (!locals.empty()) {
            locals.back()->next = local;
        }
        locals.push_back(local);
        proc.firstLocal = locals.front();
        proc.lastLocal = local;
        proc.compiledLocalCount = static_cast<int>(locals.size());
        code.proc = &proc;
    }

    // The line of the instruction at `offset`, and its size.
    std::string Line(int offset, int *sizePtr = nullptr)
    {
        // The text is copied into a std::string before the dynamic string is freed, since ds.text
        // does not outlive it.
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        int size = ZolFormatInstruction(&code, code.code + offset, &ds);
        std::string line(ds.text, static_cast<size_t>(ds.length));
        Zol_DynStringFree(&ds);
        if (sizePtr != nullptr) {
            *sizePtr = size;
        }
        return line;
    }
};

TEST_F(PrintFixture, PushShowsTheLiteralQuoted)
{
    AddLiteral("hello");
    SetCode({INST_PUSH1, 0, INST_DONE});
    int size = 0;
    // push1 takes two bytes, opcode and index, so the next instruction is read at offset 2.
    EXPECT_EQ("(0) push1 0  \t# \"hello\"\n", Line(0, &size));
    EXPECT_EQ(2, size);
    EXPECT_EQ("(2) done \n", Line(2, &size));
    EXPECT_EQ(1, size);
}

TEST_F(PrintFixture, LiteralsAreEscapedAndCut)
{
    // The literals get the indexes 0 to 3 in this order: one with characters that need escapes,
    // one of 50 characters to be cut at 40, an empty slot, and one with a NUL inside.
    AddLiteral("a\tb\"c\nd\re\vf\fg");
    AddLiteral(std::string(50, 'x').c_str());
    AddLiteral(nullptr);
    // A NUL inside the string form ends what is shown.
    AddLiteral("ab\0cd", 5);
    // The two 5-byte pushes and the 2-byte ones start at 0, 5, 10, 12 and 14, which are the
    // offsets passed to Line below.
    SetCode({INST_PUSH4, 0, 0, 0, 0,
             INST_PUSH4, 0, 0, 0, 1,
             INST_PUSH1, 2,
             INST_PUSH1, 3,
             INST_PUSH1, 9});
    int size = 0;
    EXPECT_EQ("(0) push4 0  \t# \"a\\tb\\\"c\\nd\\re\\vf\\fg\"\n", Line(0, &size));
    EXPECT_EQ(5, size);
    EXPECT_EQ("(5) push4 1  \t# \"" + std::string(40, 'x') + "\"\n", Line(5));
    EXPECT_EQ("(10) push1 2  \t# \"\"\n", Line(10));
    EXPECT_EQ("(12) push1 3  \t# \"ab\"\n", Line(12));
    // An index beyond the literals reads nothing.
    EXPECT_EQ("(14) push1 9  \t# \"\"\n", Line(14));
}

TEST_F(PrintFixture, JumpsShowTheirTarget)
{
    // Targets count from the first byte of the jump itself, not from the instruction after it: 20
    // - 5 = 15, 27 + 7 = 34, 29 - 29 = 0. The target 22 + 300 = 322 lies past the 40 bytes of code
    // and is still printed.
    std::vector<unsigned char> bytes(40, INST_POP);
    bytes[20] = INST_JUMP1;
    bytes[21] = static_cast<unsigned char>(-5);
    bytes[22] = INST_JUMP_FALSE4;
    ZolStoreInt4(&bytes[23], 300);
    bytes[27] = INST_JUMP_TRUE1;
    bytes[28] = 7;
    bytes[29] = INST_JUMP4;
    ZolStoreInt4(&bytes[30], -29);
    SetCode(bytes);
    int size = 0;
    EXPECT_EQ("(20) jump1 -5  \t# pc 15\n", Line(20, &size));
    EXPECT_EQ(2, size);
    EXPECT_EQ("(22) jumpFalse4 300  \t# pc 322\n", Line(22, &size));
    EXPECT_EQ(5, size);
    EXPECT_EQ("(27) jumpTrue1 7  \t# pc 34\n", Line(27));
    EXPECT_EQ("(29) jump4 -29  \t# pc 0\n", Line(29));
}

TEST_F(PrintFixture, OtherOperandsArePlainNumbers)
{
    // Four-byte operands are stored high byte first, so 0, 0, 1, 0 reads as 256. The byte 0x80 is
    // a signed immediate and prints as -128, while the slot number before the -1 is unsigned.
    std::vector<unsigned char> bytes = {INST_INVOKE_STK4, 0, 0, 1, 0,
                                        INST_INCR_SCALAR1_IMM, 2,
                                        static_cast<unsigned char>(-1),
                                        INST_STR_MATCH, 1,
                                        INST_INCR_STK_IMM, 0x80};
    SetCode(bytes);
    EXPECT_EQ("(0) invokeStk4 256 \n", Line(0));
    EXPECT_EQ("(5) incrScalar1Imm 2 -1\n", Line(5));
    EXPECT_EQ("(8) strmatch 1\n", Line(8));
    EXPECT_EQ("(10) incrStkImm -128\n", Line(10));
}

TEST_F(PrintFixture, LocalsAreNamedFromTheProcedure)
{
    // Slot 1 has an empty name and is therefore a temporary. The name in slot 2 has 45 letters and
    // a quote, so the cut at 40 drops the quote before any escape could show.
    AddLocal("count");
    AddLocal("");
    AddLocal(std::string(45, 'n') + "\"");
    SetCode({INST_LOAD_SCALAR1, 0,
             INST_STORE_SCALAR4, 0, 0, 0, 1,
             INST_LOAD_ARRAY1, 2,
             INST_STORE_ARRAY1, 1});
    int size = 0;
    EXPECT_EQ("(0) loadScalar1 0\t# var \"count\"\n", Line(0, &size));
    EXPECT_EQ(2, size);
    EXPECT_EQ("(2) storeScalar4 1\t# temp var 1\n", Line(2, &size));
    EXPECT_EQ(5, size);
    EXPECT_EQ("(7) loadArray1 2\t# var \"" + std::string(40, 'n') + "\"\n",
              Line(7));
    EXPECT_EQ("(9) storeArray1 1\t# temp var 1\n", Line(9));
}

TEST_F(PrintFixture, LocalsOutsideAProcedureArePlainNumbers)
{
    SetCode({INST_LOAD_SCALAR1, 3});
    EXPECT_EQ("(0) loadScalar1 3 \n", Line(0));
}

TEST_F(PrintFixture, BadLocalIndexStopsTheProgram)
{
    AddLocal("a");
    AddLocal("b");
    // With two locals the valid indexes are 0 and 1. Index 2 checks the exact boundary and 5 a
    // value well past it, in the one-byte and the four-byte form. Each death check runs in a child
    // process, so the second one still gets its turn.
    SetCode({INST_LOAD_SCALAR1, 5, INST_STORE_ARRAY4, 0, 0, 0, 2});
    EXPECT_DEATH(Line(0), "ZolPrintInstruction: bad local var index 5 "
                          "\\(2 locals\\)");
    EXPECT_DEATH(Line(2), "ZolPrintInstruction: bad local var index 2 "
                          "\\(2 locals\\)");
}

TEST_F(PrintFixture, PrintingWritesTheLineToStandardOutput)
{
    AddLiteral("hello");
    SetCode({INST_PUSH1, 0});
    // The expected output is four pieces run together: the instruction line, an empty pair of
    // quotes for the null text, "a" cut after one character, and "hel" cut after three.
    testing::internal::CaptureStdout();
    int size = ZolPrintInstruction(&code, code.code);
    PrintTextQuoted(nullptr, 10);
    PrintTextQuoted("a\"b", 1);
    PrintValueQuoted(literals[0], 3);
    std::fflush(stdout);
    EXPECT_EQ("(0) push1 0  \t# \"hello\"\n\"\"\"a\"\"hel\"",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(2, size);
}

// Every instruction of compiled code prints as one line, and the sizes
// walk the code exactly.
TEST_F(BytecodeTest, PrinterWalksCompiledCode)
{
    // The script mixes a literal holding a real tab, a conditional with jumps and a loop, so that
    // the walk meets operands of several kinds.
    ByteCode *code = Compile(
        "set a \"tab\\there\"; if {$a ne {}} {join x} else {join y}; "
        "foreach i {1 2} {incr a}");
    ASSERT_NE(nullptr, code);
    int pc = 0;
    int lines = 0;
    while (pc < code->codeLength) {
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        int size = ZolFormatInstruction(code, code->code + pc, &ds);
        std::string line(ds.text, static_cast<size_t>(ds.length));
        Zol_DynStringFree(&ds);
        std::string prefix = "(" + std::to_string(pc) + ") " +
                             ZolGetInstructionTable()[code->code[pc]].name + " ";
        EXPECT_EQ(prefix, line.substr(0, prefix.size()));
        EXPECT_EQ('\n', line.back());
        // The first newline must also be the last character. A newline from a literal that was
        // printed unescaped would fail here.
        EXPECT_EQ(line.size() - 1, line.find('\n'));
        EXPECT_GT(size, 0);
        pc += size;
        lines++;
    }
    // A size that is wrong anywhere would start the next step inside an instruction or carry pc
    // past the end, so landing exactly on codeLength checks the sizes as a whole.
    EXPECT_EQ(code->codeLength, pc);
    EXPECT_GT(lines, 5);
}

// A compiled procedure body names its arguments and locals.
TEST_F(BytecodeTest, PrinterNamesTheLocalsOfAProcedure)
{
    // Calling p once makes sure that its body holds bytecode before the test reads it.
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "proc p {first} {set second $first; "
                                       "set second}; p 1"))
        << Result();
    Proc *proc = ZolFindProc(interp, "p");
    ASSERT_NE(nullptr, proc);
    ASSERT_EQ(&zolByteCodeType, proc->body->type);
    ByteCode *code = ZolByteCodeOf(proc->body);
    std::string listing;
    for (int pc = 0; pc < code->codeLength;) {
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        pc += ZolFormatInstruction(code, code->code + pc, &ds);
        listing.append(ds.text, static_cast<size_t>(ds.length));
        Zol_DynStringFree(&ds);
    }
    // The argument takes slot 0 and the variable first set in the body takes slot 1.
    EXPECT_NE(std::string::npos, listing.find("loadScalar1 0\t# var \"first\"\n"))
        << listing;
    EXPECT_NE(std::string::npos, listing.find("storeScalar1 1\t# var \"second\"\n"))
        << listing;
}

}  // namespace
