/*
 * compile.cpp --
 *
 *	Script compilation: the compile environment and its growing arrays,
 *	the compilation of a script command by command and of a word token by
 *	token, body and expression words, compiled locals, command-location
 *	entries, exception ranges, aux items and forward jumps.
 *
 *	Invariants kept while compiling:
 *	  - every command entered gets its start data when its compilation
 *	    begins and its extent when it ends; commands are numbered in the
 *	    order their compilation starts and their code offsets never
 *	    decrease in that order;
 *	  - after a command's code the command's result is on the stack; the
 *	    next command of the same script first pops it;
 *	  - on failure nothing is built: the caller gives back the literals
 *	    and aux data entered so far (ZolDiscardCompileResults).
 */

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/parse.h"
#include "core/proc.h"
#include "core/utf.h"
#include "core/var.h"
#include "platform/platform.h"

/*
 * ------------------------------------------------------------------------
 * The compile environment.
 * ------------------------------------------------------------------------
 */

void ZolSetUpCompileEnv(Zol_Interp *interp, CompileEnv *env,
                        const char *source, int length)
{
    // The environment starts on the inline arrays inside the struct itself and moves to heap
    // blocks when one fills up. Since codeStart, literals, ranges, cmdMap and auxItems then point
    // into `env`, the struct must not be copied or moved while in use.
    env->interp = interp;
    env->source = source;
    env->sourceLength = length;
    // Taken once here: a non-NULL procedure lets variable references become compiled-local
    // accesses, and its command's namespace is used to look up command names.
    env->proc = interp->procBeingCompiled;
    env->commandCount = 0;
    env->openRanges = 0;
    env->maxRanges = 0;
    env->maxStackDepth = 0;
    env->inlineDepth = 0;
    env->currStackDepth = 0;
    ZolSetUpLiteralPool(&env->localLitTable);

    // The code buffer is kept as start, next and end pointers where the other arrays have a count
    // and a capacity, so growing it has to rebuild three pointers.
    env->codeStart = env->inlineCode;
    env->codeNext = env->codeStart;
    env->codeEnd = env->codeStart + ZOL_COMPILE_INLINE_CODE;
    env->codeOnHeap = 0;

    env->literals = env->inlineLiterals;
    env->literalCount = 0;
    env->literalCapacity = ZOL_COMPILE_INLINE_LITERALS;
    env->literalsOnHeap = 0;

    env->ranges = env->inlineRanges;
    env->rangeCount = 0;
    env->rangeCapacity = ZOL_COMPILE_INLINE_RANGES;
    env->rangesOnHeap = 0;

    env->cmdMap = env->inlineCmdMap;
    env->cmdMapCapacity = ZOL_COMPILE_INLINE_COMMANDS;
    env->cmdMapOnHeap = 0;

    env->auxItems = env->inlineAux;
    env->auxCount = 0;
    env->auxCapacity = ZOL_COMPILE_INLINE_AUX;
    env->auxOnHeap = 0;
}

// Frees storage, not what the entries refer to: literal references and aux data must have been
// given back by ZolDiscardCompileResults or taken over by ZolBuildByteCode before this. The heap
// flags are not cleared, so the environment may be released just once.
void ZolReleaseCompileEnv(CompileEnv *env)
{
    if (env->codeOnHeap) {
        Zol_FreeMemory(env->codeStart);
    }
    if (env->literalsOnHeap) {
        Zol_FreeMemory(env->literals);
    }
    if (env->rangesOnHeap) {
        Zol_FreeMemory(env->ranges);
    }
    if (env->cmdMapOnHeap) {
        Zol_FreeMemory(env->cmdMap);
    }
    if (env->auxOnHeap) {
        Zol_FreeMemory(env->auxItems);
    }
}

// Separate from ZolReleaseCompileEnv, which leaves this table alone. Pointing `buckets` back at
// the inline array makes a second call do nothing.
void ZolFreeLocalLiteralTable(CompileEnv *env)
{
    LiteralPool *local = &env->localLitTable;
    if (local->buckets != local->inlineBuckets) {
        Zol_FreeMemory(local->buckets);
        local->buckets = local->inlineBuckets;
    }
}

// Needs the literal and aux arrays still in place, so it must run before ZolReleaseCompileEnv.
// Setting both counts to 0 afterwards keeps a repeated call from dropping the same references
// twice.
void ZolDiscardCompileResults(CompileEnv *env)
{
    for (int i = 0; i < env->literalCount; i++) {
        ZolDropLiteral(env->interp, env->literals[i].value);
    }
    env->literalCount = 0;
    for (int i = 0; i < env->auxCount; i++) {
        const AuxItemType *type = env->auxItems[i].type;
        // Both the type and its freeProc may be NULL; such an item has nothing to free.
        if (type != NULL && type->freeProc != NULL) {
            type->freeProc(env->auxItems[i].clientData);
        }
    }
    env->auxCount = 0;
}

