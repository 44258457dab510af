/*
 * chancmds.cpp --
 *
 *	The script commands over channels: puts, flush, gets, read, seek,
 *	tell, close, fconfigure, eof, fblocked, open and exec.  Channels are
 *	named as the interpreter knows them; every command that reads or
 *	writes checks the channel's mode first, and an input or output
 *	failure is reported with the channel's name and the POSIX message of
 *	the error (which also sets errorCode).
 */

#include "io/chancmds.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "core/memory.h"
#include "io/channel.h"
#include "io/openmode.h"
#include "io/pipeline.h"
#include "platform/filechan.h"

/*
 * ------------------------------------------------------------------------
 * Shared helpers.
 * ------------------------------------------------------------------------
 */

static int WrongArgs(Zol_Interp *interp, Zol_Obj *const objv[],
                     const char *usage)
{
    Zol_WrongArgsError(interp, 1, objv, usage);
    // The fixed return value lets a command end with a single return of this call when its word
    // count is wrong, before any channel has been looked up.
    return ZOL_ERROR;
}

/* The channel the interpreter knows by `name`, checked for the direction
 * `needMode` (ZOL_READABLE, ZOL_WRITABLE or 0); NULL with the message in
 * the result when there is none or it was not opened that way. */
static Zol_Channel ChannelFor(Zol_Interp *interp, const char *name,
                              int needMode)
{
    int mode;
    Zol_Channel chan = Zol_FindChannel(interp, name, &mode);
    if (chan == NULL) {
        return NULL;
    }
    // Every bit asked for must be present in the channel's mode. A channel opened for writing only
    // gives 0 when ZOL_READABLE is asked for, which differs from needMode, so it is refused. With
    // needMode 0 the test can't fail, so seek, tell, close, fconfigure and eof take a channel of
    // either direction.
    if ((needMode & mode) != needMode) {
        Zol_AppendResult(interp, "channel \"", name, "\" wasn't opened for ",
                         needMode == ZOL_READABLE ? "reading" : "writing",
                         static_cast<char *>(NULL));
        return NULL;
    }
    return chan;
}

/* Replaces the result with `prefix`, the channel's name, "\": " and the
 * POSIX message of errno (errorCode is set from errno too). */
