/*
 * eval.cpp --
 *
 *	Evaluation and command dispatch.  Scripts given as text are evaluated
 *	directly: one command at a time is parsed, its words substituted and
 *	the command called.  Values are evaluated through the bytecode
 *	engine, or directly when asked.  Every command call, from either road,
 *	goes through ZolDispatchWords: the command lookup through the cached
 *	command name, the fallback to "::unknown", execution traces, the
 *	command counter and asynchronous handlers.
 *
 *	Also here: the checks made before each evaluation, the lines added to
 *	errorInfo when a command fails, invocation of a command from its words
 *	without parsing, record-and-evaluate for the shell and the expression
 *	conveniences of the public interface.
 *
 *	An interpreter is held (Zol_Retain) while anything here evaluates in
 *	it, so that a command that deletes its own interpreter leaves the
 *	record in place until the outermost evaluation has returned.
 */

#include "core/eval.h"

#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/proc.h"
#include "core/utf.h"
#include "platform/platform.h"

/* Word arrays of up to this many entries live on the stack. */
enum { STATIC_WORDS = 20 };

/* Variable names up to this many bytes are copied into a frame buffer. */
enum { STATIC_NAME = 30 };

/* Commands quoted in errorInfo are cut to this many bytes. */
enum { QUOTED_COMMAND_LIMIT = 150 };

/* The traceback line of ZolInvokeWords is cut to this many bytes. */
enum { INVOKE_TRACEBACK_LIMIT = 100 };

static const char nestingMessage[] =
    "too many nested calls to Zol_Eval (infinite loop?)";
static const char deletedMessage[] =
    "attempt to call eval in deleted interpreter";

/* Sets a message that lives as long as the program as the result. */
static void SetStaticResult(Zol_Interp *interp, const char *message)
{
    Zol_SetResult(interp, const_cast<char *>(message), ZOL_STATIC);
}

/* Gives a word array of `count` entries: the stack array when it is big
 * enough, else an allocated one that FreeWords frees. */
static Zol_Obj **WordArray(Zol_Obj **staticWords, int capacity, int count)
{
    if (count <= capacity) {
        return staticWords;
    }
    return static_cast<Zol_Obj **>(Zol_AllocMemory(
        ZolCheckedMul(count, static_cast<int>(sizeof(Zol_Obj *)))));
}

static void FreeWords(Zol_Obj **words, Zol_Obj **staticWords)
{
    if (words != staticWords) {
        Zol_FreeMemory(words);
    }
}

static void ReleaseWords(Zol_Obj **words, int count)
{
    for (int i = 0; i < count; i++) {
        Zol_DecrRefCount(words[i]);
    }
}

/*
 * ------------------------------------------------------------------------
 * The check before every evaluation.
 * ------------------------------------------------------------------------
 */

int ZolCheckEvalAllowed(Zol_Interp *interp)
{
    Zol_ResetResult(interp);
    if (interp->flags & ZOL_INTERP_DELETED) {
        SetStaticResult(interp, deletedMessage);
        Zol_SetErrorCode(interp, "CORE", "IDELETE", deletedMessage,
                         (char *)NULL);
        return 1;
    }
    if (interp->nestingLevel < interp->nestingLimit && ZolHasStackSpace()) {
        return 0;
    }
    SetStaticResult(interp, nestingMessage);
    return 1;
}

/*
 * ------------------------------------------------------------------------
 * Execution traces.
 *
 * A walk over the traces keeps its next trace in a record of its own, in
 * a list of the walks in progress: a trace procedure may delete any trace,
 * itself or the next one included, and the deletion moves such a walk on.
 * ------------------------------------------------------------------------
 */

namespace {
struct TraceWalk {
    ExecutionTrace *next;
    TraceWalk *outer;
};

/* What Zol_CreateTrace keeps for a string-form trace. */
struct StringTraceRecord {
    Zol_ClientData clientData;
    Zol_CmdTraceProc *proc;
};
}  // namespace

static thread_local TraceWalk *activeWalks = NULL;

/* 1 when some execution trace wants the commands of nesting `level`. */
static bool TraceWantsLevel(Zol_Interp *interp, int level)
{
    for (ExecutionTrace *trace = interp->executionTraces; trace != NULL;
         trace = trace->next) {
        if (trace->level >= level) {
            return true;
        }
    }
    return false;
}

/* Calls, in list order, the traces that want the current nesting level;
 * the first nonzero code stops the walk and is returned. */
static int CallExecutionTraces(Zol_Interp *interp, Command *command,
                               const char *text, int length, int objc,
                               Zol_Obj *const objv[])
{
    int level = interp->nestingLevel;
    if (!TraceWantsLevel(interp, level)) {
        return ZOL_OK;
    }

    /* The text may be part of a longer script (or not end in a NUL at
     * all): the traces get a copy of exactly `length` bytes. */
    Zol_DynString copy;
    Zol_DynStringInit(&copy);
    const char *commandText = text;
    if (length >= 0) {
        Zol_DynStringAppend(&copy, text, length);
        commandText = copy.text;
    }

    TraceWalk walk;
    walk.next = NULL;
    walk.outer = activeWalks;
    activeWalks = &walk;
    int code = ZOL_OK;
    for (ExecutionTrace *trace = interp->executionTraces; trace != NULL;
         trace = walk.next) {
        walk.next = trace->next;
        if (trace->level < level) {
            continue;
        }
        code = trace->proc(trace->clientData, interp, level, commandText,
                           command, objc, objv);
        if (code != ZOL_OK) {
            break;
        }
    }
    activeWalks = walk.outer;
    Zol_DynStringFree(&copy);
    return code;
}

