/*
 * bytecode.cpp --
 *
 *	The instruction table, the registry of aux-data types with the
 *	built-in "ForeachInfo", the ByteCode record (built from a finished
 *	compile environment in one block, freed through the literal table),
 *	the command-location map encoding and the "bytecode" value type.
 *
 *	The command-location map holds, for every command compiled, its code
 *	offset, code length, source offset and source length, in four byte
 *	sections: code deltas, code lengths, source deltas and source lengths.
 *	A number is one byte when it lies in 0..127 (in the third section
 *	-127..127, as a two's-complement byte), else the byte 0xFF followed by
 *	the number in four bytes, most significant first.  A source delta of
 *	-1 would be the byte 0xFF, the mark of the long form, so it is always
 *	written in the long form.
 */

#include <cstddef>
#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"

/*
 * ------------------------------------------------------------------------
 * The instruction table.
 * ------------------------------------------------------------------------
 */

const InstructionInfo zolInstructionTable[] = {
#define ZOL_INSTRUCTION_ROW(ident, name, size, effect, count, t1, t2) \
    {name, size, effect, count, {t1, t2}},
    ZOL_INSTRUCTIONS(ZOL_INSTRUCTION_ROW)
#undef ZOL_INSTRUCTION_ROW
        {NULL, 0, 0, 0, {0, 0}},
};

static_assert(INST_COUNT == 98, "the instruction set has 98 instructions");
static_assert(INST_LSET_FLAT == 97 && INST_OVER == 95 &&
                  INST_FOREACH_START4 == 67 && INST_STR_EQ == 73,
              "opcodes keep their numbers");

const InstructionInfo *ZolGetInstructionTable(void)
{
    return zolInstructionTable;
}

/*
 * ------------------------------------------------------------------------
 * Aux-data types.
 * ------------------------------------------------------------------------
 */

static Zol_HashTable auxTypeTable;
static int auxTypeTableInitialized = 0;

int ZolForeachInfoSize(int listCount)
{
    int lists = listCount > 0 ? listCount : 1;
    return ZolCheckedAdd(
        static_cast<int>(offsetof(ForeachInfo, varLists)),
        ZolCheckedMul(lists, static_cast<int>(sizeof(ForeachVarList *))));
}

int ZolForeachVarListSize(int varCount)
{
    int vars = varCount > 0 ? varCount : 1;
    return ZolCheckedAdd(static_cast<int>(offsetof(ForeachVarList, varIndexes)),
                         ZolCheckedMul(vars, static_cast<int>(sizeof(int))));
}

/* A deep copy of the record and every variable list. */
static Zol_ClientData DupForeachInfo(Zol_ClientData clientData)
{
    ForeachInfo *source = static_cast<ForeachInfo *>(clientData);
    int size = ZolForeachInfoSize(source->listCount);
    ForeachInfo *copy = static_cast<ForeachInfo *>(Zol_AllocMemory(size));
    copy->listCount = source->listCount;
    copy->firstValueTemp = source->firstValueTemp;
    copy->loopCounterTemp = source->loopCounterTemp;
    for (int i = 0; i < source->listCount; i++) {
        ForeachVarList *list = source->varLists[i];
        int listSize = ZolForeachVarListSize(list->varCount);
        copy->varLists[i] =
            static_cast<ForeachVarList *>(Zol_AllocMemory(listSize));
        std::memcpy(copy->varLists[i], list, listSize);
    }
    return copy;
}

static void FreeForeachInfo(Zol_ClientData clientData)
{
    ForeachInfo *info = static_cast<ForeachInfo *>(clientData);
    for (int i = 0; i < info->listCount; i++) {
        Zol_FreeMemory(info->varLists[i]);
    }
    Zol_FreeMemory(info);
}

const AuxItemType zolForeachInfoType = {"ForeachInfo", DupForeachInfo,
                                        FreeForeachInfo};

void ZolSetUpAuxItemTypeTable(void)
{
    if (auxTypeTableInitialized) {
        return;
    }
    auxTypeTableInitialized = 1;
    Zol_InitHashTable(&auxTypeTable, ZOL_STRING_KEYS);
    ZolRegisterAuxItemType(&zolForeachInfoType);
}