static int IoError(Zol_Interp *interp, const char *prefix, const char *name)
{
    // errno must still hold the failure's value on entry, since the message and errorCode come
    // from it. The old result is cleared first because Zol_AppendResult adds to what is there. The
    // prefix has to end with an opening quote: the closing one is supplied here after the name.
    Zol_ResetResult(interp);
    const char *message = Zol_SetPosixErrorCode(interp);
    Zol_AppendResult(interp, prefix, name, "\": ", message,
                     static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * Output.
 * ------------------------------------------------------------------------
 */

int Zol_PutsObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    // The number of words decides which word is the flag, the channel and the string. The defaults
    // fit the shortest form: a lone string goes to stdout, followed by a newline.
    const char *channelName = "stdout";
    Zol_Obj *string;
    int newline = 1;

    switch (objc) {
    case 2:
        string = objv[1];
        break;
    case 3:
        // With three words the first is either the flag or a channel. "puts -nonewline hi" writes
        // to stdout without a newline, while "puts file5 hi" writes to file5 with one.
        if (std::strcmp(Zol_GetObjString(objv[1]), "-nonewline") == 0) {
            newline = 0;
        } else {
            channelName = Zol_GetObjString(objv[1]);
        }
        string = objv[2];
        break;
    case 4:
        if (std::strcmp(Zol_GetObjString(objv[1]), "-nonewline") == 0) {
            channelName = Zol_GetObjString(objv[2]);
            string = objv[3];
        } else {
            /* The older form: the flag after the string, as any prefix of
             * "nonewline" (the empty word included). */
            int length;
            const char *word = Zol_GetStringFromObj(objv[3], &length);
            // "nonewline" has 9 characters. The word "nonew" compares 5 of them and passes. A
            // 10-character word such as "nonewlines" is compared over all 10 and differs at the
            // last, where the literal has its terminating null. Longer words are refused without a
            // comparison.
            size_t compared = static_cast<size_t>(length < 10 ? length : 10);
            if (length > 10 || std::strncmp(word, "nonewline", compared) != 0) {
                Zol_AppendResult(interp, "bad argument \"", word,
                                 "\": should be \"nonewline\"",
                                 static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            channelName = Zol_GetObjString(objv[1]);
            string = objv[2];
        }
        // Both four-word forms carry the flag, so the newline is dropped whichever branch was
        // taken.
        newline = 0;
        break;
    default:
        return WrongArgs(interp, objv, "?-nonewline? ?channelId? string");
    }

    Zol_Channel chan = ChannelFor(interp, channelName, ZOL_WRITABLE);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    // The newline is a second write, tried only when the string's own write succeeded. An error
    // reported here therefore doesn't mean that nothing was written: the string may have gone
    // through before the newline failed.
    if (Zol_WriteFromObj(chan, string) < 0 ||
        (newline && Zol_WriteUtf(chan, "\n", 1) < 0)) {
        return IoError(interp, "error writing \"", channelName);
    }
    return ZOL_OK;
}

int Zol_FlushObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc != 2) {
        return WrongArgs(interp, objv, "channelId");
    }
    const char *channelName = Zol_GetObjString(objv[1]);
    // A channel opened for reading only is refused here, before any flush is tried.
    Zol_Channel chan = ChannelFor(interp, channelName, ZOL_WRITABLE);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    if (Zol_FlushOutput(chan) != 0) {
        return IoError(interp, "error flushing \"", channelName);
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Input.
 * ------------------------------------------------------------------------
 */

int Zol_GetsObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc != 2 && objc != 3) {
        return WrongArgs(interp, objv, "channelId ?varName?");
    }
    const char *channelName = Zol_GetObjString(objv[1]);
    Zol_Channel chan = ChannelFor(interp, channelName, ZOL_READABLE);
    if (chan == NULL) {
        return ZOL_ERROR;
    }

    /* The access check is made here first, so that a failed line read
     * counts as end of file or "no whole line yet" only when the channel
     * could be read at all: a refusal (a background copy owning the
     * channel, a write error kept from a background flush) is reported,
     * whatever end-of-file or blocked state the channel was left in. */
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE) != 0) {
        // Rearming the channel may change errno, so the code of the refusal is kept across it for
        // IoError. The blocked flag is cleared because the read was refused, not short of input.
        // The rearming goes to the top layer, as the state is shared by the whole stack.
        int code = errno;
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
        ZolRearmChannelEvents(state->topLayer);
        errno = code;
        return IoError(interp, "error reading \"", channelName);
    }

    Zol_Obj *line = Zol_NewObj();
    // This reference keeps the line alive whether the variable or the result takes it, or neither
    // does. Both exits below give it back.
    Zol_IncrRefCount(line);
    int count = Zol_ReadLineIntoObj(chan, line);
    if (count < 0) {
        // A negative count has three causes: end of file, no whole line yet on a nonblocking
        // channel, or a real failure. Only the last is an error for the script. The first two go
        // on as a normal return.
        if (!Zol_ChannelAtEof(chan) && !Zol_ChannelBlocked(chan)) {
            Zol_DecrRefCount(line);
            return IoError(interp, "error reading \"", channelName);
        }
        // The count is brought to exactly -1 and the line emptied, so the script sees one fixed
        // value and no partial text.
        count = -1;
        Zol_SetObjLength(line, 0);
    }

    int code = ZOL_OK;
    // With a variable the result is the line's count, so an empty line (0) can be told from end of
    // file or a blocked channel (-1). Without one the line itself is the result, and those cases
    // all look like an empty string; the script then has to ask eof or fblocked.
    if (objc == 3) {
        if (Zol_SetVarByObjNames(interp, objv[2], NULL, line,
                                 ZOL_LEAVE_ERR_MSG) == NULL) {
            code = ZOL_ERROR;
        } else {
            Zol_ResetResult(interp);
            Zol_SetObjResult(interp, Zol_NewIntObj(count));
        }
    } else {
        Zol_SetObjResult(interp, line);
    }
    Zol_DecrRefCount(line);
    return code;
}

