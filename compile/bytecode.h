/*
 * bytecode.h --
 *
 *	The contract between the compiler and the execution engine: the
 *	instruction set, the record that holds one compiled script, its
 *	exception ranges and auxiliary data, the encoding of its
 *	command-location map and the "bytecode" value type that caches a
 *	compiled script in the value holding its text.
 *
 *	An instruction is one opcode byte followed by zero, one or two
 *	operands.  Four-byte operands are stored most significant byte first,
 *	whatever the host's byte order; a jump's operand is the signed
 *	distance from the jump's own opcode to its target.
 */

#ifndef ZOL_BYTECODE_H
#define ZOL_BYTECODE_H

#include "core/memory.h"
#include "core/zol.h"

struct Namespace;
struct Proc;
struct CompileEnv;

/*
 * ------------------------------------------------------------------------
 * The instruction set.
 * ------------------------------------------------------------------------
 */

/* Operand types, as numbered in the instruction table. */
#define ZOL_OPERAND_NONE 0
#define ZOL_OPERAND_INT1 1  /* signed one-byte integer */
#define ZOL_OPERAND_INT4 2  /* signed four-byte integer */
#define ZOL_OPERAND_UINT1 3 /* unsigned one-byte integer */
#define ZOL_OPERAND_UINT4 4 /* unsigned four-byte integer */

/* The stack effect that stands for "1 minus the first operand". */
#define ZOL_VAR_STACK_EFFECT INT32_MIN

/*
 * Every instruction, in opcode order: the enumerator suffix, the name the
 * printer shows, the total size in bytes, the net stack effect, the
 * operand count and the two operand types.  This one list is expanded into
 * the opcode enumeration, the description table, the compiler's
 * stack-depth accounting and the engine's dispatch table; new rows must
 * keep the numbering, since compiled code and the engine share it.
 */
#define ZOL_N ZOL_OPERAND_NONE
#define ZOL_I1 ZOL_OPERAND_INT1
#define ZOL_I4 ZOL_OPERAND_INT4
#define ZOL_U1 ZOL_OPERAND_UINT1
#define ZOL_U4 ZOL_OPERAND_UINT4
#define ZOL_VAR ZOL_VAR_STACK_EFFECT