/*
 * Doubles an array of the environment: a heap block of twice the
 * capacity, the used part copied, a heap block of the old array freed.
 */
static void *GrowArray(void *array, int used, int *capacityPtr, int *onHeapPtr,
                       int elementSize)
{
    // Both multiplications are checked, since the capacity doubles each time and the byte size is
    // a further multiple of it. With 40 used elements of 40, the result has room for 80.
    int capacity = ZolCheckedMul(*capacityPtr, 2);
    void *grown = Zol_AllocMemory(ZolCheckedMul(capacity, elementSize));
    // The elements are copied as raw bytes, so the element types must stay free of pointers into
    // themselves. The copy must come before the old block is freed.
    std::memcpy(grown, array, static_cast<size_t>(used) * elementSize);
    if (*onHeapPtr) {
        Zol_FreeMemory(array);
    }
    *capacityPtr = capacity;
    *onHeapPtr = 1;
    // The caller has to store this address: the capacity and heap flag are already updated through
    // their pointers, but the array pointer is not.
    return grown;
}

// The buffer moves, so a pointer into the code held across this call is stale afterwards;
// positions that must survive are kept as offsets from codeStart.
void ZolGrowCodeBuffer(CompileEnv *env)
{
    // Read before codeStart changes, since the offset is what places codeNext in the new block.
    int used = ZolCurrentCodeOffset(env);
    int capacity = static_cast<int>(env->codeEnd - env->codeStart);
    env->codeStart = static_cast<unsigned char *>(
        GrowArray(env->codeStart, used, &capacity, &env->codeOnHeap, 1));
    env->codeNext = env->codeStart + used;
    env->codeEnd = env->codeStart + capacity;
}

// Answers the new range's index, not its address, because a later call may move the array.
int ZolNewExceptionRange(int type, CompileEnv *env)
{
    if (env->rangeCount >= env->rangeCapacity) {
        env->ranges = static_cast<ExceptionRange *>(GrowArray(
            env->ranges, env->rangeCount, &env->rangeCapacity,
            &env->rangesOnHeap, static_cast<int>(sizeof(ExceptionRange))));
    }
    ExceptionRange *range = &env->ranges[env->rangeCount];
    range->type = type;
    range->nestingLevel = env->openRanges;
    // -1 means not known yet. The caller fills these in as the code is emitted, and Shift3 relies
    // on the mark to leave unset offsets alone when a jump is widened.
    range->codeOffset = -1;
    range->codeLength = -1;
    range->breakOffset = -1;
    range->continueOffset = -1;
    range->catchOffset = -1;
    // Records how many values were on the stack when the range was made, the depth that belongs to
    // the code around it.
    range->stackDepth = env->currStackDepth;
    /* The engine sizes its catch stack by the deepest nesting; keep it at
     * least as deep as every range made. */
    if (env->openRanges > env->maxRanges) {
        env->maxRanges = env->openRanges;
    }
    return env->rangeCount++;
}

// Answers the item's index, which stays valid when the array grows. From here the client data is
// released through type->freeProc if the compilation is discarded.
int ZolNewAuxItem(Zol_ClientData clientData, const AuxItemType *type,
                  CompileEnv *env)
{
    if (env->auxCount >= env->auxCapacity) {
        env->auxItems = static_cast<AuxItem *>(
            GrowArray(env->auxItems, env->auxCount, &env->auxCapacity,
                      &env->auxOnHeap, static_cast<int>(sizeof(AuxItem))));
    }
    env->auxItems[env->auxCount].type = type;
    env->auxItems[env->auxCount].clientData = clientData;
    return env->auxCount++;
}

/*
 * ------------------------------------------------------------------------
 * Command-location entries.
 * ------------------------------------------------------------------------
 */

static void EnterCmdStartData(CompileEnv *env, int index, int sourceOffset,
                              int codeOffset)
{
    // The command must already be counted: the caller raises commandCount first and passes the old
    // value as the index.
    if (index < 0 || index >= env->commandCount) {
        ZolPanic("EnterCmdStartData: bad command index %d\n", index);
    }
    // Commands are entered in index order, so exactly `index` entries are filled in and need
    // copying when the array grows.
    while (index >= env->cmdMapCapacity) {
        env->cmdMap = static_cast<CommandMapEntry *>(GrowArray(
            env->cmdMap, index, &env->cmdMapCapacity, &env->cmdMapOnHeap,
            static_cast<int>(sizeof(CommandMapEntry))));
    }
    // Equal offsets are allowed: a nested command that is the first thing compiled for its outer
    // command starts at the same code offset.
    if (index > 0 && codeOffset < env->cmdMap[index - 1].codeOffset) {
        ZolPanic("EnterCmdStartData: cmd map not sorted by code offset");
    }
    CommandMapEntry *entry = &env->cmdMap[index];
    entry->codeOffset = codeOffset;
    // Both lengths stay -1 until EnterCmdExtentData runs, which for an outer command is after its
    // nested commands have been entered and finished.
    entry->codeLength = -1;
    entry->sourceOffset = sourceOffset;
    entry->sourceLength = -1;
}

