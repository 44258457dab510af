// Helpers shared by the compiler and engine tests: an interpreter fixture
// with a few test commands, compilation of a script value, a listing of
// its instructions and the capture of errorInfo.

#ifndef ZOL_TESTS_BYTECODE_SUPPORT_H
#define ZOL_TESTS_BYTECODE_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"

namespace bytecode_test {

// The instructions of a bytecode as "name operand ...", joined by "; ".
inline std::string Listing(const ByteCode *code)
{
    const InstructionInfo *table = ZolGetInstructionTable();
    std::string out;
    for (int pc = 0; pc < code->codeLength;) {
        const unsigned char *p = code->code + pc;
        const InstructionInfo &info = table[*p];
        if (!out.empty()) {
            out += "; ";
        }
        out += info.name;
        const unsigned char *operand = p + 1;
        for (int i = 0; i < info.operandCount; i++) {
            out += " ";
            switch (info.operandTypes[i]) {
            case ZOL_OPERAND_INT1:
                out += std::to_string(ZolReadInt1(operand));
                operand += 1;
                break;
            case ZOL_OPERAND_UINT1:
                out += std::to_string(ZolReadUInt1(operand));
                operand += 1;
                break;
            case ZOL_OPERAND_INT4:
                out += std::to_string(ZolReadInt4(operand));
                operand += 4;
                break;
            case ZOL_OPERAND_UINT4:
                out += std::to_string(ZolReadUInt4(operand));
                operand += 4;
                break;
            }
        }
        pc += info.size;
    }
    return out;
}

// The decoded command-location map.
inline std::vector<CommandMapEntry> LocationMap(const ByteCode *code)
{
    std::vector<CommandMapEntry> map;
    CmdLocCursor cursor;
    ZolStartCmdLocMap(code, &cursor);
    for (int i = 0; i < code->commandCount; i++) {
        CommandMapEntry entry;
        ZolNextCmdLocation(&cursor, &entry);
        map.push_back(entry);
    }
    return map;
}

inline std::string LiteralText(const ByteCode *code, int index)
{
    return Zol_GetObjString(code->literals[index]);
}

// errorInfo as the result layer stores it, while no variables exist.
inline std::string &CapturedErrorInfo()
{
    static std::string text;
    return text;
}

// The store the capture passes on to (the variable layer's), if any.
inline ZolErrorVarProc *&ChainedErrorVarProc()
{
    static ZolErrorVarProc *proc = nullptr;
    return proc;
}

inline void CaptureErrorVar(Zol_Interp *interp, const char *name,
                            Zol_Obj *value, int append)
{
    if (ChainedErrorVarProc() != nullptr) {
        ChainedErrorVarProc()(interp, name, value, append);
    }
    if (std::string(name) != "errorInfo") {
        return;
    }
    if (!append) {
        CapturedErrorInfo().clear();
    }
    CapturedErrorInfo() += Zol_GetObjString(value);
}

// Object command: the result is its words after the name, joined by "|".
inline int JoinObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    std::string text;
    for (int i = 1; i < objc; i++) {
        if (i > 1) {
            text += "|";
        }
        text += Zol_GetObjString(objv[i]);
    }
    Zol_SetObjResult(interp,
                     Zol_NewStringObj(text.data(), static_cast<int>(text.size())));
    return ZOL_OK;
}

class BytecodeTest : public ::testing::Test {
protected:
    Zol_Interp *interp = nullptr;
    std::vector<Zol_Obj *> held;
    ZolErrorVarProc *savedErrorVarProc = nullptr;

    void SetUp() override
    {
        interp = Zol_CreateInterp();
        Zol_CreateObjCommand(interp, "join", JoinObjCmd, NULL, NULL);
        savedErrorVarProc = zolErrorVarProc;
        ChainedErrorVarProc() = zolErrorVarProc;
        zolErrorVarProc = CaptureErrorVar;
        CapturedErrorInfo().clear();
    }

    void TearDown() override
    {
        for (Zol_Obj *value : held) {
            Zol_DecrRefCount(value);
        }
        held.clear();
        if (interp != nullptr) {
            Zol_DeleteInterp(interp);
        }
        zolErrorVarProc = savedErrorVarProc;
    }

    // A new script value, released at the end of the test.
    Zol_Obj *Value(const std::string &text)
    {
        Zol_Obj *value =
            Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
        Zol_IncrRefCount(value);
        held.push_back(value);
        return value;
    }

    // Compiles a script into a held value; the test fails when it does not
    // compile.
    ByteCode *Compile(const std::string &text)
    {
        Zol_Obj *value = Value(text);
        EXPECT_EQ(ZOL_OK, ZolCompileValue(interp, value, NULL, NULL))
            << Zol_GetStringResult(interp);
        EXPECT_EQ(&zolByteCodeType, value->type);
        return value->type == &zolByteCodeType ? ZolByteCodeOf(value)
                                                : nullptr;
    }

    std::string Result() { return Zol_GetStringResult(interp); }
};

}  // namespace bytecode_test

#endif
