// Channel records: interpreter tables and references, the standard
// channels made on first use and replaced after a close, closing and close
// hooks, stacked layers, the accessors, and finalisation at exit (in child
// processes, with the standard descriptors pointed at files).

#include "tests/io/chan_support.h"

#include <string>
#include <vector>

using namespace chantest;

namespace {

// Adds nothing to ChannelTest but a name for the group. Tests in this process watch a MemStream
// for what was written and whether, and in what order, it was closed. Tests of the standard
// channels and of finalisation run in a child, since they change descriptors and end the library.
// There each failed check returns its own number from 10 up, so the exit status tells which one
// failed.
class ChannelRecordTest : public ChannelTest {};

std::string Result(Zol_Interp *interp)
{
    // Copied into a string, so that later calls which change the interpreter's result do not
    // affect it.
    return Zol_GetStringResult(interp);
}

TEST_F(ChannelRecordTest, InterpreterTablesCountReferences)
{
    Zol_Interp *one = Zol_CreateInterp();
    Zol_Interp *two = Zol_CreateInterp();
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "mem1");
    EXPECT_EQ(0, Zol_IsChannelRegistered(one, chan));

    // The same channel twice in one interpreter is one reference.
    Zol_RegisterChannel(one, chan);
    Zol_RegisterChannel(one, chan);
    // interpRefs counts holders and not calls. Registering twice adds one, and the channel counts
    // as shared only once a second interpreter holds it.
    EXPECT_EQ(1, chan->shared->interpRefs);
    EXPECT_EQ(1, Zol_IsChannelRegistered(one, chan));
    EXPECT_EQ(0, Zol_IsChannelShared(chan));
    Zol_RegisterChannel(two, chan);
    EXPECT_EQ(1, Zol_IsChannelShared(chan));

    int mode = 0;
    EXPECT_EQ(chan, Zol_FindChannel(two, "mem1", &mode));
    EXPECT_EQ(ZOL_READABLE | ZOL_WRITABLE, mode);
    // A failed lookup leaves its message in the interpreter, and NULL is accepted when the mode is
    // not wanted.
    EXPECT_EQ(nullptr, Zol_FindChannel(two, "nope", NULL));
    EXPECT_EQ("can not find channel named \"nope\"", Result(two));

    // Dropping never closes; forgetting closes when the last one goes.
    EXPECT_EQ(0, Zol_DropChannelFromInterp(one, chan));
    // 0 means the channel was removed from the table, 1 that it was not there. The count left
    // below is the hold of the second interpreter.
    EXPECT_EQ(1, Zol_DropChannelFromInterp(one, chan));
    EXPECT_EQ(1, chan->shared->interpRefs);
    Zol_RegisterChannel(one, chan);
    EXPECT_EQ(0, Zol_ForgetChannel(one, chan));
    EXPECT_EQ(0, stream.closed);
    // Forgetting a channel that is not held counts as success and must not take away the other
    // interpreter's reference, which would close the channel too early.
    EXPECT_EQ(0, Zol_ForgetChannel(one, chan)); // not held: nothing
    EXPECT_EQ(0, stream.closed);
    EXPECT_EQ(0, Zol_ForgetChannel(two, chan));
    EXPECT_EQ(1, stream.closed);

    // Deleting an interpreter closes what only it held.
    MemStream other;
    Zol_Channel held = MemChannel(&other, ZOL_WRITABLE, "mem2");
    Zol_RegisterChannel(one, held);
    Zol_RegisterChannel(two, held);
    Zol_DeleteInterp(one);
    // The second interpreter still holds it, so deleting the first one only lowers the count.
    EXPECT_EQ(0, other.closed);
    Zol_DeleteInterp(two);
    EXPECT_EQ(1, other.closed);
}

