/*
 * chanopt.cpp --
 *
 *	Channel options set and read by name: the six generic options
 *	(-blocking, -buffering, -buffersize, -encoding, -eofchar,
 *	-translation) handled here, any other handed to the top layer's
 *	driver.  Also seeking and telling with buffered data, the buffer size,
 *	and switching a whole stack between blocking and non-blocking mode.
 */

#include "io/channel.h"
#include "io/fcopy.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"

/*
 * ------------------------------------------------------------------------
 * Option names.
 * ------------------------------------------------------------------------
 */

/* An option word names an option when it is at least `shortest` bytes
 * long, shares the option's second character and is a prefix of its
 * name. */
static int IsOption(const char *word, size_t length, const char *name,
                    size_t shortest)
{
    // The length test comes first, so `word[1]` is read when the word has at least two bytes; the
    // smallest `shortest` passed in this module is 2. With `shortest` 8, "-bufferi" (8 bytes) is
    // taken for -buffering, while "-buffer" (7 bytes) fits neither -buffering nor -buffersize.
    return length >= shortest && length <= std::strlen(name) &&
           word[1] == name[1] && std::strncmp(word, name, length) == 0;
}

/* A non-empty prefix of `word`. */
static int IsValuePrefix(const char *value, const char *word)
{
    // The empty string is a prefix of everything, so it is refused explicitly.
    size_t length = std::strlen(value);
    return length > 0 && length <= std::strlen(word) &&
           std::strncmp(value, word, length) == 0;
}