int Zol_ReadObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    int dropNewline = 0;
    int i = 1;
    // The count is tested before objv[1] is looked at, since a bare "read" has no such word.
    if (objc == 2 || objc == 3) {
        if (std::strcmp(Zol_GetObjString(objv[1]), "-nonewline") == 0) {
            dropNewline = 1;
            i++;
        }
    }
    // The second test catches "read -nonewline" with no channel: objc is 2 and i has moved to 2,
    // so no word is left to name one.
    if ((objc != 2 && objc != 3) || i == objc) {
        Zol_WrongArgsError(interp, 1, objv, "channelId ?numChars?");
        Zol_AppendResult(interp, " or \"", Zol_GetObjString(objv[0]),
                         " ?-nonewline? channelId\"",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }

    const char *channelName = Zol_GetObjString(objv[i]);
    Zol_Channel chan = ChannelFor(interp, channelName, ZOL_READABLE);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    i++;

    // The value stays -1 when no count is given, which asks for everything up to the end of input.
    // The word's first character selects how it is taken: a digit leads to a number conversion, so
    // "-5" is reported as a bad argument rather than as a negative count. Unlike in puts,
    // "nonewline" must be spelled out in full.
    int wanted = -1;
    if (i < objc) {
        const char *word = Zol_GetObjString(objv[i]);
        if (word[0] >= '0' && word[0] <= '9') {
            if (Zol_GetIntFromObj(interp, objv[i], &wanted) != ZOL_OK) {
                return ZOL_ERROR;
            }
        } else if (std::strcmp(word, "nonewline") == 0) {
            dropNewline = 1;
        } else {
            Zol_AppendResult(interp, "bad argument \"", word,
                             "\": should be \"nonewline\"",
                             static_cast<char *>(NULL));
            return ZOL_ERROR;
        }
    }

    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    // On failure the value is released, so whatever had been read before the error is not returned
    // to the script.
    if (Zol_ReadIntoObj(chan, value, wanted, 0) < 0) {
        Zol_DecrRefCount(value);
        return IoError(interp, "error reading \"", channelName);
    }
    // At most one newline is removed: "a\n\n" has length 3 and becomes "a\n". The length is tested
    // first, because an empty value would otherwise be indexed at -1.
    if (dropNewline) {
        if (chan->shared->textEncoding == NULL) {
            /* A binary channel's bytes stay a byte array. */
            int length;
            unsigned char *bytes = Zol_GetByteArrayFromObj(value, &length);
            if (length > 0 && bytes[length - 1] == '\n') {
                Zol_SetByteArrayLength(value, length - 1);
            }
        } else {
            int length;
            const char *text = Zol_GetStringFromObj(value, &length);
            if (length > 0 && text[length - 1] == '\n') {
                Zol_SetObjLength(value, length - 1);
            }
        }
    }
    Zol_SetObjResult(interp, value);
    Zol_DecrRefCount(value);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Position.
 * ------------------------------------------------------------------------
 */

int Zol_SeekObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    // The two tables run in parallel: the index found in origins selects the entry of modes, so
    // "current" at index 1 gives ZOL_SEEK_CURRENT. A new origin needs an entry at the same place
    // in both, ahead of the NULL that ends the names.
    static const char *const origins[] = {"start", "current", "end", NULL};
    static const int modes[] = {ZOL_SEEK_START, ZOL_SEEK_CURRENT,
                                ZOL_SEEK_END};

    if (objc != 3 && objc != 4) {
        return WrongArgs(interp, objv, "channelId offset ?origin?");
    }
    const char *channelName = Zol_GetObjString(objv[1]);
    Zol_Channel chan = ChannelFor(interp, channelName, 0);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    Zol_WideInt offset;
    if (Zol_GetWideIntFromObj(interp, objv[2], &offset) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // An offset without an origin counts from the start of the channel.
    int mode = ZOL_SEEK_START;
    if (objc == 4) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[3], origins, "origin", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        mode = modes[index];
    }
    if (Zol_SeekChannel(chan, offset, mode) == -1) {
        return IoError(interp, "error during seek on \"", channelName);
    }
    Zol_ResetResult(interp);
    return ZOL_OK;
}