TEST_F(ChannelRecordTest, DuplicateNamesAndBadClosesAreFatal)
{
    Zol_Interp *interp = Zol_CreateInterp();
    MemStream a, b;
    Zol_Channel first = MemChannel(&a, ZOL_READABLE, "same");
    Zol_Channel second = MemChannel(&b, ZOL_READABLE, "same");
    Zol_RegisterChannel(interp, first);
    // Each death check runs its statement in a child process, so the channels here stay as they
    // were and can be closed in the normal way at the end.
    EXPECT_DEATH(Zol_RegisterChannel(interp, second),
                 "Zol_RegisterChannel: duplicate channel names");
    EXPECT_DEATH(Zol_Close(NULL, first),
                 "called Zol_Close on channel with refCount > 0");
    EXPECT_DEATH(Zol_CreateChannel(&memChannelType, NULL, &a, ZOL_READABLE),
                 "Zol_CreateChannel: NULL channel name");
    // The channel entered the list of open channels when it was created, so adding it again must
    // stop the program.
    EXPECT_DEATH(Zol_SpliceChannel(second),
                 "Zol_SpliceChannel: trying to add channel used in different list");
    // Nobody holds this channel, so it is closed directly; the first one is held and goes with its
    // interpreter.
    Zol_Close(NULL, second);
    Zol_DeleteInterp(interp);
}

TEST_F(ChannelRecordTest, NamesAndListing)
{
    Zol_Interp *interp = Zol_CreateInterp();
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "file12");
    Zol_RegisterChannel(interp, chan);
    // The name and every prefix of it are in use; a longer name or one
    // that differs within its length is not.
    EXPECT_EQ(1, Zol_ChannelNameInUse("file12"));
    EXPECT_EQ(1, Zol_ChannelNameInUse("file1"));
    EXPECT_EQ(1, Zol_ChannelNameInUse("file"));
    EXPECT_EQ(0, Zol_ChannelNameInUse("file1x"));
    EXPECT_EQ(0, Zol_ChannelNameInUse("file123"));
    EXPECT_EQ(0, Zol_ChannelNameInUse("sock"));

    // The listing calls append to the result, so it is emptied first to keep names from an earlier
    // call out of the comparison.
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_OK, Zol_AppendChannelNames(interp, "f*"));
    EXPECT_EQ("file12", Result(interp));
    // The standard channels are listed by their standard words.
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_OK, Zol_AppendChannelNames(interp, "std*"));
    std::string names = Result(interp);
    for (const char *word : {"stdin", "stdout", "stderr"}) {
        // They are found by these words although the channels have names of their own, such as
        // "file1" for the standard output.
        EXPECT_NE(std::string::npos, names.find(word)) << names;
    }
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_OK, Zol_AppendAllChannelNames(interp));
    EXPECT_NE(std::string::npos, Result(interp).find("file12"));
    // Standard channels are never dropped from an interpreter.
    EXPECT_EQ(1, Zol_DropChannelFromInterp(interp, Zol_FetchStdChannel(ZOL_STDOUT)));
    // 3 is none of the standard channels, and the answer is NULL instead of a fatal error.
    EXPECT_EQ(nullptr, Zol_FetchStdChannel(3));
    Zol_DeleteInterp(interp);
}

void NoteHook(Zol_ClientData data)
{
    static_cast<std::string *>(data)->append("+");
}

void OtherHook(Zol_ClientData data)
{
    static_cast<std::string *>(data)->append("o");
}

TEST_F(ChannelRecordTest, CloseHooksRunOnce)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "hooked");
    // The hooks write to this string during the close, so it has to outlive the channel.
    std::string log;
    Zol_AddCloseHook(chan, NoteHook, &log);
    Zol_AddCloseHook(chan, OtherHook, &log);
    Zol_AddCloseHook(chan, NoteHook, &log);
    Zol_RemoveCloseHook(chan, OtherHook, &log);
    // Removing a hook that does not exist changes nothing.
    Zol_RemoveCloseHook(chan, OtherHook, NULL); // no such hook
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    // The same procedure with the same data was added twice and runs twice; the removed hook
    // leaves no "o".
    EXPECT_EQ("++", log);
}

// A layer that upper-cases what passes through it.
struct Upper {
    Zol_Channel below;
    // Stays 0 while the layer is open. At its close it takes the next value of closeSequence, the
    // counter used for the order of closes.
    int closeOrder = 0;
};