Zol_Trace Zol_CreateObjTrace(Zol_Interp *interp, int level, int flags,
                             Zol_CmdObjTraceProc *proc,
                             Zol_ClientData clientData,
                             Zol_CmdObjTraceDeleteProc *deleteProc)
{
    if (!(flags & ZOL_ALLOW_INLINE_COMPILATION)) {
        /* Compiled code must now pass every command through the dispatch
         * so that the trace sees it: the first such trace makes all
         * bytecode stale. */
        if (interp->inlineBlockingTraces == 0) {
            interp->compileEpoch++;
            interp->flags |= ZOL_DONT_COMPILE_CMDS_INLINE;
        }
        interp->inlineBlockingTraces++;
    }
    ExecutionTrace *trace =
        static_cast<ExecutionTrace *>(Zol_AllocMemory(sizeof(ExecutionTrace)));
    trace->level = level;
    trace->proc = proc;
    trace->clientData = clientData;
    trace->next = interp->executionTraces;
    trace->flags = flags & ZOL_ALLOW_INLINE_COMPILATION;
    trace->deleteProc = deleteProc;
    interp->executionTraces = trace;
    return trace;
}

void Zol_DeleteTrace(Zol_Interp *interp, Zol_Trace trace)
{
    ExecutionTrace **link = &interp->executionTraces;
    while (*link != NULL && *link != trace) {
        link = &(*link)->next;
    }
    if (*link == NULL) {
        /* Not a trace of this interpreter. */
        return;
    }
    *link = trace->next;
    for (TraceWalk *walk = activeWalks; walk != NULL; walk = walk->outer) {
        if (walk->next == trace) {
            walk->next = trace->next;
        }
    }
    if (!(trace->flags & ZOL_ALLOW_INLINE_COMPILATION)) {
        interp->inlineBlockingTraces--;
        if (interp->inlineBlockingTraces == 0) {
            interp->flags &= ~ZOL_DONT_COMPILE_CMDS_INLINE;
            interp->compileEpoch++;
        }
    }
    if (trace->deleteProc != NULL) {
        trace->deleteProc(trace->clientData);
    }
    Zol_FreeMemory(trace);
}

void ZolDeleteExecutionTraces(Zol_Interp *interp)
{
    while (interp->executionTraces != NULL) {
        Zol_DeleteTrace(interp, interp->executionTraces);
    }
}

/* The object-form procedure behind a string-form trace: hands the words
 * over as strings; a string-form trace never stops a command. */
static int StringTraceAdapter(Zol_ClientData clientData, Zol_Interp *interp,
                              int level, const char *command, Zol_Command cmd,
                              int objc, Zol_Obj *const objv[])
{
    StringTraceRecord *record = static_cast<StringTraceRecord *>(clientData);
    const char *staticArgv[STATIC_WORDS];
    const char **argv = staticArgv;
    int count = ZolCheckedAdd(objc, 1);
    if (count > STATIC_WORDS) {
        argv = static_cast<const char **>(Zol_AllocMemory(
            ZolCheckedMul(count, static_cast<int>(sizeof(const char *)))));
    }
    for (int i = 0; i < objc; i++) {
        argv[i] = Zol_GetObjString(objv[i]);
    }
    argv[objc] = NULL;
    record->proc(record->clientData, interp, level, command, cmd->proc,
                 cmd->clientData, objc, argv);
    if (argv != staticArgv) {
        Zol_FreeMemory(argv);
    }
    return ZOL_OK;
}

static void StringTraceFree(Zol_ClientData clientData)
{
    Zol_FreeMemory(clientData);
}

Zol_Trace Zol_CreateTrace(Zol_Interp *interp, int level, Zol_CmdTraceProc *proc,
                          Zol_ClientData clientData)
{
    StringTraceRecord *record = static_cast<StringTraceRecord *>(
        Zol_AllocMemory(sizeof(StringTraceRecord)));
    record->clientData = clientData;
    record->proc = proc;
    return Zol_CreateObjTrace(interp, level, 0, StringTraceAdapter, record,
                              StringTraceFree);
}

/*
 * ------------------------------------------------------------------------
 * Dispatch.
 * ------------------------------------------------------------------------
 */

static void InvalidCommandName(Zol_Interp *interp, Zol_Obj *word)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "invalid command name \"", Zol_GetObjString(word),
                     "\"", (char *)NULL);
}

/* A first word that names no command: the words go to "::unknown", at one
 * more nesting level. */
static int DispatchUnknown(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                           const char *text, int length)
{
    Zol_Obj *staticWords[STATIC_WORDS];
    int count = ZolCheckedAdd(objc, 1);
    Zol_Obj **words = WordArray(staticWords, STATIC_WORDS, count);
    words[0] = Zol_NewStringObj("::unknown", -1);
    Zol_IncrRefCount(words[0]);
    std::memcpy(words + 1, objv, static_cast<size_t>(objc) * sizeof(Zol_Obj *));

    int code;
    if (ZolGetCommandFromObj(interp, words[0]) == NULL) {
        InvalidCommandName(interp, objv[0]);
        code = ZOL_ERROR;
    } else if (ZolCheckEvalAllowed(interp)) {
        code = ZOL_ERROR;
    } else {
        interp->nestingLevel++;
        code = ZolDispatchWords(interp, count, words, text, length, 0);
        interp->nestingLevel--;
    }
    Zol_DecrRefCount(words[0]);
    FreeWords(words, staticWords);
    return code;
}

int ZolDispatchWords(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                     const char *text, int length, int flags)
{
    if (objc == 0) {
        return ZOL_OK;
    }
    Zol_Retain(interp);
    int code;
    Command *command = ZolGetCommandFromObj(interp, objv[0]);
    if (command == NULL) {
        code = DispatchUnknown(interp, objc, objv, text, length);
        Zol_Release(interp);
        return code;
    }

    /* The command may be deleted or renamed while it runs (or by a trace
     * before it runs): the record is held for the call. */
    command->refCount++;
    code = ZOL_OK;
    if (text != NULL && interp->executionTraces != NULL) {
        code = CallExecutionTraces(interp, command, text, length, objc, objv);
    }
    interp->cmdCount++;
    if (code == ZOL_OK) {
        if (command->flags & ZOL_CMD_IS_DELETED) {
            /* A trace deleted the command: there is nothing to call. */
            InvalidCommandName(interp, objv[0]);
            code = ZOL_ERROR;
        } else {
            CallFrame *savedVarFrame = interp->varFrame;
            if (flags & ZOL_EVAL_GLOBAL) {
                interp->varFrame = NULL;
            }
            code = command->objectProc(command->objectData, interp, objc, objv);
            interp->varFrame = savedVarFrame;
        }
    }
    if (Zol_AsyncHandlersReady()) {
        code = Zol_InvokeAsyncHandlers(interp, code);
    }
    /* Callers read the object result: a string result moves into it. */
    if (interp->result[0] != '\0') {
        (void)Zol_GetObjResult(interp);
    }
    ZolReleaseCommand(command);
    Zol_Release(interp);
    return code;
}