// Completes an entry made by EnterCmdStartData. The commands nested in this one have higher
// indexes but get their extents earlier.
static void EnterCmdExtentData(CompileEnv *env, int index, int sourceLength,
                               int codeLength)
{
    if (index < 0 || index >= env->commandCount) {
        ZolPanic("EnterCmdExtentData: bad command index %d\n", index);
    }
    if (index >= env->cmdMapCapacity) {
        ZolPanic("EnterCmdExtentData: missing start data for command %d\n",
                 index);
    }
    env->cmdMap[index].sourceLength = sourceLength;
    env->cmdMap[index].codeLength = codeLength;
}

/*
 * ------------------------------------------------------------------------
 * Compiled locals.
 * ------------------------------------------------------------------------
 */

int ZolLookupCompiledLocal(const char *name, int nameLength, int create,
                           int flags, Proc *proc)
{
    // Finds a named local by walking the list, or appends a new one. A NULL name asks for a
    // temporary: it skips the search and creates a local whatever `create` says.
    if (name != NULL) {
        int index = 0;
        for (CompiledLocal *local = proc->firstLocal; local != NULL;
             local = local->next, index++) {
            // Temporaries are passed over but still counted in `index`. The lengths are compared
            // first, so memcmp never reads past the shorter name.
            if (!(local->flags & ZOL_LOCAL_TEMPORARY) &&
                local->nameLength == nameLength &&
                std::memcmp(local->name, name, nameLength) == 0) {
                // The list position equals frameIndex, because locals are only appended here and
                // each takes the count at that moment as its index.
                return index;
            }
        }
        if (!create) {
            return -1;
        }
    } else {
        nameLength = 0;
    }
    // The name is stored at the end of the struct, so the block is sized to fit it: a name of 3
    // bytes takes the offset of `name` plus 4, the last for the terminating zero.
    int size = ZolCheckedAdd(static_cast<int>(offsetof(CompiledLocal, name)),
                             ZolCheckedAdd(nameLength, 1));
    CompiledLocal *local = static_cast<CompiledLocal *>(Zol_AllocMemory(size));
    local->next = NULL;
    local->nameLength = nameLength;
    local->frameIndex = proc->compiledLocalCount;
    local->flags = flags | (name == NULL ? ZOL_LOCAL_TEMPORARY : 0);
    local->defaultValue = NULL;
    local->resolverData = NULL;
    if (nameLength > 0) {
        std::memcpy(local->name, name, nameLength);
    }
    local->name[nameLength] = '\0';
    if (proc->lastLocal != NULL) {
        proc->lastLocal->next = local;
    } else {
        proc->firstLocal = local;
    }
    proc->lastLocal = local;
    proc->compiledLocalCount++;
    return local->frameIndex;
}

/* Asks the namespace's compiled-variable resolver, then each scheme's in
 * turn, while the answer is "continue". */
static void ResolveCompiledLocal(Zol_Interp *interp, CompiledLocal *local,
                                 Namespace *ns)
{
    Zol_ResolvedVarInfo *info = NULL;
    // Starting from "continue" lets the schemes be asked when the namespace has no resolver of its
    // own. Any other answer ends the search.
    int answer = ZOL_CONTINUE;
    if (ns->compiledVarResolver != NULL) {
        answer = ns->compiledVarResolver(interp, local->name, local->nameLength,
                                         ns, &info);
    }
    for (ResolverScheme *scheme = interp->resolverSchemes;
         scheme != NULL && answer == ZOL_CONTINUE; scheme = scheme->next) {
        if (scheme->compiledVarResolver != NULL) {
            answer = scheme->compiledVarResolver(interp, local->name,
                                                 local->nameLength, ns, &info);
        }
    }
    // With another answer the local stays unmarked, so ZolSetUpCompiledLocals asks the resolvers
    // again the next time a frame is set up.
    if (answer == ZOL_OK) {
        local->resolverData = info;
        local->flags |= ZOL_LOCAL_RESOLVED;
    }
}