int UpperClose(Zol_ClientData data, Zol_Interp *)
{
    static_cast<Upper *>(data)->closeOrder = ++closeSequence;
    return 0;
}

int UpperInput(Zol_ClientData data, char *buffer, int toRead, int *err)
{
    Upper *upper = static_cast<Upper *>(data);
    // Takes raw bytes from the channel below, so that line ends and encoding are handled once, by
    // the top layer. A count of 0, the end of the input, passes through unchanged.
    int count = Zol_ReadUntranslated(upper->below, buffer, toRead);
    if (count < 0) {
        *err = errno;
        return -1;
    }
    for (int i = 0; i < count; i++) {
        // toupper is defined for unsigned char values and EOF only; a plain char above 127 may be
        // negative, hence the cast.
        buffer[i] = static_cast<char>(toupper(static_cast<unsigned char>(buffer[i])));
    }
    *err = 0;
    return count;
}

int UpperOutput(Zol_ClientData data, const char *bytes, int toWrite, int *err)
{
    Upper *upper = static_cast<Upper *>(data);
    // Works on a copy, because the caller's bytes are const.
    std::string up(bytes, toWrite);
    for (char &c : up) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    // The byte count is the same before and after the change of case, so the count from below can
    // be returned as it is, a partial write included.
    int count = Zol_WriteRaw(upper->below, up.data(), toWrite);
    *err = count < 0 ? errno : 0;
    return count;
}

// Filled by position. The layer supplies close, input and output; the optional procedures after
// them are NULL.
const Zol_ChannelType upperType = {
    "upper", ZOL_CHANNEL_VERSION_2, UpperClose, UpperInput, UpperOutput,
    NULL,    NULL,                  NULL,       NULL,       NULL,
    NULL,    NULL,                  NULL,       NULL,
};

TEST_F(ChannelRecordTest, StackedLayers)
{
    Zol_Interp *interp = Zol_CreateInterp();
    MemStream stream;
    stream.pieces = {"first\nsecond\n", "third\n"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "base",
                                  "utf-8", "lf");
    Zol_RegisterChannel(interp, chan);
    // Leaves the 7 bytes "second\n" of the first piece in the buffer, for the push to hand over.
    EXPECT_EQ("first", Gets(chan));
    Zol_WriteUtf(chan, "before ", -1);

    // The push writes out what is pending and hands the buffered input to
    // the new layer, which reads it again before new bytes.
    Upper upper;
    // The layer's procedures read this pointer, so it is set before the push makes them reachable.
    upper.below = chan;
    Zol_Channel top = Zol_PushChannelLayer(interp, &upperType, &upper,
                                           ZOL_READABLE | ZOL_WRITABLE, chan);
    ASSERT_NE(nullptr, top);
    // Still in lower case: the text was written before the layer existed and must not pass through
    // it.
    EXPECT_EQ("before ", stream.Written());
    EXPECT_EQ(top, Zol_ChannelTopLayer(chan));
    EXPECT_EQ(chan, Zol_ChannelBelow(top));
    EXPECT_STREQ("base", Zol_ChannelName(top));
    EXPECT_EQ(7, Zol_PushedInputBytes(chan));
    // The lookup still gives the channel that was registered, not the new top. Reads and writes on
    // that old handle go through the top layer all the same.
    EXPECT_EQ(chan, Zol_FindChannel(interp, "base", NULL));
    EXPECT_EQ("SECOND", Gets(chan));
    // Comes from the second piece, so new bytes pass through the layer just as the handed-over
    // ones did.
    EXPECT_EQ("THIRD", Gets(chan));
    Zol_WriteUtf(chan, "after", -1);
    Zol_FlushOutput(chan);
    EXPECT_EQ("before AFTER", stream.Written());

    // Popping closes the layer; the channel goes on below it.
    EXPECT_EQ(ZOL_OK, Zol_PopChannelLayer(interp, chan));
    EXPECT_EQ(chan, Zol_ChannelTopLayer(chan));
    EXPECT_NE(0, upper.closeOrder);
    Zol_WriteUtf(chan, "!", -1);
    Zol_FlushOutput(chan);
    EXPECT_EQ("before AFTER!", stream.Written());

    // Closing a stack closes the top layer first and reports the close of
    // the layer below.
    Upper again;
    again.below = chan;
    ASSERT_NE(nullptr, Zol_PushChannelLayer(interp, &upperType, &again,
                                            ZOL_WRITABLE, chan));
    stream.closeResult = EIO;
    errno = 0;
    // 1 is the failure of the close. The interpreter held the only reference, so forgetting the
    // channel closed the whole stack.
    EXPECT_EQ(1, Zol_ForgetChannel(interp, chan));
    EXPECT_EQ(EIO, errno);
    // Both numbers come from the same counter, so the smaller one belongs to the earlier close.
    EXPECT_LT(again.closeOrder, stream.closeOrder);
    EXPECT_EQ(1, stream.closed);

    // A layer that may do nothing the channel can do is refused.
    MemStream readOnly;
    Zol_Channel in = MemChannel(&readOnly, ZOL_READABLE, "ro");
    Zol_ResetResult(interp);
    // Writing is asked of a channel that can only read, so the two masks share no bit and the
    // layer could do nothing.
    EXPECT_EQ(nullptr, Zol_PushChannelLayer(interp, &upperType, &again,
                                            ZOL_WRITABLE, in));
    EXPECT_EQ("reading and writing both disallowed for channel \"ro\"",
              Result(interp));
    Zol_Close(NULL, in);
    Zol_DeleteInterp(interp);
}