int Zol_TellObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc != 2) {
        return WrongArgs(interp, objv, "channelId");
    }
    Zol_Channel chan = ChannelFor(interp, Zol_GetObjString(objv[1]), 0);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    // There is no error branch here: whatever number Zol_TellChannel returns becomes the result.
    Zol_SetObjResult(interp, Zol_NewWideIntObj(Zol_TellChannel(chan)));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Closing, options and state.
 * ------------------------------------------------------------------------
 */

int Zol_CloseObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc != 2) {
        return WrongArgs(interp, objv, "channelId");
    }
    Zol_Channel chan = ChannelFor(interp, Zol_GetObjString(objv[1]), 0);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    // The channel may be gone after this call, whether it succeeds or fails, so chan is not used
    // below. The failure path works from the interpreter's result alone.
    if (Zol_ForgetChannel(interp, chan) == 0) {
        return ZOL_OK;
    }
    /* The driver's close may have left text (a command's error output);
     * one final newline of it goes. */
    int length;
    const char *text = Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
    if (length > 0 && text[length - 1] == '\n') {
        Zol_SetObjResult(interp, Zol_NewStringObj(text, length - 1));
    }
    return ZOL_ERROR;
}

int Zol_FconfigureObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                         Zol_Obj *const objv[])
{
    // Two words ask for the options, three for the value of one, and more must form name and value
    // pairs after the channel. Six words leave 4 and pass; five leave 3, so a name lacks its value
    // and the usage is reported.
    if (objc < 2 || (objc > 3 && (objc - 2) % 2 != 0)) {
        return WrongArgs(interp, objv,
                         "channelId ?optionName? ?value? ?optionName "
                         "value?...");
    }
    Zol_Channel chan = ChannelFor(interp, Zol_GetObjString(objv[1]), 0);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    if (objc <= 3) {
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        // NULL stands for a call that names no option.
        const char *option = objc == 3 ? Zol_GetObjString(objv[2]) : NULL;
        if (Zol_ReadChannelOption(interp, chan, option, &ds) != ZOL_OK) {
            Zol_DynStringFree(&ds);
            return ZOL_ERROR;
        }
        Zol_DynStringToResult(interp, &ds);
        return ZOL_OK;
    }
    // The pairs are applied from left to right and the first failure ends the command. Options set
    // by earlier pairs stay set, so a failed call can leave the channel partly reconfigured.
    for (int i = 2; i < objc; i += 2) {
        if (Zol_ConfigureChannel(interp, chan, Zol_GetObjString(objv[i]),
                                 Zol_GetObjString(objv[i + 1])) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    Zol_ResetResult(interp);
    return ZOL_OK;
}

int Zol_EofObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                  Zol_Obj *const objv[])
{
    if (objc != 2) {
        return WrongArgs(interp, objv, "channelId");
    }
    // No direction is required, so eof can be asked of a channel opened for writing only. fblocked
    // below insists on a readable one.
    Zol_Channel chan = ChannelFor(interp, Zol_GetObjString(objv[1]), 0);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, Zol_NewBooleanObj(Zol_ChannelAtEof(chan)));
    return ZOL_OK;
}

int Zol_FblockedObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[])
{
    if (objc != 2) {
        return WrongArgs(interp, objv, "channelId");
    }
    Zol_Channel chan =
        ChannelFor(interp, Zol_GetObjString(objv[1]), ZOL_READABLE);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, Zol_NewBooleanObj(Zol_ChannelBlocked(chan)));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Opening, and commands run as processes.
 * ------------------------------------------------------------------------
 */