void ZolRegisterAuxItemType(const AuxItemType *type)
{
    ZolSetUpAuxItemTypeTable();
    Zol_HashEntry *entry = Zol_FindHashEntry(&auxTypeTable, type->name);
    if (entry != NULL) {
        Zol_DeleteHashEntry(entry);
    }
    int isNew;
    entry = Zol_CreateHashEntry(&auxTypeTable, type->name, &isNew);
    Zol_SetHashValue(entry, const_cast<AuxItemType *>(type));
}

const AuxItemType *ZolFindAuxItemType(const char *name)
{
    ZolSetUpAuxItemTypeTable();
    Zol_HashEntry *entry = Zol_FindHashEntry(&auxTypeTable, name);
    if (entry == NULL) {
        return NULL;
    }
    return static_cast<const AuxItemType *>(Zol_GetHashValue(entry));
}

void ZolFreeAuxItemTypeTable(void)
{
    if (auxTypeTableInitialized) {
        Zol_DeleteHashTable(&auxTypeTable);
        auxTypeTableInitialized = 0;
    }
}

/*
 * ------------------------------------------------------------------------
 * The command-location map.
 * ------------------------------------------------------------------------
 */

/* 1 when a number of sections 1, 2 and 4 fits in one byte. */
static inline bool FitsUnsignedByte(int n)
{
    return n >= 0 && n <= 127;
}

/* 1 when a source delta fits in one byte that cannot be read as 0xFF. */
static inline bool FitsSignedByte(int n)
{
    return n >= -127 && n <= 127 && n != -1;
}

int ZolCmdLocEncodingSize(const CommandMapEntry *map, int count)
{
    int size = 0;
    int prevCode = 0;
    int prevSource = 0;
    for (int i = 0; i < count; i++) {
        int codeDelta = map[i].codeOffset - prevCode;
        if (codeDelta < 0) {
            ZolPanic("GetCmdLocEncodingSize: bad code offset");
        }
        size = ZolCheckedAdd(size, FitsUnsignedByte(codeDelta) ? 1 : 5);
        prevCode = map[i].codeOffset;

        if (map[i].codeLength < 0) {
            ZolPanic("GetCmdLocEncodingSize: bad code length");
        }
        size = ZolCheckedAdd(size, FitsUnsignedByte(map[i].codeLength) ? 1 : 5);

        int64_t sourceDelta =
            static_cast<int64_t>(map[i].sourceOffset) - prevSource;
        size = ZolCheckedAdd(
            size, sourceDelta >= -127 && sourceDelta <= 127 && sourceDelta != -1
                      ? 1
                      : 5);
        prevSource = map[i].sourceOffset;

        if (map[i].sourceLength < 0) {
            ZolPanic("GetCmdLocEncodingSize: bad source length");
        }
        size =
            ZolCheckedAdd(size, FitsUnsignedByte(map[i].sourceLength) ? 1 : 5);
    }
    return size;
}

/* Writes one number in the short or the long form; returns the next byte. */
static unsigned char *PutNumber(unsigned char *p, int32_t n, bool shortForm)
{
    if (shortForm) {
        *p = static_cast<unsigned char>(static_cast<uint32_t>(n) & 0xFFu);
        return p + 1;
    }
    *p = 0xFF;
    ZolStoreInt4(p + 1, n);
    return p + 5;
}