// Leaves "bad option" in the interpreter's result, with the six generic names followed by
// `driverOptions`, a list of names without their dashes, or NULL for none. Without an interpreter
// the caller learns of the failure through errno and the return value alone.
int ReportBadChannelOption(Zol_Interp *interp, const char *optionName,
                           const char *driverOptions)
{
    if (interp != NULL) {
        Zol_DynString names;
        Zol_DynStringInit(&names);
        Zol_DynStringAppend(&names,
                            "blocking buffering buffersize encoding eofchar "
                            "translation",
                            -1);
        if (driverOptions != NULL) {
            Zol_DynStringAppend(&names, " ", 1);
            Zol_DynStringAppend(&names, driverOptions, -1);
        }
        int count;
        const char **list;
        // The six fixed names split cleanly, so a failure here comes from the text that the driver
        // supplied; that is a programming error, hence the panic.
        if (Zol_SplitList(interp, Zol_DynStringValue(&names), &count, &list) !=
            ZOL_OK) {
            ZolPanic("malformed option list in channel driver");
        }
        Zol_DynStringFree(&names);
        // Whatever the result held before is dropped, so the message stands alone.
        Zol_ResetResult(interp);
        ZolChanAppendResult(interp, "bad option \"", optionName,
                         "\": should be one of ", NULL);
        // All names but the last are followed by a comma. With no driver options `count` is 6:
        // five passes write "-blocking, " to "-eofchar, ", and the line after the loop adds "or
        // -translation". The fixed names keep `count` from being 0, so `list[count - 1]` exists.
        for (int i = 0; i < count - 1; i++) {
            ZolChanAppendResult(interp, "-", list[i], ", ", NULL);
        }
        ZolChanAppendResult(interp, "or -", list[count - 1], NULL);
        Zol_FreeMemory(list);
    }
    errno = EINVAL;
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * Setting options.
 * ------------------------------------------------------------------------
 */

/* After a change of buffer size or encoding: buffers made for the old
 * ones go, and the encoder's staging buffer is made anew. */
static void ResetBuffers(ChannelState *state)
{
    // A spare buffer holds no input anyone waits for, so it can go at once; a new one gets the
    // current size when it is needed.
    if (state->spareInput != NULL) {
        Zol_FreeMemory(state->spareInput);
        state->spareInput = NULL;
    }
    IoBuffer *first = state->inputFirst;
    // Only a lone buffer with nothing unread is freed. If it still has, say, 30 unread bytes, it
    // stays in the queue at its old capacity, because freeing it would lose input.
    if (first != NULL && first->next == NULL && IoBufferUnread(first) == 0) {
        Zol_FreeMemory(first);
        state->inputFirst = state->inputLast = NULL;
    }
    // The pointer is cleared before the test below, so a binary or read-only channel is left with
    // NULL and not with the freed block. Call this after `textEncoding` and `bufferSize` have
    // their new values, since both decide what is allocated; the default size of 4096 gives 4098
    // bytes.
    Zol_FreeMemory(state->encodeScratch);
    state->encodeScratch = NULL;
    if (state->textEncoding != NULL && (state->flagBits & ZOL_CHAN_WRITABLE)) {
        state->encodeScratch =
            static_cast<char *>(Zol_AllocMemory(state->bufferSize + 2));
    }
}

/* The byte an -eofchar element gives: its first byte, 0 for an empty
 * element, -1 for a character that is not ASCII (its first byte would be
 * only the start of a character). */
static int EofCharOf(const char *element)
{
    // The cast matters where plain char is signed: a first byte of 0xC3 becomes 195 and is
    // refused, instead of turning negative and passing the comparison as if it were ASCII. "Z"
    // gives 90. Only the first byte counts, so "Zab" gives 90 as well.
    unsigned char first = static_cast<unsigned char>(element[0]);
    return first >= 0x80 ? -1 : first;
}

/* The input mode a -translation word gives, -1 for a bad word. */
static int TranslationMode(const char *word, int *binaryPtr)
{
    *binaryPtr = 0;
    // Words must match in full; unlike the -buffering values, they have no abbreviations.
    // ZOL_EOL_AUTO is 0, so callers must test for a negative result and not for zero.
    if (std::strcmp(word, "auto") == 0) {
        return ZOL_EOL_AUTO;
    }
    if (std::strcmp(word, "binary") == 0) {
        *binaryPtr = 1;
        // Binary has no mode of its own: it is LF plus the flag, which tells the caller to drop
        // the end-of-file byte and the encoding too.
        return ZOL_EOL_LF;
    }
    if (std::strcmp(word, "lf") == 0) {
        return ZOL_EOL_LF;
    }
    if (std::strcmp(word, "cr") == 0) {
        return ZOL_EOL_CR;
    }
    // "platform" is a synonym for "crlf" here, and reading the option back gives "crlf" for both.
    if (std::strcmp(word, "crlf") == 0 || std::strcmp(word, "platform") == 0) {
        return ZOL_EOL_CRLF;
    }
    return -1;
}

// Gives up the reference to the encoding and makes the channel binary. The field serves both
// directions, so the change affects input and output alike.
static void DropEncoding(ChannelState *state)
{
    Zol_ReleaseEncoding(state->textEncoding);
    state->textEncoding = NULL;
}

// Takes one word for both directions or a pair, input first. A word for a direction that the
// channel is not open for is ignored, without even being checked.
static int SetTranslation(Zol_Interp *interp, Channel *chan, const char *value)
{
    ChannelState *state = chan->shared;
    int count;
    const char **words;
    if (Zol_SplitList(interp, value, &count, &words) != ZOL_OK) {
        return ZOL_ERROR;
    }
    const char *inWord;
    const char *outWord;
    // An empty value splits into no words at all and so ends in the error branch, unlike -eofchar,
    // where an empty list is valid.
    if (count == 1) {
        inWord = outWord = words[0];
    } else if (count == 2) {
        inWord = words[0];
        outWord = words[1];
    } else {
        ZolChanAppendResult(interp,
                         "bad value for -translation: must be a one or two "
                         "element list",
                         NULL);
        Zol_FreeMemory(words);
        return ZOL_ERROR;
    }
    static const char badWord[] =
        "bad value for -translation: must be one of auto, binary, cr, lf, "
        "crlf, or platform";
    int binary;
    if (state->flagBits & ZOL_CHAN_READABLE) {
        // An empty word leaves its direction as it was: "{} lf" changes the output alone.
        if (inWord[0] != '\0') {
            int mode = TranslationMode(inWord, &binary);
            if (mode < 0) {
                ZolChanAppendResult(interp, badWord, NULL);
                Zol_FreeMemory(words);
                return ZOL_ERROR;
            }
            if (binary) {
                state->readEofByte = 0;
                DropEncoding(state);
            }
            // The pending CR and LF flags and the need for more data were worked out under the old
            // mode and would mislead the next read. They are left alone when the mode stays the
            // same, since they then still describe the buffered input. Events are rearmed after
            // the flags are cleared, so that readiness is judged by the new state.
            if (mode != state->readLineEnding) {
                state->readLineEnding = mode;
                state->flagBits &=
                    ~(ZOL_CHAN_PENDING_CR | ZOL_CHAN_PENDING_LF |
                      ZOL_CHAN_NEED_MORE_DATA);
                ZolRearmChannelEvents(chan);
            }
        }
    }
    if (state->flagBits & ZOL_CHAN_WRITABLE) {
        if (outWord[0] != '\0') {
            int mode = TranslationMode(outWord, &binary);
            if (mode < 0) {
                ZolChanAppendResult(interp, badWord, NULL);
                Zol_FreeMemory(words);
                return ZOL_ERROR;
            }
            if (binary) {
                state->writeEofByte = 0;
                DropEncoding(state);
            }
            /* Output has no automatic mode: it writes CR-LF. */
            state->writeLineEnding = mode == ZOL_EOL_AUTO ? ZOL_EOL_CRLF : mode;
        }
    }
    // `inWord` and `outWord` point at the words of this list, so it can be freed only after their
    // last use.
    Zol_FreeMemory(words);
    return ZOL_OK;
}

// Takes no element, one for both directions, or input and output in that order. Both are converted
// and checked before anything is stored, so a refused value leaves the channel unchanged. "{} Z"
// gives 0 for input and 90 for output.
static int SetEofChar(Zol_Interp *interp, ChannelState *state,
                      const char *value)
{
    int count;
    const char **chars;
    if (Zol_SplitList(interp, value, &count, &chars) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (count > 2) {
        ZolChanAppendResult(interp,
                         "bad value for -eofchar: should be a list of zero, "
                         "one, or two elements",
                         NULL);
        Zol_FreeMemory(chars);
        return ZOL_ERROR;
    }
    int inChar = 0;
    int outChar = 0;
    if (count == 1) {
        inChar = outChar = EofCharOf(chars[0]);
    } else if (count == 2) {
        inChar = EofCharOf(chars[0]);
        outChar = EofCharOf(chars[1]);
    }
    // The bytes have been copied into integers, so the list is no longer needed, and the paths
    // below need not free it.
    Zol_FreeMemory(chars);
    if (inChar < 0 || outChar < 0) {
        ZolChanAppendResult(interp,
                         "bad value for -eofchar: must be an ASCII character",
                         NULL);
        return ZOL_ERROR;
    }
    // An empty list clears both bytes, whichever directions are open.
    if (count == 0) {
        state->readEofByte = 0;
        state->writeEofByte = 0;
        return ZOL_OK;
    }
    if (state->flagBits & ZOL_CHAN_READABLE) {
        state->readEofByte = inChar;
    }
    if (state->flagBits & ZOL_CHAN_WRITABLE) {
        state->writeEofByte = outChar;
    }
    return ZOL_OK;
}

// Sets one option for the whole stack, whichever layer `chan` is, because the values live in the
// shared state. The generic names are tried first and the top layer's driver gets what they do not
// match, so a driver cannot take over a name or accepted abbreviation of a generic option.
int Zol_ConfigureChannel(Zol_Interp *interp, Zol_Channel chan,
                         const char *optionName, const char *value)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    // A background copy keeps flags saved from when it began, and the reading side reports those;
    // a change made meanwhile would conflict with them.
    if (state->activeCopy != NULL) {
        ZolChanAppendResult(interp,
                         "unable to set channel options: background copy in "
                         "progress",
                         NULL);
        return ZOL_ERROR;
    }
    if (ZolRefuseDeadChannel(interp, state)) {
        return ZOL_ERROR;
    }
    size_t length = std::strlen(optionName);

    // The minimum lengths keep abbreviations unambiguous: three bytes tell "-bl" from "-bu" and
    // "-en" from "-eo", eight tell -buffering from -buffersize, whose first seven agree, and two
    // are enough for "-t". A new generic option may require raising them, here and in the reading
    // code alike.
    if (IsOption(optionName, length, "-blocking", 3)) {
        int blocking;
        if (Zol_GetBooleanFromString(interp, value, &blocking) != ZOL_OK) {
            return ZOL_ERROR;
        }
        return Zol_SetChannelBlocking(interp, top,
                                      blocking ? ZOL_MODE_BLOCKING
                                               : ZOL_MODE_NONBLOCKING);
    }
    if (IsOption(optionName, length, "-buffering", 8)) {
        // Full buffering is the absence of both flags. The other two branches set one flag and
        // clear the other, so the two are not left set together. Abbreviations down to one letter
        // are accepted.
        if (value[0] == 'f' && IsValuePrefix(value, "full")) {
            state->flagBits &= ~(ZOL_CHAN_LINE_BUFFERED | ZOL_CHAN_UNBUFFERED);
        } else if (value[0] == 'l' && IsValuePrefix(value, "line")) {
            state->flagBits &= ~ZOL_CHAN_UNBUFFERED;
            state->flagBits |= ZOL_CHAN_LINE_BUFFERED;
        } else if (value[0] == 'n' && IsValuePrefix(value, "none")) {
            state->flagBits &= ~ZOL_CHAN_LINE_BUFFERED;
            state->flagBits |= ZOL_CHAN_UNBUFFERED;
        } else if (interp != NULL) {
            ZolChanAppendResult(interp,
                             "bad value for -buffering: must be one of full, "
                             "line, or none",
                             NULL);
            return ZOL_ERROR;
        }
        return ZOL_OK;
    }
    if (IsOption(optionName, length, "-buffersize", 8)) {
        /* The leading decimal integer; anything outside the bounds (or
         * beyond 32 bits) gives the default size. */
        long long size = std::strtoll(value, NULL, 10);
        // Text without a leading number parses as 0 and so gives 4096, as does "8k", which parses
        // as 8 and is below the minimum of 10. Values too large for strtoll saturate and fail the
        // upper bound. Within the bounds, the narrowing to int and the later `bufferSize + 2`
        // cannot overflow.
        if (size < ZOL_MIN_BUFFER_SIZE || size > ZOL_MAX_BUFFER_SIZE) {
            size = ZOL_DEFAULT_BUFFER_SIZE;
        }
        state->bufferSize = static_cast<int>(size);
        ResetBuffers(state);
        return ZOL_OK;
    }
    if (IsOption(optionName, length, "-encoding", 3)) {
        Zol_Encoding *encoding = NULL;
        // NULL stands for binary, so an empty value and "binary" need no encoding to be looked up.
        if (value[0] != '\0' && std::strcmp(value, "binary") != 0) {
            // The new encoding is acquired before the old one is released: an unknown name then
            // returns with the channel still using its previous encoding.
            encoding = Zol_AcquireEncoding(interp, value);
            if (encoding == NULL) {
                return ZOL_ERROR;
            }
        }
        Zol_ReleaseEncoding(state->textEncoding);
        state->textEncoding = encoding;
        // Conversion state is meaningful only to the encoding that produced it, so both directions
        // begin afresh with the start flag set.
        state->decodeState = 0;
        state->decodeFlags = ZOL_ENCODING_START;
        state->encodeState = 0;
        state->encodeFlags = ZOL_ENCODING_START;
        // More data was needed according to the old encoding; bytes already buffered may be
        // complete characters in the new one, so the flag goes before events are rearmed.
        state->flagBits &= ~ZOL_CHAN_NEED_MORE_DATA;
        ZolRearmChannelEvents(top);
        // This has to follow the assignment of `textEncoding`, which decides whether the staging
        // buffer is made again.
        ResetBuffers(state);
        return ZOL_OK;
    }
    if (IsOption(optionName, length, "-eofchar", 3)) {
        return SetEofChar(interp, state, value);
    }
    if (IsOption(optionName, length, "-translation", 2)) {
        return SetTranslation(interp, top, value);
    }
    // The driver also sees abbreviations too short for the generic options, such as "-buffer", and
    // its return value is the caller's.
    if (top->driver->applyOption != NULL) {
        return top->driver->applyOption(top->driverData, interp, optionName,
                                        value);
    }
    return ReportBadChannelOption(interp, optionName, NULL);
}

/*
 * ------------------------------------------------------------------------
 * Reading options.
 * ------------------------------------------------------------------------
 */

static const char *TranslationName(int mode)
{
    // The inverse of TranslationMode, except that several words share a mode: a channel set to
    // "binary" reads back as "lf" and one set to "platform" as "crlf". For output, "auto" also
    // reads back as "crlf", because that is what was stored.
    switch (mode) {
    case ZOL_EOL_AUTO:
        return "auto";
    case ZOL_EOL_CR:
        return "cr";
    case ZOL_EOL_CRLF:
        return "crlf";
    default:
        return "lf";
    }
}

static void AppendEofChar(Zol_DynString *ds, int eofByte)
{
    // A byte of 0 makes an empty string, so the absence of an end-of-file character appears as an
    // empty element, which EofCharOf turns back into 0.
    char text[2] = {static_cast<char>(eofByte), '\0'};
    Zol_DynStringAppendElement(ds, text);
}

/* Appends the values of an option that has one for each direction. */
static void AppendDirectional(Zol_DynString *ds, int flags, int all,
                              const char *inValue, const char *outValue,
                              const char *neither)
{
    // In a listing of all options each name must be followed by exactly one element, so a pair is
    // wrapped in a sublist: "-translation {auto crlf}". When one option was asked for, the two
    // values are the whole answer and are appended bare: "auto crlf".
    int both = ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE;
    if ((flags & both) == both) {
        if (all) {
            Zol_DynStringOpenSublist(ds);
        }
        Zol_DynStringAppendElement(ds, inValue);
        Zol_DynStringAppendElement(ds, outValue);
        if (all) {
            Zol_DynStringCloseSublist(ds);
        }
    } else if (flags & ZOL_CHAN_READABLE) {
        Zol_DynStringAppendElement(ds, inValue);
    } else if (flags & ZOL_CHAN_WRITABLE) {
        Zol_DynStringAppendElement(ds, outValue);
    } else {
        Zol_DynStringAppendElement(ds, neither);
    }
}

// Appends to `ds` the value of one option or, for a NULL or empty name, name and value of each
// option in turn. Every generic block serves both cases: with a single option it returns right
// after its value, otherwise control falls through to the next block and finally to the driver.
int Zol_ReadChannelOption(Zol_Interp *interp, Zol_Channel chan,
                          const char *optionName, Zol_DynString *ds)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    if (ZolRefuseDeadChannel(interp, state)) {
        return ZOL_ERROR;
    }
    /* While a background copy runs, the flags saved when it began are
     * reported. */
    int flags = state->activeCopy != NULL ? ZolCopySavedFlags(state)
                                          : state->flagBits;
    size_t length = optionName != NULL ? std::strlen(optionName) : 0;
    int all = length == 0;

    if (all || IsOption(optionName, length, "-blocking", 3)) {
        if (all) {
            Zol_DynStringAppendElement(ds, "-blocking");
        }
        // The flag records the opposite of the option, so a set flag is reported as "0".
        Zol_DynStringAppendElement(ds, (flags & ZOL_CHAN_NONBLOCKING) ? "0" : "1");
        if (!all) {
            return ZOL_OK;
        }
    }
    if (all || IsOption(optionName, length, "-buffering", 8)) {
        if (all) {
            Zol_DynStringAppendElement(ds, "-buffering");
        }
        // With neither flag set the mode is full, matching how the option is stored.
        const char *mode = (flags & ZOL_CHAN_LINE_BUFFERED) ? "line"
                           : (flags & ZOL_CHAN_UNBUFFERED)  ? "none"
                                                            : "full";
        Zol_DynStringAppendElement(ds, mode);
        if (!all) {
            return ZOL_OK;
        }
    }
    if (all || IsOption(optionName, length, "-buffersize", 8)) {
        if (all) {
            Zol_DynStringAppendElement(ds, "-buffersize");
        }
        char text[24];
        std::snprintf(text, sizeof(text), "%d", state->bufferSize);
        Zol_DynStringAppendElement(ds, text);
        if (!all) {
            return ZOL_OK;
        }
    }
    if (all || IsOption(optionName, length, "-encoding", 3)) {
        if (all) {
            Zol_DynStringAppendElement(ds, "-encoding");
        }
        // A NULL encoding is reported by the word that sets it.
        Zol_DynStringAppendElement(ds, state->textEncoding == NULL
                                           ? "binary"
                                           : Zol_NameOfEncoding(state->textEncoding));
        if (!all) {
            return ZOL_OK;
        }
    }
    if (all || IsOption(optionName, length, "-eofchar", 3)) {
        if (all) {
            Zol_DynStringAppendElement(ds, "-eofchar");
        }
        char in[2] = {static_cast<char>(state->readEofByte), '\0'};
        char out[2] = {static_cast<char>(state->writeEofByte), '\0'};
        int both = ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE;
        // With neither direction open there is one empty value. A one-way channel reports only the
        // byte of its open direction, and a two-way channel reports both, input first.
        if ((flags & both) == 0) {
            Zol_DynStringAppendElement(ds, "");
        } else if ((flags & both) == both) {
            AppendDirectional(ds, flags, all, in, out, "");
        } else {
            AppendEofChar(ds, (flags & ZOL_CHAN_READABLE) ? state->readEofByte
                                                          : state->writeEofByte);
        }
        if (!all) {
            return ZOL_OK;
        }
    }
    if (all || IsOption(optionName, length, "-translation", 2)) {
        if (all) {
            Zol_DynStringAppendElement(ds, "-translation");
        }
        AppendDirectional(ds, flags, all, TranslationName(state->readLineEnding),
                          TranslationName(state->writeLineEnding), "auto");
        if (!all) {
            return ZOL_OK;
        }
    }
    // The driver is asked last. A NULL name asks it for all its options, which then follow the
    // generic ones in `ds`; its return value becomes the result of the whole call.
    if (top->driver->reportOption != NULL) {
        return top->driver->reportOption(top->driverData, interp,
                                         all ? NULL : optionName, ds);
    }
    // A driver without options of its own is no error when everything was asked for; a single name
    // that reaches this point is unknown.
    if (all) {
        return ZOL_OK;
    }
    return ReportBadChannelOption(interp, optionName, NULL);
}