/* The text of a command given as words: each word's string as a list
 * element. */
static void BuildCommandText(Zol_DynString *text, int objc,
                             Zol_Obj *const objv[])
{
    for (int i = 0; i < objc; i++) {
        Zol_DynStringAppendElement(text, Zol_GetObjString(objv[i]));
    }
}

int Zol_EvalWords(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                  int flags)
{
    Zol_DynString text;
    Zol_DynStringInit(&text);
    bool built = false;
    if (TraceWantsLevel(interp, interp->nestingLevel)) {
        BuildCommandText(&text, objc, objv);
        built = true;
    }

    Zol_Retain(interp);
    int code;
    if (ZolCheckEvalAllowed(interp)) {
        code = ZOL_ERROR;
    } else {
        interp->nestingLevel++;
        code = ZolDispatchWords(interp, objc, objv, text.text, text.length,
                                flags);
        interp->nestingLevel--;
    }
    if (code == ZOL_ERROR) {
        /* The failed command is quoted whether or not a trace needed its
         * text, so errorInfo does not depend on the traces present. */
        if (!built) {
            BuildCommandText(&text, objc, objv);
        }
        Zol_LogCommandError(interp, text.text, text.text, text.length);
        interp->flags &= ~ZOL_ERR_ALREADY_LOGGED;
    }
    Zol_DynStringFree(&text);
    Zol_Release(interp);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Error lines.
 * ------------------------------------------------------------------------
 */

void Zol_LogCommandError(Zol_Interp *interp, const char *script,
                         const char *command, int length)
{
    if (interp->flags & ZOL_ERR_ALREADY_LOGGED) {
        /* The failed command added its own line. */
        return;
    }
    int line = 1;
    for (const char *p = script; p < command; p++) {
        if (*p == '\n') {
            line++;
        }
    }
    interp->errorLine = line;

    if (length < 0) {
        length = static_cast<int>(std::strlen(command));
    }
    const char *suffix = "";
    if (length > QUOTED_COMMAND_LIMIT) {
        length = QUOTED_COMMAND_LIMIT;
        suffix = "...";
    }
    Zol_DynString lineText;
    Zol_DynStringInit(&lineText);
    Zol_DynStringAppend(&lineText,
                        (interp->flags & ZOL_ERR_IN_PROGRESS)
                            ? "\n    invoked from within\n\""
                            : "\n    while executing\n\"",
                        -1);
    Zol_DynStringAppend(&lineText, command, length);
    Zol_DynStringAppend(&lineText, suffix, -1);
    Zol_DynStringAppend(&lineText, "\"", 1);
    Zol_AddErrorInfoBytes(interp, lineText.text, lineText.length);
    Zol_DynStringFree(&lineText);
    interp->flags &= ~ZOL_ERR_ALREADY_LOGGED;
}

/*
 * ------------------------------------------------------------------------
 * Substitution of one word.
 * ------------------------------------------------------------------------
 */

/*
 * Decodes a backslash token into `dst` (ZOL_UTF_MAX bytes) and returns the
 * bytes written.  The token is bounded by its size, not by a NUL, so the
 * sequence is decoded from a NUL-terminated copy; the runs that may be
 * long (hex digits after \x, blanks after a backslash-newline) are
 * shortened to what decides the character: the last two hex digits, no
 * blanks.
 */
static int DecodeBackslashToken(const Zol_Token *token, char *dst)
{
    const char *p = token->start;
    int size = token->size;
    char copy[8];
    int copied;
    if (size > 4 && p[1] == 'x') {
        copy[0] = '\\';
        copy[1] = 'x';
        copy[2] = p[size - 2];
        copy[3] = p[size - 1];
        copied = 4;
    } else if (size > 2 && p[1] == '\n') {
        copy[0] = '\\';
        copy[1] = '\n';
        copied = 2;
    } else {
        copied = size < static_cast<int>(sizeof(copy)) - 1
                     ? size
                     : static_cast<int>(sizeof(copy)) - 1;
        std::memcpy(copy, p, static_cast<size_t>(copied));
    }
    copy[copied] = '\0';
    return Zol_DecodeBackslashUtf(copy, NULL, dst);
}

/*
 * Reads the variable of a variable token (followed by its components: the
 * name, then the tokens of the element's index if any).  On success
 * `*valuePtr` is the value, with no reference added.
 */
static int ReadVariableToken(Zol_Interp *interp, Zol_Token *token,
                             Zol_Obj **valuePtr)
{
    Zol_Token *nameToken = token + 1;
    Zol_Obj *index = NULL;
    const char *element = NULL;
    if (token->componentCount > 1) {
        int code = Zol_EvalTokensStandard(interp, token + 2,
                                          token->componentCount - 1);
        if (code != ZOL_OK) {
            return code;
        }
        index = Zol_GetObjResult(interp);
        Zol_IncrRefCount(index);
        element = Zol_GetObjString(index);
    }

    /* The name is part of the script: it gets a NUL of its own in a copy. */
    char nameBuffer[STATIC_NAME + 1];
    char *name = nameBuffer;
    if (nameToken->size > STATIC_NAME) {
        name = static_cast<char *>(
            Zol_AllocMemory(ZolCheckedAdd(nameToken->size, 1)));
    }
    std::memcpy(name, nameToken->start, static_cast<size_t>(nameToken->size));
    name[nameToken->size] = '\0';

    Zol_Obj *value = Zol_GetVarValue(interp, name, element, ZOL_LEAVE_ERR_MSG);

    if (name != nameBuffer) {
        Zol_FreeMemory(name);
    }
    if (index != NULL) {
        Zol_DecrRefCount(index);
    }
    if (value == NULL) {
        return ZOL_ERROR;
    }
    *valuePtr = value;
    return ZOL_OK;
}

int Zol_EvalTokensStandard(Zol_Interp *interp, Zol_Token *tokens, int count)
{
    Zol_ResetResult(interp);

    /* The word so far, with one reference held. */
    Zol_Obj *word = NULL;
    char decoded[ZOL_UTF_MAX];
    for (int i = 0; i < count; i++) {
        Zol_Token *token = &tokens[i];
        const char *bytes = NULL;
        int length = 0;
        Zol_Obj *piece = NULL;
        switch (token->type) {
        case ZOL_TOKEN_TEXT:
            bytes = token->start;
            length = token->size;
            break;
        case ZOL_TOKEN_BACKSLASH:
            length = DecodeBackslashToken(token, decoded);
            bytes = decoded;
            break;
        case ZOL_TOKEN_COMMAND: {
            int code =
                Zol_EvalScript(interp, token->start + 1, token->size - 2, 0);
            if (code != ZOL_OK) {
                if (word != NULL) {
                    Zol_DecrRefCount(word);
                }
                return code;
            }
            piece = Zol_GetObjResult(interp);
            break;
        }
        case ZOL_TOKEN_VARIABLE: {
            int code = ReadVariableToken(interp, token, &piece);
            if (code != ZOL_OK) {
                if (word != NULL) {
                    Zol_DecrRefCount(word);
                }
                return code;
            }
            i += token->componentCount;
            break;
        }
        default:
            Zol_FatalError("unexpected token type in Zol_EvalTokensStandard");
            if (word != NULL) {
                Zol_DecrRefCount(word);
            }
            return ZOL_ERROR;
        }

        if (word == NULL) {
            /* The first piece: a value is taken as it is. */
            word = piece != NULL ? piece : Zol_NewStringObj(bytes, length);
            Zol_IncrRefCount(word);
            continue;
        }
        if (piece != NULL) {
            bytes = Zol_GetStringFromObj(piece, &length);
        }
        if (Zol_IsShared(word)) {
            Zol_Obj *copy = Zol_CopyObj(word);
            Zol_IncrRefCount(copy);
            Zol_DecrRefCount(word);
            word = copy;
        }
        Zol_AppendToObj(word, bytes, length);
    }
    if (word == NULL) {
        /* No tokens at all. */
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, word);
    Zol_DecrRefCount(word);
    return ZOL_OK;
}

Zol_Obj *Zol_EvalTokens(Zol_Interp *interp, Zol_Token *tokens, int count)
{
    if (Zol_EvalTokensStandard(interp, tokens, count) != ZOL_OK) {
        return NULL;
    }
    Zol_Obj *value = Zol_GetObjResult(interp);
    Zol_IncrRefCount(value);
    Zol_ResetResult(interp);
    return value;
}

/* The key under which an interpreter keeps the value of its last
 * Zol_ParseVar, so that the text handed out stays valid. */
static const char parseVarKey[] = "zolParseVarValue";

static void ReleaseParseVarValue(Zol_ClientData clientData, Zol_Interp *)
{
    Zol_Obj *value = static_cast<Zol_Obj *>(clientData);
    Zol_DecrRefCount(value);
}

const char *Zol_ParseVar(Zol_Interp *interp, const char *text,
                         const char **endPtr)
{
    Zol_Parse parse;
    if (Zol_ParseVarName(interp, text, -1, &parse, 0) != ZOL_OK) {
        return NULL;
    }
    if (endPtr != NULL) {
        *endPtr = text + parse.tokens[0].size;
    }
    if (parse.tokens[0].type == ZOL_TOKEN_TEXT) {
        /* A "$" that starts no reference. */
        Zol_FreeParse(&parse);
        return "$";
    }
    int code = Zol_EvalTokensStandard(interp, parse.tokens, parse.tokenCount);
    Zol_FreeParse(&parse);
    if (code != ZOL_OK) {
        return NULL;
    }
    Zol_Obj *value = Zol_GetObjResult(interp);
    Zol_IncrRefCount(value);
    Zol_ResetResult(interp);

    /* The value is kept until the next call, which releases it. */
    Zol_Obj *previous =
        static_cast<Zol_Obj *>(Zol_GetAssocData(interp, parseVarKey, NULL));
    Zol_SetAssocData(interp, parseVarKey, ReleaseParseVarValue, value);
    if (previous != NULL) {
        Zol_DecrRefCount(previous);
    }
    return Zol_GetObjString(value);
}

/*
 * ------------------------------------------------------------------------
 * Scripts.
 * ------------------------------------------------------------------------
 */

/*
 * The bytes of a parsed command that name it in errorInfo and for the
 * traces: the command without the terminator (newline, ";" or "]") that
 * ended it, also when that terminator is the last byte of the script.
 */
static int CommandTextLength(const Zol_Parse *parse)
{
    int length = parse->commandSize;
    if (length > 0 && parse->term == parse->commandStart + length - 1) {
        length--;
    }
    return length;
}

int Zol_EvalScript(Zol_Interp *interp, const char *script, int numBytes,
                   int flags)
{
    if (script == NULL) {
        script = "";
        numBytes = 0;
    }
    if (numBytes < 0) {
        numBytes = static_cast<int>(std::strlen(script));
    }
    Zol_ResetResult(interp);
    if (!ZolHasStackSpace()) {
        /* Command substitutions nest without raising the nesting level:
         * they are stopped here before the stack runs out. */
        interp->evalFlags = 0;
        SetStaticResult(interp, nestingMessage);
        return ZOL_ERROR;
    }
    CallFrame *savedVarFrame = interp->varFrame;
    if (flags & ZOL_EVAL_GLOBAL) {
        interp->varFrame = NULL;
    }
    int nested = (interp->evalFlags & ZOL_BRACKET_TERM) != 0;
    interp->evalFlags = 0;
    Zol_Retain(interp);

    Zol_Obj *staticWords[STATIC_WORDS];
    Zol_Obj **words = staticWords;
    int wordCount = 0;
    const char *end = script + numBytes;
    const char *p = script;
    Zol_Parse parse;
    int code = ZOL_OK;

    while (p < end) {
        if (Zol_ParseCommand(interp, p, static_cast<int>(end - p), nested,
                             &parse) != ZOL_OK) {
            code = ZOL_ERROR;
            goto parseError;
        }
        /* A command that ran to the end of the text found no close
         * bracket of its own, even when the text's last byte is the "]"
         * of a substitution inside it. */
        if (nested && parse.term == end) {
            SetStaticResult(interp, "missing close-bracket");
            code = ZOL_ERROR;
            goto commandError;
        }
        if (parse.wordCount > 0) {
            words = WordArray(staticWords, STATIC_WORDS, parse.wordCount);
            Zol_Token *token = parse.tokens;
            while (wordCount < parse.wordCount) {
                code = Zol_EvalTokensStandard(interp, token + 1,
                                              token->componentCount);
                if (code != ZOL_OK) {
                    goto commandError;
                }
                words[wordCount] = Zol_GetObjResult(interp);
                Zol_IncrRefCount(words[wordCount]);
                wordCount++;
                token += token->componentCount + 1;
            }
            if (ZolCheckEvalAllowed(interp)) {
                code = ZOL_ERROR;
                goto commandError;
            }
            interp->nestingLevel++;
            code = ZolDispatchWords(interp, wordCount, words,
                                    parse.commandStart,
                                    CommandTextLength(&parse), 0);
            interp->nestingLevel--;
            if (code != ZOL_OK) {
                goto commandError;
            }
            ReleaseWords(words, wordCount);
            wordCount = 0;
            FreeWords(words, staticWords);
            words = staticWords;
        }
        p = parse.commandStart + parse.commandSize;
        Zol_FreeParse(&parse);
        if (nested && p[-1] == ']') {
            interp->termOffset = static_cast<int>(p - script) - 1;
            goto done;
        }
    }
    interp->termOffset = static_cast<int>(p - script);
    goto done;

parseError:
    /* The message is the parser's; the command is quoted up to the byte
     * before where the error was found (all of it when the error is at the
     * end of the script), and termOffset stays as it was. */
    if (!(interp->flags & ZOL_ERR_ALREADY_LOGGED)) {
        int length = parse.commandSize;
        if (length > 0 && parse.commandStart + length != end) {
            length--;
        }
        Zol_LogCommandError(interp, script, parse.commandStart, length);
    }
    interp->flags &= ~ZOL_ERR_ALREADY_LOGGED;
    goto done;

commandError:
    /* An error is quoted at this level unless the failed command logged
     * it itself; either way the outer levels add their own lines. */
    if (code == ZOL_ERROR) {
        if (!(interp->flags & ZOL_ERR_ALREADY_LOGGED)) {
            Zol_LogCommandError(interp, script, parse.commandStart,
                                CommandTextLength(&parse));
        }
        interp->flags &= ~ZOL_ERR_ALREADY_LOGGED;
    }
    ReleaseWords(words, wordCount);
    p = parse.commandStart + parse.commandSize;
    Zol_FreeParse(&parse);
    if (!nested) {
        interp->termOffset = static_cast<int>(p - script);
        goto done;
    }
    {
        /* The rest of the bracketed text is skipped, so that the caller
         * can go on after its close bracket. */
        const char *firstSkipped = NULL;
        while (p[-1] != ']' && p < end) {
            Zol_Parse skip;
            if (Zol_ParseCommand(NULL, p, static_cast<int>(end - p), 1,
                                 &skip) != ZOL_OK) {
                const char *start =
                    firstSkipped != NULL ? firstSkipped : skip.commandStart;
                interp->termOffset = static_cast<int>(start - script) - 1;
                goto done;
            }
            if (firstSkipped == NULL) {
                firstSkipped = skip.commandStart;
            }
            p = skip.commandStart + skip.commandSize;
            Zol_FreeParse(&skip);
        }
        interp->termOffset = static_cast<int>(p - script) - 1;
    }

done:
    FreeWords(words, staticWords);
    interp->varFrame = savedVarFrame;
    Zol_Release(interp);
    return code;
}

int Zol_Eval(Zol_Interp *interp, const char *script)
{
    Zol_Retain(interp);
    int code = Zol_EvalScript(interp, script, -1, 0);
    Zol_SetResult(interp, Zol_GetObjString(Zol_GetObjResult(interp)),
                  ZOL_VOLATILE);
    Zol_Release(interp);
    return code;
}

int Zol_GlobalEval(Zol_Interp *interp, const char *script)
{
    Zol_Retain(interp);
    CallFrame *savedVarFrame = interp->varFrame;
    interp->varFrame = NULL;
    int code = Zol_Eval(interp, script);
    interp->varFrame = savedVarFrame;
    Zol_Release(interp);
    return code;
}

int Zol_EvalStringsArgList(Zol_Interp *interp, va_list args)
{
    Zol_DynString script;
    Zol_DynStringInit(&script);
    for (;;) {
        const char *text = va_arg(args, const char *);
        if (text == NULL) {
            break;
        }
        Zol_DynStringAppend(&script, text, -1);
    }
    int code = Zol_Eval(interp, script.text);
    Zol_DynStringFree(&script);
    return code;
}

int Zol_EvalStrings(Zol_Interp *interp, ...)
{
    va_list args;
    va_start(args, interp);
    int code = Zol_EvalStringsArgList(interp, args);
    va_end(args);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Values.
 * ------------------------------------------------------------------------
 */

/* The direct road for a value: a pure list (no string form) is one
 * command of its elements, anything else a script. */
static int EvalValueDirect(Zol_Interp *interp, Zol_Obj *value, int flags)
{
    if (value->type == &zolListType && value->bytes == NULL) {
        int count;
        Zol_Obj **elements;
        Zol_ListObjGetElements(NULL, value, &count, &elements);
        /* The command may change the list's representation while it
         * runs: the words are held in an array of their own. */
        Zol_Obj *staticWords[STATIC_WORDS];
        Zol_Obj **words = WordArray(staticWords, STATIC_WORDS, count);
        for (int i = 0; i < count; i++) {
            words[i] = elements[i];
            Zol_IncrRefCount(words[i]);
        }
        int code = Zol_EvalWords(interp, count, words, flags);
        ReleaseWords(words, count);
        FreeWords(words, staticWords);
        return code;
    }
    int length;
    const char *script = Zol_GetStringFromObj(value, &length);
    return Zol_EvalScript(interp, script, length, flags);
}

/* The message of a code that is not allowed out of the top level. */
static void ReportBadCode(Zol_Interp *interp, int code)
{
    Zol_ResetResult(interp);
    if (code == ZOL_BREAK) {
        SetStaticResult(interp, "invoked \"break\" outside of a loop");
    } else if (code == ZOL_CONTINUE) {
        SetStaticResult(interp, "invoked \"continue\" outside of a loop");
    } else {
        char message[64];
        std::snprintf(message, sizeof(message), "command returned bad code: %d",
                      code);
        Zol_SetResult(interp, message, ZOL_VOLATILE);
    }
}

int Zol_EvalObjWithFlags(Zol_Interp *interp, Zol_Obj *value, int flags)
{
    Zol_IncrRefCount(value);
    Zol_Retain(interp);
    int code;
    if (flags & ZOL_EVAL_DIRECT) {
        code = EvalValueDirect(interp, value, flags);
    } else {
        CallFrame *savedVarFrame = interp->varFrame;
        if (flags & ZOL_EVAL_GLOBAL) {
            interp->varFrame = NULL;
        }
        /* The bytecode engine compiles the value when needed and
         * runs it. */
        code = Zol_EvalObj(interp, value, 0);
        if (interp->nestingLevel == 0) {
            if (code == ZOL_RETURN) {
                code = ZolApplyReturnCode(interp);
            }
            if (static_cast<unsigned int>(code) > ZOL_ERROR &&
                !(interp->evalFlags & ZOL_ALLOW_EXCEPTIONS)) {
                ReportBadCode(interp, code);
                code = ZOL_ERROR;
            }
        }
        interp->evalFlags = 0;
        interp->varFrame = savedVarFrame;
    }
    Zol_DecrRefCount(value);
    Zol_Release(interp);
    return code;
}

int Zol_EvalObjCurrentLevel(Zol_Interp *interp, Zol_Obj *value)
{
    return Zol_EvalObjWithFlags(interp, value, 0);
}

int Zol_GlobalEvalObj(Zol_Interp *interp, Zol_Obj *value)
{
    return Zol_EvalObjWithFlags(interp, value, ZOL_EVAL_GLOBAL);
}

/*
 * ------------------------------------------------------------------------
 * Record and evaluate.
 * ------------------------------------------------------------------------
 */

int Zol_RecordAndEvalObj(Zol_Interp *interp, Zol_Obj *command, int flags)
{
    /* The history list below takes and drops a reference to the command:
     * it is held so that a new command survives it. */
    Zol_IncrRefCount(command);
    Zol_Retain(interp);
    Zol_Obj *words[3];
    words[0] = Zol_NewStringObj("history", -1);
    words[1] = Zol_NewStringObj("add", -1);
    words[2] = command;
    Zol_Obj *list = Zol_NewListObj(3, words);
    Zol_IncrRefCount(list);
    if (Zol_EvalObjWithFlags(interp, list, ZOL_EVAL_GLOBAL) != ZOL_OK) {
        /* Without a history command nothing is recorded, and that is not
         * an error of the command. */
        Zol_ResetResult(interp);
    }
    Zol_DecrRefCount(list);

    int code = ZOL_OK;
    if (!(flags & ZOL_NO_EVAL)) {
        code = Zol_EvalObjWithFlags(interp, command, flags & ZOL_EVAL_GLOBAL);
    }
    Zol_DecrRefCount(command);
    Zol_Release(interp);
    return code;
}

int Zol_RecordAndEval(Zol_Interp *interp, const char *command, int flags)
{
    if (command[0] == '\0') {
        Zol_ResetResult(interp);
        return ZOL_OK;
    }
    Zol_Obj *value = Zol_NewStringObj(command, -1);
    Zol_IncrRefCount(value);
    Zol_Retain(interp);
    int code = Zol_RecordAndEvalObj(interp, value, flags);
    Zol_SetResult(interp, Zol_GetObjString(Zol_GetObjResult(interp)),
                  ZOL_VOLATILE);
    Zol_Release(interp);
    Zol_DecrRefCount(value);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Invocation from words, without parsing.
 * ------------------------------------------------------------------------
 */

int ZolInvokeWords(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                   int flags)
{
    if (interp == NULL) {
        return ZOL_ERROR;
    }
    if (objc < 1 || objv == NULL) {
        SetStaticResult(interp, "illegal argument vector");
        return ZOL_ERROR;
    }
    const char *name = Zol_GetObjString(objv[0]);
    Command *command = NULL;
    Zol_Obj *staticWords[STATIC_WORDS];
    Zol_Obj **words = const_cast<Zol_Obj **>(objv);
    int count = objc;
    if (flags & ZOL_INVOKE_HIDDEN) {
        Zol_HashEntry *entry =
            interp->hiddenCommands != NULL
                ? Zol_FindHashEntry(interp->hiddenCommands, name)
                : NULL;
        if (entry == NULL) {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "invalid hidden command name \"", name,
                             "\"", (char *)NULL);
            return ZOL_ERROR;
        }
        command = static_cast<Command *>(Zol_GetHashValue(entry));
    } else {
        command = ZolFindCommand(interp, name, NULL, ZOL_GLOBAL_ONLY);
        if (command == NULL && !(flags & ZOL_INVOKE_NO_UNKNOWN)) {
            command = ZolFindCommand(interp, "unknown", NULL, ZOL_GLOBAL_ONLY);
            if (command != NULL) {
                count = ZolCheckedAdd(objc, 1);
                words = WordArray(staticWords, STATIC_WORDS, count);
                words[0] = Zol_NewStringObj("unknown", -1);
                Zol_IncrRefCount(words[0]);
                std::memcpy(words + 1, objv,
                            static_cast<size_t>(objc) * sizeof(Zol_Obj *));
            }
        }
        if (command == NULL) {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "invalid command name \"", name, "\"",
                             (char *)NULL);
            return ZOL_ERROR;
        }
    }

    Zol_Retain(interp);
    command->refCount++;
    Zol_ResetResult(interp);
    interp->cmdCount++;
    int code = command->objectProc(command->objectData, interp, count, words);
    if (code == ZOL_ERROR) {
        if (!(flags & ZOL_INVOKE_NO_TRACEBACK) &&
            !(interp->flags & ZOL_ERR_ALREADY_LOGGED)) {
            Zol_DynString line;
            Zol_DynStringInit(&line);
            Zol_DynStringAppend(&line,
                                (interp->flags & ZOL_ERR_IN_PROGRESS)
                                    ? "\n    invoked from within\n\""
                                    : "\n    while invoking\n\"",
                                -1);
            for (int i = 0; i < objc; i++) {
                int length;
                const char *text = Zol_GetStringFromObj(objv[i], &length);
                Zol_DynStringAppend(&line, text, length);
                if (i < objc - 1) {
                    Zol_DynStringAppend(&line, " ", 1);
                }
            }
            if (line.length > INVOKE_TRACEBACK_LIMIT) {
                Zol_DynStringSetLength(&line, INVOKE_TRACEBACK_LIMIT);
                Zol_DynStringAppend(&line, "...", 3);
            }
            Zol_DynStringAppend(&line, "\"", 1);
            Zol_AddErrorInfoBytes(interp, line.text, line.length);
            Zol_DynStringFree(&line);
        }
        interp->flags &= ~ZOL_ERR_ALREADY_LOGGED;
    }
    if (words != objv) {
        Zol_DecrRefCount(words[0]);
        FreeWords(words, staticWords);
    }
    ZolReleaseCommand(command);
    Zol_Release(interp);
    return code;
}

int ZolGlobalInvokeWords(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                         int flags)
{
    Zol_Retain(interp);
    CallFrame *savedVarFrame = interp->varFrame;
    interp->varFrame = NULL;
    int code = ZolInvokeWords(interp, objc, objv, flags);
    interp->varFrame = savedVarFrame;
    Zol_Release(interp);
    return code;
}

int ZolInvokeStrings(Zol_Interp *interp, int argc, const char *const argv[],
                     int flags)
{
    if (argc < 1 || argv == NULL) {
        return ZolInvokeWords(interp, 0, NULL, flags);
    }
    Zol_Obj *staticWords[STATIC_WORDS];
    int count = argc;
    Zol_Obj **words = WordArray(staticWords, STATIC_WORDS, count);
    for (int i = 0; i < count; i++) {
        words[i] = Zol_NewStringObj(argv[i], -1);
        Zol_IncrRefCount(words[i]);
    }
    Zol_Retain(interp);
    int code = ZolInvokeWords(interp, argc, words, flags);
    Zol_SetResult(interp, Zol_GetObjString(Zol_GetObjResult(interp)),
                  ZOL_VOLATILE);
    Zol_Release(interp);
    ReleaseWords(words, count);
    FreeWords(words, staticWords);
    return code;
}

int ZolGlobalInvokeStrings(Zol_Interp *interp, int argc,
                           const char *const argv[], int flags)
{
    Zol_Retain(interp);
    CallFrame *savedVarFrame = interp->varFrame;
    interp->varFrame = NULL;
    int code = ZolInvokeStrings(interp, argc, argv, flags);
    interp->varFrame = savedVarFrame;
    Zol_Release(interp);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Expression conveniences.
 * ------------------------------------------------------------------------
 */

ZolExprObjProc *zolExprObjProc = Zol_ExprObj;

static int EvalExpression(Zol_Interp *interp, Zol_Obj *value,
                          Zol_Obj **resultPtr)
{
    if (zolExprObjProc == NULL) {
        SetStaticResult(interp, "expressions cannot be evaluated: no "
                                "expression engine");
        return ZOL_ERROR;
    }
    return zolExprObjProc(interp, value, resultPtr);
}

/* The ways an expression's value reads as a number. */
static bool IsIntegerResult(Zol_Obj *value)
{
    return value->type == &zolIntType || value->type == &zolWideIntType;
}

static Zol_WideInt IntegerOf(Zol_Obj *value)
{
    return value->type == &zolIntType ? value->internal.longValue
                                      : value->internal.wideValue;
}

static void IntegerTooLarge(Zol_Interp *interp)
{
    Zol_ResetResult(interp);
    SetStaticResult(interp, ZOL_INTEGER_TOO_LARGE);
    Zol_SetErrorCode(interp, "ARITH", "IOVERFLOW", ZOL_INTEGER_TOO_LARGE,
                     (char *)NULL);
}

/* Stores an integer that must fit 32 bits. */
static int StoreLong(Zol_Interp *interp, Zol_WideInt value, int32_t *ptr)
{
    if (value < INT32_MIN || value > INT32_MAX) {
        IntegerTooLarge(interp);
        return ZOL_ERROR;
    }
    *ptr = static_cast<int32_t>(value);
    return ZOL_OK;
}

/* Stores a double truncated toward zero.  One outside the 32-bit range,
 * or not a number, has no such integer: it is the overflow error. */
static int StoreTruncatedDouble(Zol_Interp *interp, double value, int32_t *ptr)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        IntegerTooLarge(interp);
        return ZOL_ERROR;
    }
    *ptr = static_cast<int32_t>(value);
    return ZOL_OK;
}