// Output that cannot be written keeps a layer from being pushed or
// popped; popping a channel of one layer closes it only when nobody holds
// it.
TEST_F(ChannelRecordTest, PushAndPopNeedAFlush)
{
    Zol_Interp *interp = Zol_CreateInterp();
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "base", "binary");
    Upper upper;
    upper.below = chan;
    Zol_WriteUtf(chan, "pending", -1);
    stream.writeError = EIO;
    // The push has to write out "pending" first. When that fails, no layer is added and the
    // channel remains its own top.
    EXPECT_EQ(nullptr, Zol_PushChannelLayer(interp, &upperType, &upper,
                                            ZOL_WRITABLE, chan));
    EXPECT_EQ("could not flush channel \"base\"", Result(interp));
    EXPECT_EQ(chan, Zol_ChannelTopLayer(chan));

    stream.writeError = 0;
    Zol_Channel top = Zol_PushChannelLayer(interp, &upperType, &upper,
                                           ZOL_WRITABLE, chan);
    ASSERT_NE(nullptr, top);
    Zol_WriteUtf(chan, "more", -1);
    stream.writeError = EIO;
    Zol_ResetResult(interp);
    // The failed flush stops the pop before the layer is closed: it is still on top and its
    // closeOrder is still 0.
    EXPECT_EQ(ZOL_ERROR, Zol_PopChannelLayer(interp, chan));
    EXPECT_EQ("could not flush channel \"base\"", Result(interp));
    EXPECT_EQ(top, Zol_ChannelTopLayer(chan));
    EXPECT_EQ(0, upper.closeOrder);

    // Output whose write failed is not tried again.
    stream.writeError = 0;
    EXPECT_EQ(ZOL_OK, Zol_PopChannelLayer(interp, chan));
    // Neither "pending" nor "more" arrives later. Output is dropped when its write fails, which is
    // why this second pop has nothing to flush and succeeds.
    EXPECT_EQ("", stream.Written());
    EXPECT_NE(0, upper.closeOrder);
    EXPECT_EQ(chan, Zol_ChannelTopLayer(chan));

    // The bottom layer: held by the interpreter it stays; unheld it is
    // closed.
    Zol_RegisterChannel(interp, chan);
    EXPECT_EQ(ZOL_OK, Zol_PopChannelLayer(interp, chan));
    EXPECT_EQ(0, stream.closed);
    EXPECT_EQ(chan, Zol_FindChannel(interp, "base", NULL));
    EXPECT_EQ(ZOL_OK, Zol_DropChannelFromInterp(interp, chan));
    EXPECT_EQ(ZOL_OK, Zol_PopChannelLayer(interp, chan));
    EXPECT_EQ(1, stream.closed);
    Zol_DeleteInterp(interp);
}