/*
 * ------------------------------------------------------------------------
 * Blocking.
 * ------------------------------------------------------------------------
 */

int ZolSetStackBlocking(Channel *chan, int mode)
{
    // Returns 0 or a POSIX error code, which is also left in errno. The channel's flags are not
    // touched: callers update ZOL_CHAN_NONBLOCKING themselves to keep it in step with the drivers.
    ChannelState *state = chan->shared;
    if (state->flagBits & ZOL_CHAN_DEAD) {
        errno = EINVAL;
        return EINVAL;
    }
    // Runs from the top layer down, because each layer has its own driver to switch. Closed
    // layers, whose driver is NULL, and drivers without a blocking procedure are passed over and
    // do not count as failures. The first error ends the walk.
    for (Channel *layer = state->topLayer; layer != NULL; layer = layer->below) {
        if (layer->driver == NULL) {
            continue;
        }
        Zol_DriverBlockModeProc *proc = Zol_ChannelTypeSetBlocking(layer->driver);
        if (proc == NULL) {
            continue;
        }
        int error = proc(layer->driverData, mode);
        if (error != 0) {
            errno = error;
            return error;
        }
    }
    return 0;
}

// The flags change only once the drivers have accepted the mode, so after a failure they still
// show the previous one.
int Zol_SetChannelBlocking(Zol_Interp *interp, Zol_Channel chan, int mode)
{
    ChannelState *state = chan->shared;
    if (ZolSetStackBlocking(chan, mode) != 0) {
        if (interp != NULL) {
            // The call takes no error code: it depends on the errno that ZolSetStackBlocking has
            // just set, so nothing that could change errno may come between them.
            const char *message = Zol_SetPosixErrorCode(interp);
            ZolChanAppendResult(interp, "error setting blocking mode: ", message,
                             NULL);
        }
        return ZOL_ERROR;
    }
    if (mode == ZOL_MODE_NONBLOCKING) {
        state->flagBits |= ZOL_CHAN_NONBLOCKING;
    } else {
        // A background flush belongs to non-blocking mode, so its mark goes together with that
        // mode.
        state->flagBits &= ~(ZOL_CHAN_NONBLOCKING | ZOL_CHAN_BG_FLUSH);
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Buffer size and pending bytes.
 * ------------------------------------------------------------------------
 */

void Zol_ChangeBufferSize(Zol_Channel chan, int size)
{
    // An invalid size is ignored here, whereas -buffersize replaces it with the default: 5 changes
    // nothing in this call but gives 4096 through the option.
    if (size < ZOL_MIN_BUFFER_SIZE || size > ZOL_MAX_BUFFER_SIZE) {
        return;
    }
    ChannelState *state = chan->shared;
    state->bufferSize = size;
    // The staging buffer's length is tied to `bufferSize`, so the two must change together. Input
    // buffers that already exist are not touched and keep their capacity.
    Zol_FreeMemory(state->encodeScratch);
    state->encodeScratch = NULL;
    if (state->textEncoding != NULL && (state->flagBits & ZOL_CHAN_WRITABLE)) {
        state->encodeScratch = static_cast<char *>(Zol_AllocMemory(size + 2));
    }
}

int Zol_ChannelBufferSize(Zol_Channel chan)
{
    return chan->shared->bufferSize;
}

// Adds up the queued buffers and the one being filled. This is more than a query: a partly filled
// buffer gets marked as ready for output, and since CheckSeekable calls this, telling the position
// has the same effect.
int Zol_PendingOutputBytes(Zol_Channel chan)
{
    ChannelState *state = chan->shared;
    int total = 0;
    for (IoBuffer *buf = state->outputFirst; buf != NULL; buf = buf->next) {
        total += IoBufferUnread(buf);
    }
    if (state->fillingOutput != NULL && IoBufferUnread(state->fillingOutput) > 0) {
        /* The next write flushes it. */
        state->flagBits |= ZOL_CHAN_OUTPUT_READY;
        total += IoBufferUnread(state->fillingOutput);
    }
    return total;
}

/*
 * ------------------------------------------------------------------------
 * Seek and tell.
 * ------------------------------------------------------------------------
 */

/* The checks that seek and tell share: either direction open, not
 * finalised, a driver that seeks, and not data buffered both ways. */
static int CheckSeekable(ChannelState *state, int *inputPtr, int *outputPtr)
{
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE) != 0) {
        return -1;
    }
    if (ZolRefuseDeadChannel(NULL, state)) {
        return -1;
    }
    Channel *top = state->topLayer;
    // Both callers go through `seekTo`, tell as a seek by 0, so a driver without it supports
    // neither.
    if (top->driver->seekTo == NULL) {
        errno = EINVAL;
        return -1;
    }
    *inputPtr = Zol_PendingInputBytes(top);
    *outputPtr = Zol_PendingOutputBytes(top);
    // Unread input puts the caller behind the driver's position and unwritten output puts it
    // ahead. With both present there is no single position to work from, so the caller gets
    // EFAULT. Past this check at most one of the counts is above zero.
    if (*inputPtr > 0 && *outputPtr > 0) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

// Moves the stack to a new position and returns what the driver reports, or -1 with the cause in
// errno. Buffered input is dropped and buffered output is written before the driver moves, so that
// neither ends up at the wrong place.
Zol_WideInt Zol_SeekChannel(Zol_Channel chan, Zol_WideInt offset, int mode)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    int inputBuffered, outputBuffered;
    if (CheckSeekable(state, &inputBuffered, &outputBuffered) != 0) {
        return -1;
    }
    if (mode == ZOL_SEEK_CURRENT) {
        /* Relative to what the caller has read.  An offset so far back
         * that the buffered input would take it past the smallest
         * position there is names no place in any stream. */
        if (offset < INT64_MIN + inputBuffered) {
            errno = EINVAL;
            return -1;
        }
        // The driver is ahead of the caller by the unread bytes. With the driver at 500 and 100
        // bytes unread the caller is at 400; an offset of 10 becomes -90, and the driver lands on
        // 410. This must use the count taken before the input is discarded below.
        offset -= inputBuffered;
    }
    ZolDiscardInputQueue(state, 0);
    // Input set aside when a layer was pushed above belongs to the old position as well, and raw
    // reads would otherwise still deliver it.
    for (IoBuffer *buf = top->pushedFirst; buf != NULL;) {
        IoBuffer *next = buf->next;
        Zol_FreeMemory(buf);
        buf = next;
    }
    top->pushedFirst = top->pushedLast = NULL;
    /* Whatever the input had come to is over, and an incomplete
     * character at a buffer's end waits for the next one again. */
    state->flagBits &= ~(ZOL_CHAN_EOF | ZOL_CHAN_STICKY_EOF | ZOL_CHAN_BLOCKED |
                         ZOL_CHAN_PENDING_CR | ZOL_CHAN_PENDING_LF);
    state->decodeFlags &= ~ZOL_ENCODING_END;

    // The flush has to finish before the driver seeks, or the remaining output would be written at
    // the new position. The stack is therefore made blocking for the time being, drivers first and
    // then the flag.
    int wasNonBlocking = state->flagBits & ZOL_CHAN_NONBLOCKING;
    if (wasNonBlocking) {
        if (ZolSetStackBlocking(top, ZOL_MODE_BLOCKING) != 0) {
            return -1;
        }
        state->flagBits &= ~(ZOL_CHAN_NONBLOCKING | ZOL_CHAN_BG_FLUSH);
    }
    Zol_WideInt position = -1;
    // If the flush fails the driver is not moved and `position` stays -1.
    if (ZolFlushChannel(NULL, top, 0) == 0) {
        int errorOut = 0;
        position = top->driver->seekTo(top->driverData, offset, mode, &errorOut);
        if (position == -1) {
            errno = errorOut;
        }
    }
    if (wasNonBlocking) {
        // Switching the drivers back may overwrite errno, which the caller needs to learn why the
        // flush or seek failed.
        int savedErrno = errno;
        state->flagBits |= ZOL_CHAN_NONBLOCKING;
        if (ZolSetStackBlocking(top, ZOL_MODE_NONBLOCKING) != 0) {
            return -1;
        }
        errno = savedErrno;
    }
    return position;
}