/* Copies the object result's text into the string result, for callers of
 * the text forms. */
static void ResultToString(Zol_Interp *interp)
{
    Zol_SetResult(interp, Zol_GetObjString(Zol_GetObjResult(interp)),
                  ZOL_VOLATILE);
}

/* Evaluates a text as an expression: `*resultPtr` gets its value. */
static int EvalExpressionText(Zol_Interp *interp, const char *text,
                              Zol_Obj **resultPtr)
{
    Zol_Obj *expression = Zol_NewStringObj(text, -1);
    Zol_IncrRefCount(expression);
    int code = EvalExpression(interp, expression, resultPtr);
    Zol_DecrRefCount(expression);
    if (code != ZOL_OK) {
        ResultToString(interp);
    }
    return code;
}

static const char notNumericMessage[] = "expression didn't have numeric value";

int Zol_ExprLong(Zol_Interp *interp, const char *text, int32_t *ptr)
{
    if (text[0] == '\0') {
        *ptr = 0;
        return ZOL_OK;
    }
    Zol_Obj *result;
    int code = EvalExpressionText(interp, text, &result);
    if (code != ZOL_OK) {
        return code;
    }
    if (IsIntegerResult(result)) {
        code = StoreLong(interp, IntegerOf(result), ptr);
    } else if (result->type == &zolDoubleType) {
        code = StoreTruncatedDouble(interp, result->internal.doubleValue, ptr);
    } else {
        SetStaticResult(interp, notNumericMessage);
        code = ZOL_ERROR;
    }
    Zol_DecrRefCount(result);
    return code;
}