// Only its address matters; the test never calls it.
int OldBlockMode(Zol_ClientData, int) { return 0; }

TEST_F(ChannelRecordTest, DriverRecordAccessors)
{
    EXPECT_STREQ("mem", Zol_ChannelTypeName(&memChannelType));
    EXPECT_EQ(2, Zol_ChannelTypeVersion(&memChannelType));
    EXPECT_EQ(&MemBlockMode, Zol_ChannelTypeSetBlocking(&memChannelType));
    EXPECT_EQ(&MemInput, Zol_ChannelTypeReadInput(&memChannelType));
    EXPECT_EQ(&MemOutput, Zol_ChannelTypeWriteOutput(&memChannelType));
    EXPECT_EQ(&MemClose, Zol_ChannelTypeCloseInstance(&memChannelType));
    EXPECT_EQ(nullptr, Zol_ChannelTypeSeekTo(&memChannelType));
    // The older layout keeps its block-mode procedure in the second word.
    Zol_ChannelType old = memChannelType;
    old.version = reinterpret_cast<Zol_DriverVersion>(&OldBlockMode);
    old.setBlocking = NULL;
    // The word holds the address of a procedure and not a known version mark, so the record counts
    // as version 1 and the accessor takes the procedure from that word.
    EXPECT_EQ(1, Zol_ChannelTypeVersion(&old));
    EXPECT_EQ(&OldBlockMode, Zol_ChannelTypeSetBlocking(&old));

    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "acc");
    EXPECT_EQ(ZOL_WRITABLE, Zol_ChannelModes(chan));
    EXPECT_EQ(&memChannelType, Zol_ChannelDriver(chan));
    EXPECT_EQ(&stream, Zol_ChannelDriverData(chan));
    EXPECT_EQ(0, Zol_ChannelOwnerThread(chan));
    Zol_ClientData handle;
    // The call must fail, so handle is never set and never read.
    EXPECT_EQ(ZOL_ERROR, Zol_ChannelHandle(chan, ZOL_WRITABLE, &handle));
    Zol_Close(NULL, chan);
}

/*
 * Standard channels and finalisation, each in a child process.
 */

TEST_F(ChannelRecordTest, StandardChannelsAreMadeOnFirstUse)
{
    TempFile out, err;
    int status = InChild([&]() -> int {
        // The redirection comes first because the standard channels are made over the descriptors
        // as they are at the first fetch.
        RedirectTo(1, out.path);
        RedirectTo(2, err.path);
        Zol_Channel stdoutChan = Zol_FetchStdChannel(ZOL_STDOUT);
        Zol_Channel stderrChan = Zol_FetchStdChannel(ZOL_STDERR);
        if (stdoutChan == NULL || stderrChan == NULL ||
            Zol_FetchStdChannel(ZOL_STDOUT) != stdoutChan) {
            return 10;
        }
        // With no interpreter in this process, the one reference is that of the library itself.
        if (std::string(Zol_ChannelName(stdoutChan)) != "file1" ||
            Option(stdoutChan, "-buffering") != "line" ||
            Option(stderrChan, "-buffering") != "none" ||
            Option(stdoutChan, "-translation") != "crlf" ||
            stdoutChan->shared->interpRefs != 1) {
            return 11;
        }
        // The line-buffered output is written at its "\n", which becomes "\r\n", and the
        // unbuffered error output at once. The files can therefore be checked without a flush.
        Zol_WriteUtf(stdoutChan, "line\n", -1);
        Zol_WriteUtf(stderrChan, "e", -1);
        if (out.Contents() != "line\r\n" || err.Contents() != "e") {
            return 12;
        }
        // Left in the buffer: finalisation writes it.
        Zol_WriteUtf(stdoutChan, "partial", -1);
        if (out.Contents() != "line\r\n") {
            return 13;
        }
        Zol_FinalizeAndExit(7);
    });
    // The script of checks returns 10 to 13 on failure, so 7 proves that the child reached the
    // last call and that it passed the exit status on.
    EXPECT_EQ(7, status);
    EXPECT_EQ("line\r\npartial", out.Contents());
}