Zol_WideInt Zol_SeekChannel32(Zol_Channel chan, int offset, int mode)
{
    return Zol_SeekChannel(chan, static_cast<Zol_WideInt>(offset), mode);
}

// Gives the position as the caller sees it, without moving the driver or flushing anything: the
// driver's own position corrected for what is still buffered.
Zol_WideInt Zol_TellChannel(Zol_Channel chan)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    int inputBuffered, outputBuffered;
    if (CheckSeekable(state, &inputBuffered, &outputBuffered) != 0) {
        return -1;
    }
    int errorOut = 0;
    Zol_WideInt position = top->driver->seekTo(top->driverData, 0,
                                               ZOL_SEEK_CURRENT, &errorOut);
    if (position == -1) {
        errno = errorOut;
        return -1;
    }
    // CheckSeekable has ruled out data in both directions, so one correction is enough. With the
    // driver at 500, 100 unread input bytes give 400 and 30 unwritten output bytes give 530; with
    // nothing buffered, the last line adds 0.
    if (inputBuffered > 0) {
        return position - inputBuffered;
    }
    return position + outputBuffered;
}

int Zol_TellChannel32(Zol_Channel chan)
{
    // The failure value -1 passes through the narrowing unchanged, so callers can test for it as
    // with the wide version.
    return static_cast<int>(Zol_TellChannel(chan));
}