// Walks the procedure's list of locals and the frame's slots side by side, so the slot array must
// have room for one Var per compiled local, in list order.
void ZolSetUpCompiledLocals(Zol_Interp *interp, CallFrame *frame,
                            Namespace *ns)
{
    int resolvers =
        ns->compiledVarResolver != NULL || interp->resolverSchemes != NULL;
    Var *slot = frame->compiledLocals;
    for (CompiledLocal *local = frame->procedure->firstLocal; local != NULL;
         local = local->next, slot++) {
        // Arguments and temporaries are never offered to resolvers, and a local already resolved
        // keeps its answer from an earlier call.
        if (resolvers &&
            !(local->flags & (ZOL_LOCAL_ARGUMENT | ZOL_LOCAL_TEMPORARY |
                              ZOL_LOCAL_RESOLVED))) {
            ResolveCompiledLocal(interp, local, ns);
        }
        Var *target = NULL;
        if (local->resolverData != NULL &&
            local->resolverData->fetchProc != NULL) {
            // The resolver's answer is kept with the procedure, but the variable itself is fetched
            // anew for each frame; NULL makes the slot an ordinary local.
            target = local->resolverData->fetchProc(interp, local->resolverData);
        }
        if (target != NULL) {
            slot->value.linkPtr = target;
            slot->flags = ZOL_VAR_LINK;
            // The link counts as a reference to the target, so the target must not be freed while
            // this slot points to it.
            target->refCount++;
        } else {
            slot->value.objPtr = NULL;
            // The slot starts undefined with no value, and keeps the local's own flags so that an
            // argument or temporary can still be told apart.
            slot->flags = local->flags | ZOL_VAR_UNDEFINED;
        }
        slot->name = local->name;
        slot->ns = NULL;
        slot->hashEntry = NULL;
        slot->refCount = 0;
        slot->traces = NULL;
        slot->traceIndex = NULL;
        slot->searches = NULL;
    }
}

/*
 * ------------------------------------------------------------------------
 * Scripts.
 * ------------------------------------------------------------------------
 */

/* Appends the "while compiling" line for a failed command, unless the
 * error is already logged. */
static void AddCompileErrorInfo(Zol_Interp *interp, const char *script,
                                const char *command, int length)
{
    if (interp->flags & ZOL_ERR_ALREADY_LOGGED) {
        return;
    }
    int line = 1;
    for (const char *p = script; p < command; p++) {
        if (*p == '\n') {
            line++;
        }
    }
    interp->errorLine = line;
    const char *suffix = "";
    if (length > 150) {
        length = 150;
        suffix = "...";
    }
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_DynStringAppend(&ds, "\n    while compiling\n\"", -1);
    Zol_DynStringAppend(&ds, command, length);
    Zol_DynStringAppend(&ds, suffix, -1);
    Zol_DynStringAppend(&ds, "\"", 1);
    Zol_AddErrorInfoBytes(interp, Zol_DynStringValue(&ds),
                          Zol_DynStringLength(&ds));
    Zol_DynStringFree(&ds);
}

/* 1 when a successfully parsed command was ended by a "]" (only a nested
 * parse stops there). */
static int EndedWithBracket(const Zol_Parse *parse)
{
    // The last test makes sure the bracket is the command's own terminator, counted in
    // commandSize, and not a character just beyond it. The order of the tests keeps `term` from
    // being read at the end of the text.
    return parse->term < parse->end && *parse->term == ']' &&
           parse->term == parse->commandStart + parse->commandSize - 1;
}

/*
 * The first word of a command: a command with a compile procedure is
 * handed to it (unless execution traces exist); otherwise the name is a
 * literal that caches the command found.  Answers 0 when the compile
 * procedure compiled the whole command, ZOL_OUT_LINE_COMPILE when the
 * words must be invoked, or an error code.
 */
static int CompileCommandName(Zol_Interp *interp, Zol_Parse *parse,
                              Zol_Token *word, CompileEnv *env)
{
    Zol_Token *text = word + 1;
    Zol_DynString name;
    Zol_DynStringInit(&name);
    Zol_DynStringAppend(&name, text->start, text->size);
    Namespace *context = NULL;
    // Names are looked up as seen from the namespace of the procedure being compiled; without one
    // the context stays NULL.
    if (env->proc != NULL && env->proc->command != NULL) {
        context = env->proc->command->ns;
    }
    Command *command =
        ZolFindCommand(interp, Zol_DynStringValue(&name), context, 0);
    Zol_DynStringFree(&name);

    /* A compile procedure compiles the bodies and expressions in its
     * words into this same code, recursing once per level of nesting; past
     * the parser's depth limit, or short of stack, the command is invoked
     * instead, and its own evaluation of the inner levels then counts
     * against the interpreter's nesting limit. */
    if (command != NULL && command->compileProc != NULL &&
        !(interp->flags & ZOL_DONT_COMPILE_CMDS_INLINE) &&
        env->inlineDepth < ZOL_MAX_PARSE_DEPTH && ZolHasStackSpace()) {
        env->inlineDepth++;
        int code = command->compileProc(interp, parse, env);
        env->inlineDepth--;
        // On ZOL_OUT_LINE_COMPILE the normal path goes on at the current code offset and rolls
        // nothing back, so a compile procedure must not answer that after emitting code.
        if (code != ZOL_OUT_LINE_COMPILE) {
            return code;
        }
    }
    int index = ZolEnterLiteral(env, text->start, text->size, 0);
    if (command != NULL) {
        ZolSetCmdNameObj(interp, env->literals[index].value, command);
    }
    ZolEmitPush(env, index);
    return ZOL_OUT_LINE_COMPILE;
}