int Zol_ExprDouble(Zol_Interp *interp, const char *text, double *ptr)
{
    if (text[0] == '\0') {
        *ptr = 0.0;
        return ZOL_OK;
    }
    Zol_Obj *result;
    int code = EvalExpressionText(interp, text, &result);
    if (code != ZOL_OK) {
        return code;
    }
    if (IsIntegerResult(result)) {
        *ptr = static_cast<double>(IntegerOf(result));
    } else if (result->type == &zolDoubleType) {
        *ptr = result->internal.doubleValue;
    } else {
        SetStaticResult(interp, notNumericMessage);
        code = ZOL_ERROR;
    }
    Zol_DecrRefCount(result);
    return code;
}

int Zol_ExprBoolean(Zol_Interp *interp, const char *text, int *ptr)
{
    if (text[0] == '\0') {
        *ptr = 0;
        return ZOL_OK;
    }
    Zol_Obj *result;
    int code = EvalExpressionText(interp, text, &result);
    if (code != ZOL_OK) {
        return code;
    }
    if (IsIntegerResult(result)) {
        *ptr = IntegerOf(result) != 0;
    } else if (result->type == &zolDoubleType) {
        *ptr = result->internal.doubleValue != 0.0;
    } else {
        code = Zol_GetBooleanFromObj(interp, result, ptr);
        if (code != ZOL_OK) {
            ResultToString(interp);
        }
    }
    Zol_DecrRefCount(result);
    return code;
}