int Zol_OpenCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                Zol_Obj *const objv[])
{
    if (objc < 2 || objc > 4) {
        return WrongArgs(interp, objv, "fileName ?access? ?permissions?");
    }
    const char *access = objc > 2 ? Zol_GetObjString(objv[2]) : "r";
    // The default is octal: read and write for owner, group and others. A given value is converted
    // before the name is examined, so a malformed number fails the command for a pipeline as well.
    int permissions = 0666;
    if (objc == 4 &&
        Zol_GetIntFromObj(interp, objv[3], &permissions) != ZOL_OK) {
        return ZOL_ERROR;
    }

    const char *name = Zol_GetObjString(objv[1]);
    Zol_Channel chan;
    if (name[0] == '|') {
        int count;
        const char **words;
        // Skipping the bar leaves the command as a list: "|sort -r" gives the words "sort" and
        // "-r". From here on the word array belongs to this function and has to be freed on every
        // way out.
        if (Zol_SplitList(interp, name + 1, &count, &words) != ZOL_OK) {
            return ZOL_ERROR;
        }
        int seekToEnd = 0;
        int flags = ZolParseOpenMode(interp, access, &seekToEnd);
        if (flags == -1) {
            Zol_FreeMemory(words);
            return ZOL_ERROR;
        }
        int pipeFlags;
        // The access mode is the script's view, the pipe flags are the commands' view. Reading
        // from the pipeline (O_RDONLY) therefore takes the commands' standard output, and writing
        // feeds their standard input. Mode bits outside O_ACCMODE don't affect the choice.
        switch (flags & O_ACCMODE) {
        case O_RDONLY:
            pipeFlags = ZOL_PIPE_STDOUT | ZOL_PIPE_STDERR | ZOL_PIPE_ENFORCE_MODE;
            break;
        case O_WRONLY:
            pipeFlags = ZOL_PIPE_STDIN | ZOL_PIPE_STDERR | ZOL_PIPE_ENFORCE_MODE;
            break;
        case O_RDWR:
            pipeFlags = ZOL_PIPE_STDIN | ZOL_PIPE_STDOUT | ZOL_PIPE_STDERR |
                        ZOL_PIPE_ENFORCE_MODE;
            break;
        default:
            ZolPanic("Zol_OpenCmd: invalid mode value");
        }
        chan = ZolOpenCommandChannel(interp, count, words, pipeFlags);
        // The words are freed before the channel is tested, so success and failure both release
        // them.
        Zol_FreeMemory(words);
        if (chan == NULL) {
            return ZOL_ERROR;
        }
        // Registering makes the name known to the interpreter. Without it the name returned here
        // couldn't be found by the other commands.
        Zol_RegisterChannel(interp, chan);
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, Zol_ChannelName(chan),
                         static_cast<char *>(NULL));
        return ZOL_OK;
    }

    /* A name that no file system claims leaves errno as it was: it names
     * no file. */
    errno = ENOENT;
    chan = Zol_PathOpenChannel(interp, objv[1], access, permissions);
    if (chan == NULL) {
        int length;
        (void)Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
        // A message already left by the failed open is kept as it is. Only an empty result is
        // filled from errno, which is ENOENT unless the attempt changed it.
        if (length == 0) {
            /* The path has no native name: no file of that name can
             * exist. */
            IoError(interp, "couldn't open \"", name);
        }
        return ZOL_ERROR;
    }
    Zol_RegisterChannel(interp, chan);
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, Zol_ChannelName(chan), static_cast<char *>(NULL));
    return ZOL_OK;
}