/* Compiles the words of one parsed command; answers 0 or an error code. */
static int CompileCommandWords(Zol_Interp *interp, Zol_Parse *parse,
                               CompileEnv *env)
{
    // Tokens lie flat: each word is followed by its components, so the next word is componentCount
    // + 1 tokens further on.
    Zol_Token *word = parse->tokens;
    for (int i = 0; i < parse->wordCount;
         i++, word += word->componentCount + 1) {
        if (word->type == ZOL_TOKEN_SIMPLE_WORD) {
            if (i == 0) {
                int code = CompileCommandName(interp, parse, word, env);
                if (code != ZOL_OUT_LINE_COMPILE) {
                    return code; /* compiled inline, or an error */
                }
                continue;
            }
            ZolEmitPush(env,
                        ZolEnterLiteral(env, word[1].start, word[1].size, 0));
            continue;
        }
        // A word with substitutions is built on the stack at run time. When it is the first word,
        // the command is unknown here, so no compile procedure can be tried.
        int code =
            ZolCompileTokens(interp, word + 1, word->componentCount, env);
        if (code != ZOL_OK) {
            return code;
        }
    }
    // The count includes the command name: "set x 1" compiled this way pushes three values and
    // invokes with 3.
    ZolEmitInvoke(env, parse->wordCount);
    return ZOL_OK;
}

// Compiles commands one after another so that the script leaves one value, its last command's
// result. `script` must lie inside env->source, because command positions are stored as offsets
// from there. A negative length means up to the terminating zero.
int ZolCompileScriptText(Zol_Interp *interp, const char *script, int length,
                         int nested, CompileEnv *env)
{
    if (length < 0) {
        length = script != NULL ? static_cast<int>(std::strlen(script)) : 0;
    }
    Zol_ResetResult(interp);
    int entryOffset = ZolCurrentCodeOffset(env);
    int isFirstCmd = 1;
    int lastTopLevelCmd = -1;
    int lastTopLevelCodeOffset = -1;
    int endedWithBracket = 0;
    const char *p = script;
    int bytesLeft = length;
    Zol_Parse parse;
    int code = ZOL_OK;

    while (bytesLeft > 0) {
        if (Zol_ParseCommand(interp, p, bytesLeft, nested, &parse) != ZOL_OK) {
            code = ZOL_ERROR;
            AddCompileErrorInfo(interp, script, parse.commandStart,
                                parse.commandSize);
            goto error;
        }
        endedWithBracket = nested && EndedWithBracket(&parse);
        // A blank or comment-only command has no words: it gets no number and no code, and no pop
        // is emitted for it.
        if (parse.wordCount > 0) {
            if (!isFirstCmd) {
                ZolEmitInst(env, INST_POP);
                if (!nested && lastTopLevelCmd >= 0) {
                    /* The previous command's code covers its pop. */
                    env->cmdMap[lastTopLevelCmd].codeLength =
                        ZolCurrentCodeOffset(env) - lastTopLevelCodeOffset;
                }
            }
            isFirstCmd = 0;

            /* The terminator is not part of the command. */
            int sourceLength = parse.commandSize;
            const char *last =
                parse.commandStart + parse.commandSize - 1;
            // For "a; b" the first command has commandSize 2 but is recorded with length 1, while
            // "b", which reaches the end of the script, keeps its full length.
            if (parse.commandStart + parse.commandSize != script + length ||
                *last == '\n' || endedWithBracket) {
                sourceLength--;
            }

            // Numbered before its words are compiled, so commands nested in them get higher
            // numbers, as the sorted map requires.
            int index = env->commandCount++;
            int codeOffset = ZolCurrentCodeOffset(env);
            if (!nested) {
                lastTopLevelCmd = index;
                lastTopLevelCodeOffset = codeOffset;
            }
            EnterCmdStartData(env, index,
                              static_cast<int>(parse.commandStart -
                                               env->source),
                              codeOffset);

            code = CompileCommandWords(interp, &parse, env);
            if (code != ZOL_OK) {
                if (index < env->commandCount) {
                    env->commandCount--;
                }
                AddCompileErrorInfo(interp, script, parse.commandStart,
                                    sourceLength);
                goto error;
            }
            EnterCmdExtentData(env, index, sourceLength,
                               ZolCurrentCodeOffset(env) - codeOffset);
        }
        const char *next = parse.commandStart + parse.commandSize;
        // Measured from `p`, not from commandStart, so blanks and comments skipped before the
        // command are counted as used too.
        bytesLeft -= static_cast<int>(next - p);
        p = next;
        Zol_FreeParse(&parse);
        if (endedWithBracket) {
            break;
        }
    }

    // No command had any words. Callers count on one value on the stack, so an empty string stands
    // in for the result.
    if (ZolCurrentCodeOffset(env) == entryOffset) {
        ZolEmitPushEmpty(env);
    }
    // For a nested script "set x 1] y" the command is 8 bytes with its bracket, so `p` is at 8 and
    // termOffset becomes 7, the position of the bracket itself.
    interp->termOffset = static_cast<int>(p - script) - endedWithBracket;
    return ZOL_OK;

error:
    Zol_FreeParse(&parse);
    // On failure termOffset marks where the failing command begins, not how far the parser got.
    interp->termOffset = static_cast<int>(parse.commandStart - script);
    return code;
}