int Zol_ExprLongObj(Zol_Interp *interp, Zol_Obj *value, int32_t *ptr)
{
    Zol_Obj *result;
    int code = EvalExpression(interp, value, &result);
    if (code != ZOL_OK) {
        return code;
    }
    if (IsIntegerResult(result)) {
        code = StoreLong(interp, IntegerOf(result), ptr);
    } else if (result->type == &zolDoubleType) {
        code = StoreTruncatedDouble(interp, result->internal.doubleValue, ptr);
    } else {
        code = Zol_GetLongFromObj(interp, result, ptr);
    }
    Zol_DecrRefCount(result);
    return code;
}

int Zol_ExprDoubleObj(Zol_Interp *interp, Zol_Obj *value, double *ptr)
{
    Zol_Obj *result;
    int code = EvalExpression(interp, value, &result);
    if (code != ZOL_OK) {
        return code;
    }
    if (IsIntegerResult(result)) {
        *ptr = static_cast<double>(IntegerOf(result));
    } else if (result->type == &zolDoubleType) {
        *ptr = result->internal.doubleValue;
    } else {
        code = Zol_GetDoubleFromObj(interp, result, ptr);
    }
    Zol_DecrRefCount(result);
    return code;
}

int Zol_ExprBooleanObj(Zol_Interp *interp, Zol_Obj *value, int *ptr)
{
    Zol_Obj *result;
    int code = EvalExpression(interp, value, &result);
    if (code != ZOL_OK) {
        return code;
    }
    if (IsIntegerResult(result)) {
        *ptr = IntegerOf(result) != 0;
    } else if (result->type == &zolDoubleType) {
        *ptr = result->internal.doubleValue != 0.0;
    } else {
        code = Zol_GetBooleanFromObj(interp, result, ptr);
    }
    Zol_DecrRefCount(result);
    return code;
}