TEST_F(ChannelRecordTest, StandardInputInheritedAndClosed)
{
    TempFile in("one\r\ntwo\rthree\n");
    int status = InChild([&]() -> int {
        int fd = open(in.path.c_str(), O_RDONLY);
        // The file takes over descriptor 0, after which the first descriptor is no longer needed.
        dup2(fd, 0);
        close(fd);
        Zol_Channel stdinChan = Zol_FetchStdChannel(ZOL_STDIN);
        if (stdinChan == NULL || Option(stdinChan, "-translation") != "auto" ||
            Option(stdinChan, "-buffering") != "line") {
            return 10;
        }
        // The calls are joined by ||, which runs them from left to right, so they read the lines
        // in order. The three lines end in "\r\n", "\r" and "\n", all accepted in auto mode.
        if (Gets(stdinChan) != "one" || Gets(stdinChan) != "two" ||
            Gets(stdinChan) != "three" || Gets(stdinChan) != "<-1>") {
            return 11;
        }
        return 0;
    });
    EXPECT_EQ(0, status);

    // Descriptor 0 closed: no standard input; the standard output made
    // after it is not taken for it; the next channel created is.
    status = InChild([&]() -> int {
        close(0);
        if (Zol_FetchStdChannel(ZOL_STDIN) != NULL) {
            return 10;
        }
        Zol_Channel stdoutChan = Zol_FetchStdChannel(ZOL_STDOUT);
        // Asking again between the two steps shows that the place of the standard input is still
        // empty. The count of 1 shows that the output is held for one standard place and not for
        // two.
        if (stdoutChan == NULL || Zol_FetchStdChannel(ZOL_STDIN) != NULL ||
            stdoutChan->shared->interpRefs != 1) {
            return 11;
        }
        MemStream stream;
        Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "mem");
        // The channel was made without any mention of the standard input. Creating it was enough
        // to fill the empty place, which also gave it the library's reference.
        if (Zol_FetchStdChannel(ZOL_STDIN) != chan ||
            chan->shared->interpRefs != 1 || !Zol_IsStdChannel(chan)) {
            return 12;
        }
        return 0;
    });
    EXPECT_EQ(0, status);
}

TEST_F(ChannelRecordTest, ClosedStandardOutputIsReplacedByTheNextChannel)
{
    TempFile out, file;
    int status = InChild([&]() -> int {
        RedirectTo(1, out.path);
        Zol_Interp *interp = Zol_CreateInterp();
        Zol_Channel old = Zol_FindChannel(interp, "stdout", NULL);
        // One reference belongs to the library's standard place and one to the interpreter.
        if (old == NULL || old->shared->interpRefs != 2) {
            return 10;
        }
        if (Zol_ForgetChannel(interp, old) != 0) {
            return 11;
        }
        // Forgetting released the library's reference as well as the interpreter's; otherwise the
        // fetch would still return the old channel.
        if (Zol_FetchStdChannel(ZOL_STDOUT) != NULL ||
            Zol_FindChannel(interp, "stdout", NULL) != NULL) {
            return 12;
        }
        Zol_Channel chan = ZolpOpenFileChannelNamed(
            interp, file.path.c_str(), file.path.c_str(), O_WRONLY, 0, 0);
        if (chan == NULL || Zol_FetchStdChannel(ZOL_STDOUT) != chan) {
            return 13;
        }
        Zol_RegisterChannel(interp, chan);
        // The name "stdout" follows the standard place, so it now leads to the file, although the
        // channel's own name is different.
        if (Zol_FindChannel(interp, "stdout", NULL) != chan) {
            return 14;
        }
        Zol_ResetResult(interp);
        Zol_AppendChannelNames(interp, "stdout");
        if (std::string(Zol_GetStringResult(interp)) != "stdout") {
            return 15;
        }
        Zol_WriteUtf(chan, "to the file\n", -1);
        Zol_FinalizeAndExit(0);
    });
    EXPECT_EQ(0, status);
    // The text was still to be flushed or had been written by the time the child ended; either way
    // it has "\r\n" in the file, and nothing reached the redirected descriptor 1.
    EXPECT_EQ("to the file\r\n", file.Contents());
    EXPECT_EQ("", out.Contents());
}