/*
 * A variable reference: the name is pushed unless it is a compiled local
 * of the procedure being compiled (names with "::" never are); an array
 * element's index is compiled first.
 */
static int CompileVariableToken(Zol_Interp *interp, Zol_Token *token,
                                CompileEnv *env)
{
    const char *name = token[1].start;
    int nameLength = token[1].size;
    int localIndex = -1;
    int qualified = 0;
    for (int i = 0; i + 1 < nameLength; i++) {
        if (name[i] == ':' && name[i + 1] == ':') {
            qualified = 1;
            break;
        }
    }
    // The lookup passes create as 0: reading a variable never adds a local to the procedure, and
    // an unknown name is looked up by name at run time.
    if (!qualified && env->proc != NULL) {
        localIndex = ZolLookupCompiledLocal(name, nameLength, 0, 0, env->proc);
    }
    if (localIndex < 0) {
        ZolEmitPush(env, ZolEnterLiteral(env, name, nameLength, 0));
    }

    // The first component is the name. If it is the only one this is a scalar; further components
    // make up an array index.
    if (token->componentCount == 1) {
        if (localIndex < 0) {
            ZolEmitInst(env, INST_LOAD_SCALAR_STK);
        } else {
            ZolEmitIndexed(env, INST_LOAD_SCALAR1, INST_LOAD_SCALAR4,
                           localIndex);
        }
        return ZOL_OK;
    }

    // The index goes on the stack above the name, if a name was pushed; the load that follows
    // takes its operands in that order.
    int code =
        ZolCompileTokens(interp, token + 2, token->componentCount - 1, env);
    if (code != ZOL_OK) {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "\n    (parsing index for array \"%.*s\")",
                      nameLength > 100 ? 100 : nameLength, name);
        Zol_AddErrorInfo(interp, line);
        return code;
    }
    if (localIndex < 0) {
        ZolEmitInst(env, INST_LOAD_ARRAY_STK);
    } else {
        ZolEmitIndexed(env, INST_LOAD_ARRAY1, INST_LOAD_ARRAY4, localIndex);
    }
    return ZOL_OK;
}

// Turns the parts of a word into one value on the stack: neighbouring text and backslash tokens
// are merged into one literal, substitutions are compiled in between, and the pieces are
// concatenated. For "a$b\n" that is three pushes, joined by a concat of 3.
int ZolCompileTokens(Zol_Interp *interp, Zol_Token *tokens, int count,
                     CompileEnv *env)
{
    Zol_DynString text;
    Zol_DynStringInit(&text);
    int entryOffset = ZolCurrentCodeOffset(env);
    int pushed = 0;
    int code = ZOL_OK;

    /* Pending literal text becomes one push. */
    auto flush = [&]() {
        if (Zol_DynStringLength(&text) > 0) {
            ZolEmitPush(env,
                        ZolEnterLiteral(env, Zol_DynStringValue(&text),
                                        Zol_DynStringLength(&text), 0));
            pushed++;
            Zol_DynStringSetLength(&text, 0);
        }
    };

    for (int i = 0; i < count;) {
        Zol_Token *token = &tokens[i];
        switch (token->type) {
        case ZOL_TOKEN_TEXT:
            Zol_DynStringAppend(&text, token->start, token->size);
            i++;
            break;
        case ZOL_TOKEN_BACKSLASH: {
            char buffer[ZOL_UTF_MAX + 1];
            int read;
            int bytes = Zol_DecodeBackslashUtf(token->start, &read, buffer);
            Zol_DynStringAppend(&text, buffer, bytes);
            i++;
            break;
        }
        case ZOL_TOKEN_COMMAND:
            // The text before a substitution must be pushed first, or the pieces would be joined
            // in the wrong order.
            flush();
            // The token includes its brackets: "[foo]" has size 5, and the 3 bytes from start + 1
            // are compiled.
            code = ZolCompileScriptText(interp, token->start + 1,
                                        token->size - 2, 1, env);
            if (code != ZOL_OK) {
                goto done;
            }
            pushed++;
            i++;
            break;
        case ZOL_TOKEN_VARIABLE:
            flush();
            code = CompileVariableToken(interp, token, env);
            if (code != ZOL_OK) {
                goto done;
            }
            pushed++;
            // The name and index components were consumed by CompileVariableToken, so they are
            // stepped over along with the variable token.
            i += token->componentCount + 1;
            break;
        default:
            ZolPanic("Unexpected token type in ZolCompileTokens");
        }
    }
    flush();
    ZolEmitConcat(env, pushed);
    // No tokens, or tokens that gave no text, emitted nothing; a word must still leave one value.
    if (ZolCurrentCodeOffset(env) == entryOffset) {
        ZolEmitPushEmpty(env);
    }

done:
    Zol_DynStringFree(&text);
    return code;
}

