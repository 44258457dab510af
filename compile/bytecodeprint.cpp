/*
 * bytecodeprint.cpp --
 *
 *	Prints one instruction of a compiled script: its offset, its name and
 *	its operands, with the target of a jump, the text of a pushed literal
 *	and the name of a local variable given as comments.
 */

#include "compile/bytecodeprint.h"

#include <cstdarg>
#include <cstdio>

#include "core/proc.h"

/* The longest part of a literal or a variable name that a line shows. */
#define ZOL_PRINT_MAX_QUOTED 40

void ZolAppendTextQuoted(Zol_DynString *ds, const char *text, int maxBytes)
{
    if (text == NULL) {
        Zol_DynStringAppend(ds, "\"\"", 2);
        return;
    }
    Zol_DynStringAppend(ds, "\"", 1);
    for (int i = 0; i < maxBytes && text[i] != '\0'; i++) {
        const char *escape = NULL;
        switch (text[i]) {
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\v': escape = "\\v"; break;
        case '\f': escape = "\\f"; break;
        case '\r': escape = "\\r"; break;
        case '"': escape = "\\\""; break;
        default: break;
        }
        if (escape != NULL) {
            Zol_DynStringAppend(ds, escape, 2);
        } else {
            Zol_DynStringAppend(ds, text + i, 1);
        }
    }
    Zol_DynStringAppend(ds, "\"", 1);
}

void ZolAppendValueQuoted(Zol_DynString *ds, Zol_Obj *value, int maxBytes)
{
    if (value == NULL) {
        /* A literal slot may be empty. */
        ZolAppendTextQuoted(ds, NULL, 0);
        return;
    }
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    ZolAppendTextQuoted(ds, text, length < maxBytes ? length : maxBytes);
}

/* Writes the buffer to standard output and frees it. */
static void PrintAndFree(Zol_DynString *ds)
{
    std::fwrite(ds->text, 1, static_cast<size_t>(ds->length), stdout);
    Zol_DynStringFree(ds);
}

void PrintTextQuoted(const char *text, int maxBytes)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    ZolAppendTextQuoted(&ds, text, maxBytes);
    PrintAndFree(&ds);
}

void PrintValueQuoted(Zol_Obj *value, int maxBytes)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    ZolAppendValueQuoted(&ds, value, maxBytes);
    PrintAndFree(&ds);
}

/* Appends printf-formatted text of at most a line. */
static void AppendFormat(Zol_DynString *ds, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static void AppendFormat(Zol_DynString *ds, const char *format, ...)
{
    char buffer[96];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length > 0) {
        Zol_DynStringAppend(
            ds, buffer,
            length < static_cast<int>(sizeof(buffer))
                ? length
                : static_cast<int>(sizeof(buffer)) - 1);
    }
}

/* The opcodes whose first operand is a jump distance. */
static bool IsJump(int opcode)
{
    switch (opcode) {
    case INST_JUMP1:
    case INST_JUMP4:
    case INST_JUMP_TRUE1:
    case INST_JUMP_TRUE4:
    case INST_JUMP_FALSE1:
    case INST_JUMP_FALSE4:
        return true;
    default:
        return false;
    }
}

/* The opcodes whose operand is a literal index. */
static bool IsPush(int opcode)
{
    return opcode == INST_PUSH1 || opcode == INST_PUSH4;
}

/* The opcodes whose operand is a local variable's index. */
static bool IsLocalAccess(int opcode)
{
    switch (opcode) {
    case INST_LOAD_SCALAR1:
    case INST_LOAD_SCALAR4:
    case INST_LOAD_ARRAY1:
    case INST_LOAD_ARRAY4:
    case INST_STORE_SCALAR1:
    case INST_STORE_SCALAR4:
    case INST_STORE_ARRAY1:
    case INST_STORE_ARRAY4:
        return true;
    default:
        return false;
    }
}

/* An unsigned operand, with its literal or its local variable named. */
static void AppendUnsigned(Zol_DynString *ds, const ByteCode *code,
                           int opcode, unsigned operand)
{
    if (IsPush(opcode)) {
        AppendFormat(ds, "%u  \t# ", operand);
        Zol_Obj *literal = operand < static_cast<unsigned>(code->literalCount)
                               ? code->literals[operand]
                               : NULL;
        ZolAppendValueQuoted(ds, literal, ZOL_PRINT_MAX_QUOTED);
        return;
    }
    if (!IsLocalAccess(opcode) || code->proc == NULL) {
        /* Code outside a procedure has no compiled locals to name. */
        AppendFormat(ds, "%u ", operand);
        return;
    }
    const Proc *proc = code->proc;
    unsigned localCount = static_cast<unsigned>(proc->compiledLocalCount);
    if (operand >= localCount) {
        ZolPanic("ZolPrintInstruction: bad local var index %u (%u locals)\n",
                 operand, localCount);
    }
    const CompiledLocal *local = proc->firstLocal;
    for (unsigned i = 0; i < operand && local != NULL; i++) {
        local = local->next;
    }
    if (local == NULL || (local->flags & ZOL_LOCAL_TEMPORARY)) {
        AppendFormat(ds, "%u\t# temp var %u", operand, operand);
        return;
    }
    AppendFormat(ds, "%u\t# var ", operand);
    ZolAppendTextQuoted(ds, local->name, ZOL_PRINT_MAX_QUOTED);
}

int ZolFormatInstruction(const ByteCode *code, const unsigned char *pc,
                         Zol_DynString *ds)
{
    int opcode = *pc;
    if (opcode > ZOL_LAST_INST) {
        ZolPanic("ZolPrintInstruction: bad opcode %d", opcode);
    }
    const InstructionInfo *info = &ZolGetInstructionTable()[opcode];
    unsigned offset = static_cast<unsigned>(pc - code->code);
    AppendFormat(ds, "(%u) %s ", offset, info->name);

    const unsigned char *operandPtr = pc + 1;
    for (int i = 0; i < info->operandCount; i++) {
        int type = info->operandTypes[i];
        if (type == ZOL_OPERAND_INT1 || type == ZOL_OPERAND_INT4) {
            int value = type == ZOL_OPERAND_INT1 ? ZolReadInt1(operandPtr)
                                                 : ZolReadInt4(operandPtr);
            operandPtr += type == ZOL_OPERAND_INT1 ? 1 : 4;
            if (i == 0 && IsJump(opcode)) {
                AppendFormat(ds, "%d  \t# pc %u", value,
                             offset + static_cast<unsigned>(value));
            } else {
                AppendFormat(ds, "%d", value);
            }
        } else if (type == ZOL_OPERAND_UINT1 || type == ZOL_OPERAND_UINT4) {
            unsigned value = type == ZOL_OPERAND_UINT1
                                 ? ZolReadUInt1(operandPtr)
                                 : ZolReadUInt4(operandPtr);
            operandPtr += type == ZOL_OPERAND_UINT1 ? 1 : 4;
            AppendUnsigned(ds, code, opcode, value);
        }
    }
    Zol_DynStringAppend(ds, "\n", 1);
    return info->size;
}

int ZolPrintInstruction(const ByteCode *code, const unsigned char *pc)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    int size = ZolFormatInstruction(code, pc, &ds);
    PrintAndFree(&ds);
    return size;
}