#define ZOL_INSTRUCTIONS(OP)                                                 \
    /* End of the bytecode: the top of stack becomes the result. */          \
    OP(DONE, "done", 1, -1, 0, ZOL_N, ZOL_N)                                 \
    /* Push the literal with the operand's index. */                        \
    OP(PUSH1, "push1", 2, 1, 1, ZOL_U1, ZOL_N)                               \
    OP(PUSH4, "push4", 5, 1, 1, ZOL_U4, ZOL_N)                               \
    OP(POP, "pop", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(DUP, "dup", 1, 1, 0, ZOL_N, ZOL_N)                                    \
    /* Join the operand's number of values into one string. */              \
    OP(CONCAT1, "concat1", 2, ZOL_VAR, 1, ZOL_U1, ZOL_N)                     \
    /* Invoke the command of the operand's number of words. */              \
    OP(INVOKE_STK1, "invokeStk1", 2, ZOL_VAR, 1, ZOL_U1, ZOL_N)              \
    OP(INVOKE_STK4, "invokeStk4", 5, ZOL_VAR, 1, ZOL_U4, ZOL_N)              \
    OP(EVAL_STK, "evalStk", 1, 0, 0, ZOL_N, ZOL_N)                           \
    OP(EXPR_STK, "exprStk", 1, 0, 0, ZOL_N, ZOL_N)                           \
    /* Variables: by local slot (operand) or by name (Stk forms). */        \
    OP(LOAD_SCALAR1, "loadScalar1", 2, 1, 1, ZOL_U1, ZOL_N)                  \
    OP(LOAD_SCALAR4, "loadScalar4", 5, 1, 1, ZOL_U4, ZOL_N)                  \
    OP(LOAD_SCALAR_STK, "loadScalarStk", 1, 0, 0, ZOL_N, ZOL_N)              \
    OP(LOAD_ARRAY1, "loadArray1", 2, 0, 1, ZOL_U1, ZOL_N)                    \
    OP(LOAD_ARRAY4, "loadArray4", 5, 0, 1, ZOL_U4, ZOL_N)                    \
    OP(LOAD_ARRAY_STK, "loadArrayStk", 1, -1, 0, ZOL_N, ZOL_N)               \
    OP(LOAD_STK, "loadStk", 1, 0, 0, ZOL_N, ZOL_N)                           \
    OP(STORE_SCALAR1, "storeScalar1", 2, 0, 1, ZOL_U1, ZOL_N)                \
    OP(STORE_SCALAR4, "storeScalar4", 5, 0, 1, ZOL_U4, ZOL_N)                \
    OP(STORE_SCALAR_STK, "storeScalarStk", 1, -1, 0, ZOL_N, ZOL_N)           \
    OP(STORE_ARRAY1, "storeArray1", 2, -1, 1, ZOL_U1, ZOL_N)                 \
    OP(STORE_ARRAY4, "storeArray4", 5, -1, 1, ZOL_U4, ZOL_N)                 \
    OP(STORE_ARRAY_STK, "storeArrayStk", 1, -2, 0, ZOL_N, ZOL_N)             \
    OP(STORE_STK, "storeStk", 1, -1, 0, ZOL_N, ZOL_N)                        \
    OP(INCR_SCALAR1, "incrScalar1", 2, 0, 1, ZOL_U1, ZOL_N)                  \
    OP(INCR_SCALAR_STK, "incrScalarStk", 1, -1, 0, ZOL_N, ZOL_N)             \
    OP(INCR_ARRAY1, "incrArray1", 2, -1, 1, ZOL_U1, ZOL_N)                   \
    OP(INCR_ARRAY_STK, "incrArrayStk", 1, -2, 0, ZOL_N, ZOL_N)               \
    OP(INCR_STK, "incrStk", 1, -1, 0, ZOL_N, ZOL_N)                          \
    OP(INCR_SCALAR1_IMM, "incrScalar1Imm", 3, 1, 2, ZOL_U1, ZOL_I1)          \
    OP(INCR_SCALAR_STK_IMM, "incrScalarStkImm", 2, 0, 1, ZOL_I1, ZOL_N)      \
    OP(INCR_ARRAY1_IMM, "incrArray1Imm", 3, 0, 2, ZOL_U1, ZOL_I1)            \
    OP(INCR_ARRAY_STK_IMM, "incrArrayStkImm", 2, -1, 1, ZOL_I1, ZOL_N)       \
    OP(INCR_STK_IMM, "incrStkImm", 2, 0, 1, ZOL_I1, ZOL_N)                   \
    /* Jumps: the operand is the distance from the jump's opcode. */        \
    OP(JUMP1, "jump1", 2, 0, 1, ZOL_I1, ZOL_N)                               \
    OP(JUMP4, "jump4", 5, 0, 1, ZOL_I4, ZOL_N)                               \
    OP(JUMP_TRUE1, "jumpTrue1", 2, -1, 1, ZOL_I1, ZOL_N)                     \
    OP(JUMP_TRUE4, "jumpTrue4", 5, -1, 1, ZOL_I4, ZOL_N)                     \
    OP(JUMP_FALSE1, "jumpFalse1", 2, -1, 1, ZOL_I1, ZOL_N)                   \
    OP(JUMP_FALSE4, "jumpFalse4", 5, -1, 1, ZOL_I4, ZOL_N)                   \
    /* Expression operators. */                                             \
    OP(LOR, "lor", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(LAND, "land", 1, -1, 0, ZOL_N, ZOL_N)                                 \
    OP(BITOR, "bitor", 1, -1, 0, ZOL_N, ZOL_N)                               \
    OP(BITXOR, "bitxor", 1, -1, 0, ZOL_N, ZOL_N)                             \
    OP(BITAND, "bitand", 1, -1, 0, ZOL_N, ZOL_N)                             \
    OP(EQ, "eq", 1, -1, 0, ZOL_N, ZOL_N)                                     \
    OP(NEQ, "neq", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(LT, "lt", 1, -1, 0, ZOL_N, ZOL_N)                                     \
    OP(GT, "gt", 1, -1, 0, ZOL_N, ZOL_N)                                     \
    OP(LE, "le", 1, -1, 0, ZOL_N, ZOL_N)                                     \
    OP(GE, "ge", 1, -1, 0, ZOL_N, ZOL_N)                                     \
    OP(LSHIFT, "lshift", 1, -1, 0, ZOL_N, ZOL_N)                             \
    OP(RSHIFT, "rshift", 1, -1, 0, ZOL_N, ZOL_N)                             \
    OP(ADD, "add", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(SUB, "sub", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(MULT, "mult", 1, -1, 0, ZOL_N, ZOL_N)                                 \
    OP(DIV, "div", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(MOD, "mod", 1, -1, 0, ZOL_N, ZOL_N)                                   \
    OP(UPLUS, "uplus", 1, 0, 0, ZOL_N, ZOL_N)                                \
    OP(UMINUS, "uminus", 1, 0, 0, ZOL_N, ZOL_N)                              \
    OP(BITNOT, "bitnot", 1, 0, 0, ZOL_N, ZOL_N)                              \
    OP(NOT, "not", 1, 0, 0, ZOL_N, ZOL_N)                                    \
    /* Index into the built-in math function table (the expression         \
     * compiler accounts 1 - argument count for it itself). */              \
    OP(CALL_BUILTIN_FUNC1, "callBuiltinFunc1", 2, 1, 1, ZOL_U1, ZOL_N)       \
    OP(CALL_FUNC1, "callFunc1", 2, ZOL_VAR, 1, ZOL_U1, ZOL_N)                \
    OP(TRY_CVT_TO_NUMERIC, "tryCvtToNumeric", 1, 0, 0, ZOL_N, ZOL_N)         \
    OP(BREAK, "break", 1, 0, 0, ZOL_N, ZOL_N)                                \
    OP(CONTINUE, "continue", 1, 0, 0, ZOL_N, ZOL_N)                          \
    /* Operand: aux-item index of the loop's "ForeachInfo". */             \
    OP(FOREACH_START4, "foreach_start4", 5, 0, 1, ZOL_U4, ZOL_N)             \
    OP(FOREACH_STEP4, "foreach_step4", 5, 1, 1, ZOL_U4, ZOL_N)               \
    /* Operand: exception-range index (not read by the engine). */         \
    OP(BEGIN_CATCH4, "beginCatch4", 5, 0, 1, ZOL_U4, ZOL_N)                  \
    OP(END_CATCH, "endCatch", 1, 0, 0, ZOL_N, ZOL_N)                         \
    OP(PUSH_RESULT, "pushResult", 1, 1, 0, ZOL_N, ZOL_N)                     \
    OP(PUSH_RETURN_CODE, "pushReturnCode", 1, 1, 0, ZOL_N, ZOL_N)            \
    /* String and list instructions. */                                     \
    OP(STR_EQ, "streq", 1, -1, 0, ZOL_N, ZOL_N)                              \
    OP(STR_NEQ, "strneq", 1, -1, 0, ZOL_N, ZOL_N)                            \
    OP(STR_CMP, "strcmp", 1, -1, 0, ZOL_N, ZOL_N)                            \
    OP(STR_LEN, "strlen", 1, 0, 0, ZOL_N, ZOL_N)                             \
    OP(STR_INDEX, "strindex", 1, -1, 0, ZOL_N, ZOL_N)                        \
    OP(STR_MATCH, "strmatch", 2, -1, 1, ZOL_I1, ZOL_N)                       \
    OP(LIST, "list", 5, ZOL_VAR, 1, ZOL_U4, ZOL_N)                           \
    OP(LIST_INDEX, "listindex", 1, -1, 0, ZOL_N, ZOL_N)                      \
    OP(LIST_LENGTH, "listlength", 1, 0, 0, ZOL_N, ZOL_N)                     \
    OP(APPEND_SCALAR1, "appendScalar1", 2, 0, 1, ZOL_U1, ZOL_N)              \
    OP(APPEND_SCALAR4, "appendScalar4", 5, 0, 1, ZOL_U4, ZOL_N)              \
    OP(APPEND_ARRAY1, "appendArray1", 2, -1, 1, ZOL_U1, ZOL_N)               \
    OP(APPEND_ARRAY4, "appendArray4", 5, -1, 1, ZOL_U4, ZOL_N)               \
    OP(APPEND_ARRAY_STK, "appendArrayStk", 1, -2, 0, ZOL_N, ZOL_N)           \
    OP(APPEND_STK, "appendStk", 1, -1, 0, ZOL_N, ZOL_N)                      \
    OP(LAPPEND_SCALAR1, "lappendScalar1", 2, 0, 1, ZOL_U1, ZOL_N)            \
    OP(LAPPEND_SCALAR4, "lappendScalar4", 5, 0, 1, ZOL_U4, ZOL_N)            \
    OP(LAPPEND_ARRAY1, "lappendArray1", 2, -1, 1, ZOL_U1, ZOL_N)             \
    OP(LAPPEND_ARRAY4, "lappendArray4", 5, -1, 1, ZOL_U4, ZOL_N)             \
    OP(LAPPEND_ARRAY_STK, "lappendArrayStk", 1, -2, 0, ZOL_N, ZOL_N)         \
    OP(LAPPEND_STK, "lappendStk", 1, -1, 0, ZOL_N, ZOL_N)                    \
    OP(LIST_INDEX_MULTI, "lindexMulti", 5, ZOL_VAR, 1, ZOL_U4, ZOL_N)        \
    /* Push a copy of the value the operand's places below the top. */     \
    OP(OVER, "over", 5, 1, 1, ZOL_U4, ZOL_N)                                 \
    OP(LSET_LIST, "lsetList", 1, -2, 0, ZOL_N, ZOL_N)                        \
    OP(LSET_FLAT, "lsetFlat", 5, ZOL_VAR, 1, ZOL_U4, ZOL_N)

/* The opcodes: INST_DONE = 0 ... INST_LSET_FLAT = 97. */
enum ZolOpcode {
#define ZOL_OPCODE_ENUM(ident, name, size, effect, count, t1, t2) INST_##ident,
    ZOL_INSTRUCTIONS(ZOL_OPCODE_ENUM)
#undef ZOL_OPCODE_ENUM
        INST_COUNT
};

/* The last opcode the engine knows. */
#define ZOL_LAST_INST (INST_COUNT - 1)

/* One row of the instruction table. */
struct InstructionInfo {
    const char *name;
    int size;
    int stackEffect; /* ZOL_VAR_STACK_EFFECT: 1 - the first operand */
    int operandCount;
    int operandTypes[2];
};

/* The table: one row per opcode, then a row whose name is NULL. */
ZOL_INTERNAL const InstructionInfo *ZolGetInstructionTable(void);
ZOL_INTERNAL extern const InstructionInfo zolInstructionTable[];

/*
 * Operand reading and writing.  Multi-byte operands are big-endian by
 * definition; the arithmetic is unsigned so that no sign bit is shifted.
 */
static inline int ZolReadInt1(const unsigned char *p)
{
    return static_cast<signed char>(*p);
}

static inline unsigned int ZolReadUInt1(const unsigned char *p)
{
    return *p;
}

static inline uint32_t ZolReadUInt4(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) |
           (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

static inline int32_t ZolReadInt4(const unsigned char *p)
{
    return static_cast<int32_t>(ZolReadUInt4(p));
}

static inline void ZolStoreUInt4(unsigned char *p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

static inline void ZolStoreInt4(unsigned char *p, int32_t value)
{
    ZolStoreUInt4(p, static_cast<uint32_t>(value));
}

/*
 * ------------------------------------------------------------------------
 * Exception ranges and auxiliary data.
 * ------------------------------------------------------------------------
 */

#define ZOL_LOOP_RANGE 0
#define ZOL_CATCH_RANGE 1

/*
 * The code of one loop body or catch body that break, continue or an
 * error can leave.  Offsets count from the code start; -1 is "not set"
 * (and, for the continue offset, "no continue target").  `stackDepth` is
 * the evaluation-stack depth of the compiled code when the range was made:
 * a break or continue that leaves a word half-built (`foo [break]`) cuts
 * the stack back to it before jumping, so a loop never piles up values.
 */
struct ExceptionRange {
    int32_t type;
    int32_t nestingLevel; /* open ranges when made; outermost is 1 */
    int32_t codeOffset;
    int32_t codeLength;
    int32_t breakOffset;
    int32_t continueOffset;
    int32_t catchOffset;
    int32_t stackDepth;
};

typedef Zol_ClientData(AuxItemDupProc)(Zol_ClientData clientData);
typedef void(AuxItemFreeProc)(Zol_ClientData clientData);

/* A kind of auxiliary data, registered by name. */
struct AuxItemType {
    const char *name;
    AuxItemDupProc *dupProc;
    AuxItemFreeProc *freeProc;
};

/* One auxiliary data item: owned by its bytecode, freed through its type. */
struct AuxItem {
    const AuxItemType *type;
    Zol_ClientData clientData;
};

/* The variables one value list of a compiled foreach assigns. */
struct ForeachVarList {
    int varCount;
    int varIndexes[1]; /* varCount local indexes */
};

/* The aux data of a compiled foreach loop. */
struct ForeachInfo {
    int listCount;
    int firstValueTemp; /* local index of the first list temporary */
    int loopCounterTemp;
    ForeachVarList *varLists[1]; /* listCount lists */
};

/* Bytes of a ForeachInfo of `listCount` lists and of a variable list of
 * `varCount` variables. */
ZOL_INTERNAL int ZolForeachInfoSize(int listCount);
ZOL_INTERNAL int ZolForeachVarListSize(int varCount);

ZOL_INTERNAL extern const AuxItemType zolForeachInfoType;

/* Enters an aux type under its name, replacing one of the same name. */
ZOL_INTERNAL void ZolRegisterAuxItemType(const AuxItemType *type);
ZOL_INTERNAL const AuxItemType *ZolFindAuxItemType(const char *name);
/* Makes the registry with its built-in type; once, on first use. */
ZOL_INTERNAL void ZolSetUpAuxItemTypeTable(void);
ZOL_INTERNAL void ZolFreeAuxItemTypeTable(void);

/*
 * ------------------------------------------------------------------------
 * The compiled script.
 * ------------------------------------------------------------------------
 */

/* Flag: literals are plain references and the code may not change
 * interpreters.  The compiler never sets it. */
#define ZOL_BYTECODE_PRECOMPILED 0x1
/* Flag: the code of an expression, not of a script.  A value may be used
 * as both in turn; each entry point takes only its own kind of code. */
#define ZOL_BYTECODE_EXPRESSION 0x2

/*
 * One compiled script, in one heap block: this header, then the code
 * (padded to 8 bytes), the literal pointers, the exception ranges, the aux
 * items and the encoded command-location map.  The code is current for
 * the interpreter its handle names, while that interpreter's compile
 * epoch, the namespace and the namespace's resolver epoch are those
 * recorded here.
 */
struct ByteCode {
    ZolWeakRef *interpHandle; /* one holder taken; NULL pointer: gone */
    int compileEpoch;
    Namespace *ns;
    int nsEpoch;
    int refCount; /* the caching value, plus each running execution */
    int flags;
    const char *source; /* the compiled value's string; not owned */
    Proc *proc;
    int commandCount;
    int sourceLength;
    int codeLength;
    int literalCount;
    int rangeCount;
    int auxCount;
    int locMapLength;
    int maxRangeDepth;
    int maxStackDepth;
    unsigned char *code;
    Zol_Obj **literals; /* one reference each; a slot may be NULL */
    ExceptionRange *ranges;
    AuxItem *auxItems;
    unsigned char *codeDeltas;
    unsigned char *codeLengths;
    unsigned char *sourceDeltas;
    unsigned char *sourceLengths;
};

/* One command's place in the code and in the source. */
struct CommandMapEntry {
    int codeOffset;
    int codeLength;
    int sourceOffset;
    int sourceLength;
};

/* The "bytecode" value type.  The internal form's first word is the
 * ByteCode pointer. */
ZOL_INTERNAL extern const Zol_ObjType zolByteCodeType;

static inline ByteCode *ZolByteCodeOf(Zol_Obj *value)
{
    return static_cast<ByteCode *>(value->internal.twoPtrValue.ptr1);
}

/* Builds the record from a finished compile environment and makes it the
 * value's internal representation. */
ZOL_INTERNAL void ZolBuildByteCode(Zol_Obj *value, CompileEnv *env);

/* Releases the literals (through the literal table while the interpreter
 * lives), the aux data and the interpreter handle, and frees the block. */
ZOL_INTERNAL void ZolFreeByteCode(ByteCode *code);

/* Reads entry `index` of the encoded command-location map.  `cursor`
 * walks the map in order: start it zeroed and pass increasing indexes. */
struct CmdLocCursor {
    const unsigned char *codeDelta;
    const unsigned char *codeLength;
    const unsigned char *sourceDelta;
    const unsigned char *sourceLength;
    int codeOffset;
    int sourceOffset;
};
ZOL_INTERNAL void ZolStartCmdLocMap(const ByteCode *code, CmdLocCursor *cursor);
ZOL_INTERNAL void ZolNextCmdLocation(CmdLocCursor *cursor,
                                     CommandMapEntry *location);

/* Encoded size of a command-location map, and its encoder: the four
 * sections one after the other at `dst`, with the record's section
 * pointers set to their starts.  Both stop the program on an impossible
 * map (a negative code delta, code length or source length). */
ZOL_INTERNAL int ZolCmdLocEncodingSize(const CommandMapEntry *map, int count);
ZOL_INTERNAL void ZolEncodeCmdLocMap(const CommandMapEntry *map, int count,
                                     ByteCode *code, unsigned char *dst);

#endif