// A body that is plain text is compiled into the current code as a script. Otherwise its text is
// known only at run time, so it is built on the stack and evaluated there. Both ways leave one
// result.
int ZolCompileBodyWord(Zol_Interp *interp, Zol_Token *tokens, int count,
                       CompileEnv *env)
{
    if (count == 1 && tokens->type == ZOL_TOKEN_TEXT) {
        return ZolCompileScriptText(interp, tokens->start, tokens->size, 0,
                                    env);
    }
    int code = ZolCompileTokens(interp, tokens, count, env);
    if (code != ZOL_OK) {
        return code;
    }
    ZolEmitInst(env, INST_EVAL_STK);
    return ZOL_OK;
}

// A single simple word is compiled as an expression right here. Other forms are joined with spaces
// on the stack and evaluated as an expression at run time.
int ZolCompileExprFromWords(Zol_Interp *interp, Zol_Token *tokens,
                            int wordCount, CompileEnv *env)
{
    if (wordCount == 1 && tokens->type == ZOL_TOKEN_SIMPLE_WORD) {
        return ZolCompileExprText(interp, tokens[1].start, tokens[1].size,
                                  env);
    }
    Zol_Token *word = tokens;
    for (int i = 0; i < wordCount; i++) {
        int code =
            ZolCompileTokens(interp, word + 1, word->componentCount, env);
        if (code != ZOL_OK) {
            return code;
        }
        if (i + 1 < wordCount) {
            ZolEmitPush(env, ZolEnterLiteral(env, " ", 1, 0));
        }
        word += word->componentCount + 1;
    }
    // The words and the spaces between them: 3 words make 3 + 2 = 5 pieces, which is 3 * 2 - 1.
    ZolEmitConcat(env, ZolCheckedAdd(ZolCheckedMul(wordCount, 2), -1));
    ZolEmitInst(env, INST_EXPR_STK);
    return ZOL_OK;
}