int Zol_ExprString(Zol_Interp *interp, const char *text)
{
    if (text[0] == '\0') {
        SetStaticResult(interp, "0");
        return ZOL_OK;
    }
    Zol_Obj *result;
    int code = EvalExpressionText(interp, text, &result);
    if (code != ZOL_OK) {
        return code;
    }
    char buffer[ZOL_DOUBLE_SPACE > ZOL_INTEGER_SPACE ? ZOL_DOUBLE_SPACE
                                                      : ZOL_INTEGER_SPACE];
    if (result->type == &zolIntType) {
        ZolIntToDecimal(buffer, result->internal.longValue);
        Zol_SetResult(interp, buffer, ZOL_VOLATILE);
    } else if (result->type == &zolDoubleType) {
        Zol_FormatDouble(interp, result->internal.doubleValue, buffer);
        Zol_SetResult(interp, buffer, ZOL_VOLATILE);
    } else {
        Zol_SetResult(interp, Zol_GetObjString(result), ZOL_VOLATILE);
    }
    Zol_DecrRefCount(result);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Limits, exceptions and the version.
 * ------------------------------------------------------------------------
 */

int Zol_SetNestingLimit(Zol_Interp *interp, int depth)
{
    int old = interp->nestingLimit;
    if (depth > 0) {
        interp->nestingLimit = depth;
    }
    return old;
}

void Zol_AllowExceptions(Zol_Interp *interp)
{
    interp->evalFlags |= ZOL_ALLOW_EXCEPTIONS;
}

void Zol_GetVersion(int *majorPtr, int *minorPtr, int *patchLevelPtr,
                    int *typePtr)
{
    if (majorPtr != NULL) {
        *majorPtr = 8;
    }
    if (minorPtr != NULL) {
        *minorPtr = 4;
    }
    if (patchLevelPtr != NULL) {
        *patchLevelPtr = 4;
    }
    if (typePtr != NULL) {
        *typePtr = 0; /* alpha */
    }
}