int Zol_ExecObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    static const char *const switches[] = {"-keepnewline", "--", NULL};
    int keepNewline = 0;
    int i = 1;
    for (; i < objc; i++) {
        // The first word without a leading dash starts the command. A dashed word must be a known
        // switch, so a program whose own name begins with a dash needs "--" before it: for "exec
        // -- -prog", i ends at 2.
        if (Zol_GetObjString(objv[i])[0] != '-') {
            break;
        }
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], switches, "switch",
                                ZOL_EXACT, &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (index == 0) {
            keepNewline = 1;
        } else {
            i++;
            break;
        }
    }
    if (i >= objc) {
        return WrongArgs(interp, objv, "?switches? arg ?arg ...?");
    }

    /* A last word "&" alone runs the pipeline in the background. */
    int last = objc - 1;
    int background = std::strcmp(Zol_GetObjString(objv[last]), "&") == 0;
    if (background) {
        last--;
    }
    // For "exec ls -l &", objc is 4 and i is 1; last goes from 3 to 2, which gives 2 words. "exec
    // &" passes the usage test above and leaves 0 words.
    int argc = last - i + 1;
    // One slot more than the words is needed for the closing NULL, and the size goes through the
    // checked helpers. The entries point at strings owned by the argument objects, so only the
    // array itself is freed afterwards.
    const char **argv = static_cast<const char **>(Zol_AllocMemory(
        ZolCheckedMul(ZolCheckedAdd(argc, 1),
                      static_cast<int>(sizeof(char *)))));
    for (int k = 0; k < argc; k++) {
        argv[k] = Zol_GetObjString(objv[i + k]);
    }
    argv[argc] = NULL;
    Zol_Channel chan = ZolOpenCommandChannel(
        interp, argc, argv,
        background ? 0 : (ZOL_PIPE_STDOUT | ZOL_PIPE_STDERR));
    Zol_FreeMemory(argv);
    if (chan == NULL) {
        return ZOL_ERROR;
    }

    if (background) {
        /* The result is the list of process ids; nobody waits for them. */
        Zol_ResetResult(interp);
        // Detaching has to come before Zol_Close, since closing waits for the processes still
        // attached to the channel.
        ZolDetachCommandPids(interp, chan);
        return Zol_Close(interp, chan) == ZOL_OK ? ZOL_OK : ZOL_ERROR;
    }

    Zol_Obj *output = Zol_NewObj();
    Zol_IncrRefCount(output);
    Zol_ClientData handle;
    // The handle is fetched only to learn whether the channel has a readable side. When it has
    // none, as when the pipeline's output goes elsewhere, the read is skipped and the output stays
    // empty.
    if (Zol_ChannelHandle(chan, ZOL_READABLE, &handle) == ZOL_OK &&
        Zol_ReadIntoObj(chan, output, -1, 0) < 0) {
        // Closing may overwrite errno, so the read's error is saved and put back before the
        // message is built. The NULL interpreter keeps the close from adding a report of its own
        // to the result.
        int error = errno;
        Zol_DecrRefCount(output);
        (void)Zol_Close(NULL, chan);
        errno = error;
        Zol_ResetResult(interp);
        const char *message = Zol_SetPosixErrorCode(interp);
        Zol_AppendResult(interp, "error reading output from command: ",
                         message, static_cast<char *>(NULL));
        return ZOL_ERROR;
    }

    /* Closing waits for the processes; their error output or a report of
     * how they ended is left in the result and follows the output. */
    Zol_ResetResult(interp);
    // A failing close doesn't discard the output: the command returns ZOL_ERROR, but its result
    // still holds what was read, followed by the report.
    int code = Zol_Close(interp, chan) == ZOL_OK ? ZOL_OK : ZOL_ERROR;
    Zol_AppendObjToObj(output, Zol_GetObjResult(interp));
    // The trim comes after the two texts are joined, so it affects the end of the whole. Output
    // "a\n" with the report "err\n" becomes "a\nerr"; the inner newline remains.
    if (!keepNewline) {
        int length;
        const char *text = Zol_GetStringFromObj(output, &length);
        if (length > 0 && text[length - 1] == '\n') {
            Zol_SetObjLength(output, length - 1);
        }
    }
    Zol_SetObjResult(interp, output);
    Zol_DecrRefCount(output);
    return code;
}