// Compiles a value's string in an environment on the C stack and attaches the code to the value.
// The environment's source points at the value's own string, so that string must not change until
// the compilation ends.
int ZolCompileValue(Zol_Interp *interp, Zol_Obj *value,
                    ZolCompileHookProc *hook, Zol_ClientData clientData)
{
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    CompileEnv env;
    ZolSetUpCompileEnv(interp, &env, string, length);
    int code = ZolCompileScriptText(interp, string, length,
                                    (interp->evalFlags & 1) != 0, &env);
    if (code == ZOL_OK) {
        // A nested script may stop at its closing bracket, so the source is cut to the part that
        // was compiled.
        env.sourceLength = interp->termOffset;
        ZolEmitInst(&env, INST_DONE);
        // The hook runs after INST_DONE is emitted but before the code is built, so it can still
        // work on the environment. Its answer becomes the result of this function.
        if (hook != NULL) {
            code = hook(interp, &env, clientData);
        }
        /* Built whatever the hook answered: the literals and aux data
         * belong to the record from here on. */
        ZolBuildByteCode(value, &env);
    } else {
        ZolDiscardCompileResults(&env);
    }
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Forward jumps.
 * ------------------------------------------------------------------------
 */

static const int shortJumpOps[3] = {INST_JUMP1, INST_JUMP_TRUE1,
                                    INST_JUMP_FALSE1};
// In the same order as shortJumpOps, so one `kind` picks both forms: 0 jumps always, 1 on true, 2
// on false.
static const int longJumpOps[3] = {INST_JUMP4, INST_JUMP_TRUE4,
                                   INST_JUMP_FALSE4};

// Emits the two-byte form with distance 0, to be patched by ZolFixupForwardJump once the target is
// known. `kind` must be 0 to 2, as it indexes the opcode tables.
void ZolEmitJumpPlaceholder(CompileEnv *env, int kind, ForwardJump *jump)
{
    jump->kind = kind;
    jump->codeOffset = ZolCurrentCodeOffset(env);
    // The current counts are the indexes that the next command and range will get, so they mark
    // the first entries whose code lies after the jump.
    jump->commandIndex = env->commandCount;
    jump->rangeIndex = env->rangeCount;
    ZolEmitInst1(env, shortJumpOps[kind], 0);
}

/* Moves an offset that the code widening shifted; an offset not set yet
 * (-1) stays unset. */
static inline void Shift3(int32_t *offset)
{
    if (*offset != -1) {
        *offset += 3;
    }
}

// Patches a placeholder with its real distance, widening it from two bytes to five if needed. It
// answers 1 when the following code moved by 3. Command and range offsets are corrected here, but
// offsets held by the caller, other pending ForwardJumps and jumps already written across this
// place are not.
int ZolFixupForwardJump(CompileEnv *env, ForwardJump *jump, int distance,
                        int threshold)
{
    // The distance goes into a single signed byte, so the threshold may not be above 127.
    if (distance <= threshold) {
        unsigned char *pc = env->codeStart + jump->codeOffset;
        pc[0] = static_cast<unsigned char>(shortJumpOps[jump->kind]);
        pc[1] = static_cast<unsigned char>(distance);
        return 0;
    }

    // Growing may move the buffer, so the address of the jump is worked out after this.
    if (env->codeEnd - env->codeNext < 3) {
        ZolGrowCodeBuffer(env);
    }
    unsigned char *pc = env->codeStart + jump->codeOffset;
    // The code after the two-byte jump moves from pc + 2 to pc + 5. The areas overlap, hence
    // memmove.
    std::memmove(pc + 5, pc + 2, env->codeNext - (pc + 2));
    env->codeNext += 3;
    pc[0] = static_cast<unsigned char>(longJumpOps[jump->kind]);
    // For a jump at offset 10 to offset 150 the distance is 140; widening puts the target at 153,
    // so 143 is stored.
    ZolStoreInt4(pc + 1, distance + 3); /* the target moved too */

    for (int k = jump->commandIndex; k < env->commandCount; k++) {
        env->cmdMap[k].codeOffset += 3;
    }
    // Ranges made before the jump are left as they are; those made after it have their set offsets
    // moved with the code.
    for (int k = jump->rangeIndex; k < env->rangeCount; k++) {
        ExceptionRange *range = &env->ranges[k];
        Shift3(&range->codeOffset);
        switch (range->type) {
        case ZOL_LOOP_RANGE:
            Shift3(&range->breakOffset);
            Shift3(&range->continueOffset);
            break;
        case ZOL_CATCH_RANGE:
            Shift3(&range->catchOffset);
            break;
        default:
            ZolPanic("ZolFixupForwardJump: bad ExceptionRange type %d\n",
                     range->type);
        }
    }
    return 1;
}

// `entries` points into the list itself until it grows, so the list must not be copied. lastIndex
// is the index of the last usable slot, not a count.
void ZolSetUpFixupList(ForwardJumpList *list)
{
    list->entries = list->inlineEntries;
    list->count = 0;
    list->lastIndex = ZOL_FIXUP_INLINE - 1;
    list->onHeap = 0;
}

// The entries move, so pointers to a ForwardJump in the list are stale after this; refer to jumps
// by index across calls.
void ZolGrowFixupList(ForwardJumpList *list)
{
    int capacity = ZolCheckedAdd(ZolCheckedMul(list->lastIndex, 2), 2);
    ForwardJump *entries = static_cast<ForwardJump *>(Zol_AllocMemory(
        ZolCheckedMul(capacity, static_cast<int>(sizeof(ForwardJump)))));
    std::memcpy(static_cast<void *>(entries), list->entries,
                list->count * sizeof(ForwardJump));
    // The old block is freed after the copy, and only if it came from the heap; the first growth
    // leaves the inline entries.
    if (list->onHeap) {
        Zol_FreeMemory(list->entries);
    }
    list->entries = entries;
    list->lastIndex = capacity;
    list->onHeap = 1;
}

// Falls back to the inline entries, so a second call frees nothing. The count and lastIndex are
// not reset: run ZolSetUpFixupList before using the list again.
void ZolReleaseFixupList(ForwardJumpList *list)
{
    if (list->onHeap) {
        Zol_FreeMemory(list->entries);
        list->entries = list->inlineEntries;
        list->onHeap = 0;
    }
}