TEST_F(ChannelRecordTest, FinalisationFlushesAndClosesEveryChannel)
{
    TempFile held, loose, out;
    int status = InChild([&]() -> int {
        RedirectTo(1, out.path);
        Zol_Interp *interp = Zol_CreateInterp();
        Zol_Channel a = ZolpOpenFileChannelNamed(
            interp, held.path.c_str(), held.path.c_str(), O_WRONLY, 0, 0);
        Zol_Channel b = ZolpOpenFileChannelNamed(
            interp, loose.path.c_str(), loose.path.c_str(), O_WRONLY, 0, 0);
        Zol_RegisterChannel(interp, a);
        // Non-blocking output could be left to the event loop, which does not run here;
        // finalisation must write it before the process ends.
        Zol_ConfigureChannel(NULL, a, "-blocking", "0");
        Zol_WriteUtf(a, "held by an interpreter", -1);
        // No interpreter knows this channel, so finalisation has to find it without the help of an
        // interpreter's table.
        Zol_WriteUtf(b, "held by nobody", -1);
        Zol_Channel stdoutChan = Zol_FetchStdChannel(ZOL_STDOUT);
        // Full buffering keeps the short text in memory, so that its arrival in the file is the
        // work of finalisation.
        Zol_ConfigureChannel(NULL, stdoutChan, "-buffering", "full");
        Zol_WriteUtf(stdoutChan, "standard", -1);
        Zol_FinalizeAndExit(3);
    });
    EXPECT_EQ(3, status);
    EXPECT_EQ("held by an interpreter", held.Contents());
    EXPECT_EQ("held by nobody", loose.Contents());
    EXPECT_EQ("standard", out.Contents());

    // The standard descriptors stay open through finalisation, and a
    // channel still held by an interpreter is dead afterwards.
    status = InChild([&]() -> int {
        Zol_Interp *interp = Zol_CreateInterp();
        Zol_FetchStdChannel(ZOL_STDOUT);
        MemStream stream;
        Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "mem");
        Zol_RegisterChannel(interp, chan);
        Zol_ShutdownThread();
        // F_GETFD fails on a closed descriptor, so a result of 0 or more shows that descriptor 1
        // is still open. The memory channel, in contrast, has been closed exactly once.
        if (fcntl(1, F_GETFD) < 0 || stream.closed != 1) {
            return 10;
        }
        errno = 0;
        // The interpreter's reference keeps the record, so the handle may still be passed, but
        // each of these calls must fail. errno was set to 0 beforehand and is checked right after
        // the first write, before another call could change it.
        if (Zol_Write(chan, "x", 1) != -1 || errno != EINVAL ||
            Zol_WriteUtf(chan, "x", 1) != -1 || Zol_FlushOutput(chan) != -1 ||
            Read(chan) != "<-1>" || Gets(chan) != "<-1>" ||
            Zol_SeekChannel(chan, 0, 0) != -1) {
            return 11;
        }
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        Zol_ResetResult(interp);
        // A NULL option name asks for all options. Reading and setting options fail with the same
        // message, left in the interpreter that was passed in.
        if (Zol_ReadChannelOption(interp, chan, NULL, &ds) != ZOL_ERROR ||
            std::string(Zol_GetStringResult(interp)) !=
                "unable to access channel: invalid channel") {
            return 12;
        }
        Zol_ResetResult(interp);
        if (Zol_ConfigureChannel(interp, chan, "-buffering", "none") != ZOL_ERROR ||
            std::string(Zol_GetStringResult(interp)) !=
                "unable to access channel: invalid channel") {
            return 13;
        }
        return 0;
    });
    EXPECT_EQ(0, status);
}

} // namespace