void ZolEncodeCmdLocMap(const CommandMapEntry *map, int count, ByteCode *code,
                        unsigned char *dst)
{
    unsigned char *p = dst;

    code->codeDeltas = p;
    int prev = 0;
    for (int i = 0; i < count; i++) {
        int delta = map[i].codeOffset - prev;
        if (delta < 0) {
            ZolPanic("EncodeCmdLocMap: bad code offset");
        }
        p = PutNumber(p, delta, FitsUnsignedByte(delta));
        prev = map[i].codeOffset;
    }

    code->codeLengths = p;
    for (int i = 0; i < count; i++) {
        int length = map[i].codeLength;
        if (length < 0) {
            ZolPanic("EncodeCmdLocMap: bad code length");
        }
        p = PutNumber(p, length, FitsUnsignedByte(length));
    }

    code->sourceDeltas = p;
    prev = 0;
    for (int i = 0; i < count; i++) {
        /* Offsets lie within one source text, so the delta fits. */
        int32_t delta = static_cast<int32_t>(
            static_cast<uint32_t>(map[i].sourceOffset) -
            static_cast<uint32_t>(prev));
        p = PutNumber(p, delta, FitsSignedByte(delta));
        prev = map[i].sourceOffset;
    }

    code->sourceLengths = p;
    for (int i = 0; i < count; i++) {
        int length = map[i].sourceLength;
        if (length < 0) {
            ZolPanic("EncodeCmdLocMap: bad source length");
        }
        p = PutNumber(p, length, FitsUnsignedByte(length));
    }
}

void ZolStartCmdLocMap(const ByteCode *code, CmdLocCursor *cursor)
{
    cursor->codeDelta = code->codeDeltas;
    cursor->codeLength = code->codeLengths;
    cursor->sourceDelta = code->sourceDeltas;
    cursor->sourceLength = code->sourceLengths;
    cursor->codeOffset = 0;
    cursor->sourceOffset = 0;
}

/* Reads one number; `isSigned` for the one-byte form of source deltas. */
static int32_t GetNumber(const unsigned char **pp, bool isSigned)
{
    const unsigned char *p = *pp;
    if (*p == 0xFF) {
        *pp = p + 5;
        return ZolReadInt4(p + 1);
    }
    *pp = p + 1;
    return isSigned ? ZolReadInt1(p) : static_cast<int32_t>(*p);
}

void ZolNextCmdLocation(CmdLocCursor *cursor, CommandMapEntry *location)
{
    cursor->codeOffset += GetNumber(&cursor->codeDelta, false);
    cursor->sourceOffset += GetNumber(&cursor->sourceDelta, true);
    location->codeOffset = cursor->codeOffset;
    location->codeLength = GetNumber(&cursor->codeLength, false);
    location->sourceOffset = cursor->sourceOffset;
    location->sourceLength = GetNumber(&cursor->sourceLength, false);
}

/*
 * ------------------------------------------------------------------------
 * Building and freeing the record.
 * ------------------------------------------------------------------------
 */

static inline int Align8(int n)
{
    return ZolCheckedAdd(n, 7) & ~7;
}

void ZolBuildByteCode(Zol_Obj *value, CompileEnv *env)
{
    Zol_Interp *interp = env->interp;
    int codeBytes = ZolCurrentCodeOffset(env);
    int locMapBytes = ZolCmdLocEncodingSize(env->cmdMap, env->commandCount);

    int headerBytes = Align8(static_cast<int>(sizeof(ByteCode)));
    int codeRoom = Align8(codeBytes);
    int literalRoom = Align8(ZolCheckedMul(
        env->literalCount, static_cast<int>(sizeof(Zol_Obj *))));
    int rangeRoom = Align8(ZolCheckedMul(
        env->rangeCount, static_cast<int>(sizeof(ExceptionRange))));
    int auxRoom =
        ZolCheckedMul(env->auxCount, static_cast<int>(sizeof(AuxItem)));
    int total = ZolCheckedAdd(headerBytes, codeRoom);
    total = ZolCheckedAdd(total, literalRoom);
    total = ZolCheckedAdd(total, rangeRoom);
    total = ZolCheckedAdd(total, auxRoom);
    total = ZolCheckedAdd(total, locMapBytes);

    unsigned char *block = static_cast<unsigned char *>(Zol_AllocMemory(total));
    ByteCode *code = reinterpret_cast<ByteCode *>(block);
    Namespace *ns = ZolGetCurrentNamespace(interp);
    code->interpHandle = ZolRetainWeakRef(interp->handle);
    code->compileEpoch = interp->compileEpoch;
    code->ns = ns;
    code->nsEpoch = ns->resolverEpoch;
    code->refCount = 1;
    code->flags = 0;
    code->source = env->source;
    code->proc = env->proc;
    code->commandCount = env->commandCount;
    code->sourceLength = env->sourceLength;
    code->codeLength = codeBytes;
    code->literalCount = env->literalCount;
    code->rangeCount = env->rangeCount;
    code->auxCount = env->auxCount;
    code->locMapLength = locMapBytes;
    code->maxRangeDepth = env->maxRanges;
    code->maxStackDepth = env->maxStackDepth;

    unsigned char *p = block + headerBytes;
    code->code = p;
    std::memcpy(p, env->codeStart, codeBytes);
    p += codeRoom;

    code->literals = reinterpret_cast<Zol_Obj **>(p);
    for (int i = 0; i < env->literalCount; i++) {
        /* The slot's reference passes to the record. */
        code->literals[i] = env->literals[i].value;
    }
    p += literalRoom;

    code->ranges = NULL;
    if (env->rangeCount > 0) {
        code->ranges = reinterpret_cast<ExceptionRange *>(p);
        std::memcpy(static_cast<void *>(code->ranges), env->ranges,
                    env->rangeCount * sizeof(ExceptionRange));
    }
    p += rangeRoom;

    code->auxItems = NULL;
    if (env->auxCount > 0) {
        code->auxItems = reinterpret_cast<AuxItem *>(p);
        std::memcpy(static_cast<void *>(code->auxItems), env->auxItems,
                    env->auxCount * sizeof(AuxItem));
    }
    p += auxRoom;

    ZolEncodeCmdLocMap(env->cmdMap, env->commandCount, code, p);

    ZolFreeInternalRep(value);
    value->internal.twoPtrValue.ptr1 = code;
    value->internal.twoPtrValue.ptr2 = NULL;
    value->type = &zolByteCodeType;
}

void ZolFreeByteCode(ByteCode *code)
{
    if (code->flags & ZOL_BYTECODE_PRECOMPILED) {
        for (int i = 0; i < code->literalCount; i++) {
            if (code->literals[i] != NULL) {
                Zol_DecrRefCount(code->literals[i]);
            }
        }
        code->literalCount = 0;
    } else {
        Zol_Interp *interp =
            static_cast<Zol_Interp *>(code->interpHandle->pointer);
        /* A deleted interpreter's literal table already released them.
         * A slot can be NULL: see ZolDropLiteral. */
        if (interp != NULL) {
            for (int i = 0; i < code->literalCount; i++) {
                Zol_Obj *literal = code->literals[i];
                if (literal != NULL) {
                    code->literals[i] = NULL;
                    ZolDropLiteral(interp, literal);
                }
            }
        }
    }
    for (int i = 0; i < code->auxCount; i++) {
        const AuxItemType *type = code->auxItems[i].type;
        if (type != NULL && type->freeProc != NULL) {
            type->freeProc(code->auxItems[i].clientData);
        }
    }
    ZolReleaseWeakRef(code->interpHandle);
    Zol_FreeMemory(code);
}

/*
 * ------------------------------------------------------------------------
 * The "bytecode" value type.
 * ------------------------------------------------------------------------
 */

static void ByteCodeFreeInternal(Zol_Obj *value);
static void ByteCodeCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static int SetByteCodeFromAny(Zol_Interp *interp, Zol_Obj *value);

/* No string procedure: a bytecode value always keeps its string. */
const Zol_ObjType zolByteCodeType = {
    "bytecode", ByteCodeFreeInternal, ByteCodeCopyInternal, NULL,
    SetByteCodeFromAny,
};

static void ByteCodeFreeInternal(Zol_Obj *value)
{
    ByteCode *code = ZolByteCodeOf(value);
    /* The value is detached first: releasing the literals may reach this
     * value again (a script that is one of its own literals). */
    value->type = NULL;
    value->internal.twoPtrValue.ptr1 = NULL;
    if (--code->refCount <= 0) {
        ZolFreeByteCode(code);
    }
}

/* A duplicate is a plain string, compiled again on its first use. */
static void ByteCodeCopyInternal(Zol_Obj *, Zol_Obj *) {}

static int SetByteCodeFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    if (interp == NULL) {
        return ZOL_ERROR;
    }
    return ZolCompileValue(interp, value, NULL, NULL);
}
