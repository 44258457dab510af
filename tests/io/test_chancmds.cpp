// The channel commands run as scripts in a fresh interpreter: round trips
// through temporary files, the forms of puts and read, seek and tell,
// fconfigure, eof and fblocked, open's access strings, and every usage and
// error message.

#include "tests/io/chan_support.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "io/fs.h"
#include "io/openmode.h"

using namespace chantest;

namespace {

// Pairing the return code with the result text means that a test comparing two of these pins the
// message as well as success or failure.
struct Outcome {
    int code;
    std::string result;
};

bool operator==(const Outcome &a, const Outcome &b)
{
    return a.code == b.code && a.result == b.result;
}

// Googletest finds this operator through the namespace of Outcome and uses it when a comparison
// fails, so a mismatch shows the code and the text instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Outcome &outcome)
{
    return out << "{code " << outcome.code << ", \"" << outcome.result
               << "\"}";
}

Outcome Ok(const std::string &result)
{
    return Outcome{ZOL_OK, result};
}

Outcome Error(const std::string &result)
{
    return Outcome{ZOL_ERROR, result};
}

// The script goes over as a C string with length -1, so it must not hold a NUL byte. The result is
// copied by its own length, which keeps the Outcome usable after the next script replaces the
// interpreter's result.
Outcome RunIn(Zol_Interp *interp, const std::string &script)
{
    int code = Zol_EvalScript(interp, script.c_str(), -1, 0);
    int length;
    const char *text = Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
    return Outcome{code, std::string(text, length)};
}

// Googletest builds a new fixture object for each test, so variables and channel registrations
// made by one script do not reach the interpreter of the next test.
class ChanCmdTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // The base set-up initialises the library's subsystems and has to come before the
        // interpreter is created.
        ChannelTest::SetUp();
        interp = Zol_CreateInterp();
    }
    void TearDown() override { Zol_DeleteInterp(interp); }

    Outcome Run(const std::string &script) { return RunIn(interp, script); }

    // Opens `path` with `access` and answers the channel's name.
    std::string Open(const std::string &path, const std::string &access = "r")
    {
        // Both strings are pasted into the script unquoted. An access of "{WRONLY CREAT EXCL}
        // 0600" therefore supplies the access and the permissions as two words, and an empty one
        // leaves the access word out. The path must be a single plain word. If the open fails, the
        // test goes on and the error text is returned in place of a name.
        Outcome outcome = Run("open " + path + " " + access);
        EXPECT_EQ(ZOL_OK, outcome.code) << outcome.result;
        return outcome.result;
    }

    // An unset variable reads as "<unset>", which lets a test tell it from one that was set to the
    // empty string.
    std::string Var(const char *name)
    {
        Zol_Obj *value = Zol_GetVarValue(interp, name, NULL, 0);
        return value == NULL ? "<unset>" : Zol_GetObjString(value);
    }

    Zol_Interp *interp = nullptr;
};

TEST_F(ChanCmdTest, WriteThenReadBack)
{
    TempFile file;
    std::string out = Open(file.path, "w");
    EXPECT_EQ(0u, out.find("file"));
    EXPECT_EQ(Ok(""), Run("puts " + out + " one"));
    EXPECT_EQ(Ok(""), Run("puts -nonewline " + out + " two"));
    // The trailing word may be a shortened "nonewline". With an empty string to print, this call
    // adds nothing at all to the file.
    EXPECT_EQ(Ok(""), Run("puts " + out + " {} nonew"));
    // An empty trailing word is also taken as the flag, so "three" gets no line end and runs
    // straight into the "x y" of the next call.
    EXPECT_EQ(Ok(""), Run("puts " + out + " three {}"));
    EXPECT_EQ(Ok(""), Run("puts " + out + " {x y}"));
    EXPECT_EQ(Ok(""), Run("flush " + out));
    // The file is read through its own descriptor, past the channel, so the flush above is needed
    // for the text to be there. Line ends show as \r\n because the channel's default output
    // translation is crlf.
    EXPECT_EQ("one\r\ntwothreex y\r\n", file.Contents());
    EXPECT_EQ(Ok(""), Run("close " + out));
    EXPECT_EQ(Error("can not find channel named \"" + out + "\""),
              Run("close " + out));

    std::string in = Open(file.path);
    EXPECT_EQ(Ok("one"), Run("gets " + in));
    // With a variable name, gets answers the number of characters and stores the line: "two" 3,
    // "three" 5 and "x y" 3 make 11.
    EXPECT_EQ(Ok("11"), Run("gets " + in + " line"));
    EXPECT_EQ("twothreex y", Var("line"));
    // The last line ended in a newline, so the reader has not yet run into the end of the file.
    // The next gets finds nothing, and from then on eof answers 1.
    EXPECT_EQ(Ok("0"), Run("eof " + in));
    EXPECT_EQ(Ok(""), Run("gets " + in));
    EXPECT_EQ(Ok("1"), Run("eof " + in));
    // At the end of the file the count is -1 and the variable is overwritten with an empty string,
    // so the earlier line does not linger in it.
    EXPECT_EQ(Ok("-1"), Run("gets " + in + " line"));
    EXPECT_EQ("", Var("line"));
    EXPECT_EQ(Ok("0"), Run("fblocked " + in));
    EXPECT_EQ(Ok(""), Run("close " + in));
}

TEST_F(ChanCmdTest, ReadForms)
{
    TempFile file("abc\ndef\n\n");
    std::string in = Open(file.path);
    EXPECT_EQ(Ok("ab"), Run("read " + in + " 2"));
    EXPECT_EQ(Ok(""), Run("read " + in + " 0"));
    // What remains is "c\ndef\n\n"; the switch removes one newline from the end, not the whole run
    // of them.
    EXPECT_EQ(Ok("c\ndef\n"), Run("read -nonewline " + in));
    EXPECT_EQ(Ok(""), Run("read " + in));
    // Seeking back makes the channel readable again after the previous read reached the end of the
    // file.
    EXPECT_EQ(Ok(""), Run("seek " + in + " 0"));
    EXPECT_EQ(Ok("abc\ndef\n"), Run("read " + in + " nonewline"));
    EXPECT_EQ(Ok(""), Run("seek " + in + " 0"));
    // Asking for 100 characters of a 9-character file gives what there is, and a read by count
    // keeps both final newlines.
    EXPECT_EQ(Ok("abc\ndef\n\n"), Run("read " + in + " 100"));
    // A word not beginning with a digit is the flag or nothing.
    EXPECT_EQ(Error("bad argument \"-1\": should be \"nonewline\""),
              Run("read " + in + " -1"));
    EXPECT_EQ(Error("bad argument \"nonew\": should be \"nonewline\""),
              Run("read " + in + " nonew"));
    // This word begins with a digit, so it is parsed as a count, and the complaint is about its
    // range instead of the flag's spelling.
    EXPECT_EQ(Error("integer value too large to represent"),
              Run("read " + in + " 99999999999"));
    EXPECT_EQ(Ok(""), Run("close " + in));
}

TEST_F(ChanCmdTest, BinaryReadDropsNewlineOfBytes)
{
    // The byte 0xff cannot occur in valid UTF-8, so the test would notice if the data were treated
    // as text while the newline is being removed.
    TempFile file("\xff\x01\n");
    std::string in = Open(file.path);
    EXPECT_EQ(Ok(""), Run("fconfigure " + in + " -translation binary"));
    ASSERT_EQ(ZOL_OK, Run("read -nonewline " + in).code);
    int length;
    // Run has already taken the result as a string. The bytes are fetched from the interpreter's
    // result object here because the string form may not match them one for one.
    unsigned char *bytes =
        Zol_GetByteArrayFromObj(Zol_GetObjResult(interp), &length);
    ASSERT_EQ(2, length);
    EXPECT_EQ(0xff, bytes[0]);
    EXPECT_EQ(0x01, bytes[1]);
    EXPECT_EQ(Ok(""), Run("close " + in));
}

TEST_F(ChanCmdTest, SeekAndTell)
{
    // Each digit equals its own offset, so the text that a read returns shows where the channel
    // stood.
    TempFile file("0123456789");
    std::string ch = Open(file.path, "r+");
    EXPECT_EQ(Ok("0"), Run("tell " + ch));
    EXPECT_EQ(Ok(""), Run("seek " + ch + " 4"));
    EXPECT_EQ(Ok("45"), Run("read " + ch + " 2"));
    // Reading two characters from offset 4 leaves the script at 6, and 6 - 3 is 3. The move must
    // count from what the script has consumed, even if the driver has read further ahead into the
    // buffer.
    EXPECT_EQ(Ok(""), Run("seek " + ch + " -3 cur"));
    EXPECT_EQ(Ok("3"), Run("tell " + ch));
    EXPECT_EQ(Ok(""), Run("seek " + ch + " -1 end"));
    EXPECT_EQ(Ok("9"), Run("read " + ch));
    EXPECT_EQ(Ok(""), Run("seek " + ch + " 2 start"));
    EXPECT_EQ(Ok("2"), Run("tell " + ch));
    // Offsets beyond 32 bits are kept whole.
    EXPECT_EQ(Ok(""), Run("seek " + ch + " 5000000000"));
    // 5000000000 is larger than 4294967295, so an offset cut to 32 bits anywhere on the way would
    // come back as a different number.
    EXPECT_EQ(Ok("5000000000"), Run("tell " + ch));
    EXPECT_EQ(Ok(""), Run("seek " + ch + " 1 current"));
    EXPECT_EQ(Ok("5000000001"), Run("tell " + ch));

    // A position before the start of the file is refused by the system, and the script sees the
    // reason after the channel's name.
    EXPECT_EQ(Error("error during seek on \"" + ch + "\": invalid argument"),
              Run("seek " + ch + " -100"));
    EXPECT_EQ(Error("bad origin \"sideways\": must be start, current, or end"),
              Run("seek " + ch + " 0 sideways"));
    EXPECT_EQ(Error("expected integer but got \"x\""),
              Run("seek " + ch + " x"));
    EXPECT_EQ(Ok(""), Run("close " + ch));
    // Seeking far past the end without writing must leave the file's contents and length as they
    // were.
    EXPECT_EQ("0123456789", file.Contents());
}

TEST_F(ChanCmdTest, TellOfUnseekableChannelIsMinusOne)
{
    // A pipe has no file position: tell reports that as -1 without an error, whereas seek fails
    // with the system's reason.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    Zol_RegisterChannel(interp, chan);
    std::string name = Zol_ChannelName(chan);
    EXPECT_EQ(Ok("-1"), Run("tell " + name));
    EXPECT_EQ(Error("error during seek on \"" + name + "\": invalid seek"),
              Run("seek " + name + " 0"));
    EXPECT_EQ(Ok(""), Run("close " + name));
    close(fds[1]);
}

TEST_F(ChanCmdTest, NonBlockingGetsAndFblocked)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    Zol_RegisterChannel(interp, chan);
    std::string name = Zol_ChannelName(chan);
    EXPECT_EQ(Ok(""), Run("fconfigure " + name + " -blocking 0"));
    EXPECT_EQ(Ok("0"), Run("fconfigure " + name + " -blocking"));

    ASSERT_EQ(4, write(fds[1], "part", 4));
    // "part" has no line end yet, so gets hands over nothing. The four bytes stay buffered in the
    // channel and are not lost.
    EXPECT_EQ(Ok(""), Run("gets " + name));
    EXPECT_EQ(Ok("1"), Run("fblocked " + name));
    // The count of -1 stands for both "no full line yet" and "end of file"; fblocked and eof tell
    // a script which of the two it met.
    EXPECT_EQ(Ok("-1"), Run("gets " + name + " line"));
    EXPECT_EQ("", Var("line"));
    EXPECT_EQ(Ok("0"), Run("eof " + name));

    ASSERT_EQ(2, write(fds[1], "s\n", 2));
    // The buffered "part" and the newly arrived "s\n" join into one line, and a successful gets
    // clears the blocked state.
    EXPECT_EQ(Ok("parts"), Run("gets " + name));
    EXPECT_EQ(Ok("0"), Run("fblocked " + name));
    // Closing the sole write end turns the empty pipe from would-block into end of file, so the
    // same -1 now comes with eof answering 1.
    close(fds[1]);
    EXPECT_EQ(Ok("-1"), Run("gets " + name + " line"));
    EXPECT_EQ(Ok("1"), Run("eof " + name));
    EXPECT_EQ(Ok(""), Run("close " + name));
}

// A refused read is an error even when the channel is left at its end of
// file or blocked: the refusal's reason must reach the script.
TEST_F(ChanCmdTest, GetsReportsRefusalAtEndOfFile)
{
    TempFile file("x\n");
    std::string in = Open(file.path);
    EXPECT_EQ(Ok("x\n"), Run("read " + in));
    EXPECT_EQ(Ok("1"), Run("eof " + in));
    // The script has no way to bring about a pending error, so the test takes the channel itself
    // and sets its state by hand.
    Zol_Channel chan = Zol_FindChannel(interp, in.c_str(), NULL);
    ASSERT_NE(nullptr, chan);

    // This sets up an end-of-file mark together with an unreported error. The error must win,
    // since a plain -1 would hide it.
    chan->shared->flagBits |= ZOL_CHAN_STICKY_EOF;
    chan->shared->pendingErrno = EIO;
    EXPECT_EQ(Error("error reading \"" + in + "\": I/O error"),
              Run("gets " + in + " line"));
    // The refused read raises its error before the variable is touched, so it was never created.
    EXPECT_EQ("<unset>", Var("line"));

    chan->shared->flagBits |= ZOL_CHAN_BLOCKED;
    // Reporting the error used it up, so it is set again for the form of gets without a variable,
    // this time with the blocked flag as well.
    chan->shared->pendingErrno = EIO;
    EXPECT_EQ(Error("error reading \"" + in + "\": I/O error"),
              Run("gets " + in));
    // The refused read leaves the channel not blocked, although the flag was set just before it.
    EXPECT_EQ(Ok("0"), Run("fblocked " + in));

    // Nothing pending: the end of file is no error.
    EXPECT_EQ(Ok("-1"), Run("gets " + in + " line"));
    EXPECT_EQ(Ok(""), Run("close " + in));
}

TEST_F(ChanCmdTest, GetsLeavesVariableErrors)
{
    TempFile file("x\n");
    std::string in = Open(file.path);
    // Creating one element makes arr an array, so storing a line in arr as a plain variable must
    // fail. The variable's own message has to reach the script, not one about reading.
    Zol_SetVarString(interp, "arr(a)", "1", 0);
    Outcome outcome = Run("gets " + in + " arr");
    EXPECT_EQ(ZOL_ERROR, outcome.code);
    EXPECT_EQ("can't set \"arr\": variable is array", outcome.result);
    EXPECT_EQ(Ok(""), Run("close " + in));
}

TEST_F(ChanCmdTest, Fconfigure)
{
    TempFile file;
    std::string ch = Open(file.path, "w");
    Outcome all = Run("fconfigure " + ch);
    ASSERT_EQ(ZOL_OK, all.code);
    // The encoding's value depends on the system, so the listing is checked on either side of it:
    // a fixed beginning, then the options that follow.
    EXPECT_EQ(0u, all.result.find("-blocking 1 -buffering full -buffersize "
                                  "4096 -encoding "))
        << all.result;
    EXPECT_NE(std::string::npos,
              all.result.find(" -eofchar {} -translation crlf"))
        << all.result;

    EXPECT_EQ(Ok(""), Run("fconfigure " + ch +
                          " -buffering line -buffersize 100 -translation lf"));
    EXPECT_EQ(Ok("line"), Run("fconfigure " + ch + " -buffering"));
    EXPECT_EQ(Ok("100"), Run("fconfigure " + ch + " -buffersize"));
    EXPECT_EQ(Ok("lf"), Run("fconfigure " + ch + " -translation"));

    // The first failing pair ends the command; earlier pairs stay.
    EXPECT_EQ(Error("bad value for -translation: must be one of auto, binary, "
                    "cr, lf, crlf, or platform"),
              Run("fconfigure " + ch +
                  " -buffering none -translation bogus -buffersize 200"));
    // Pairs are applied from left to right: "none" took effect, "bogus" stopped the command, and
    // the 200 was never reached, so the size below is still 100.
    EXPECT_EQ(Ok("none"), Run("fconfigure " + ch + " -buffering"));
    EXPECT_EQ(Ok("100"), Run("fconfigure " + ch + " -buffersize"));

    Outcome bad = Run("fconfigure " + ch + " -colour");
    EXPECT_EQ(ZOL_ERROR, bad.code);
    EXPECT_EQ(0u, bad.result.find("bad option \"-colour\": should be one of "))
        << bad.result;
    EXPECT_EQ(Ok(""), Run("close " + ch));
}

TEST_F(ChanCmdTest, OpenAccessModes)
{
    TempFile file("old\n");
    // Append access writes at the end.
    std::string ch = Open(file.path, "a");
    // The channel starts after the four existing bytes, and its line end is \r\n although the old
    // line ends in a bare \n.
    EXPECT_EQ(Ok(""), Run("puts " + ch + " new"));
    EXPECT_EQ(Ok(""), Run("close " + ch));
    EXPECT_EQ("old\nnew\r\n", file.Contents());

    // w+ truncates and reads back.
    ch = Open(file.path, "w+");
    EXPECT_EQ(Ok(""), Run("puts -nonewline " + ch + " xyz"));
    EXPECT_EQ(Ok(""), Run("seek " + ch + " 0"));
    EXPECT_EQ(Ok("xyz"), Run("read " + ch));
    EXPECT_EQ(Ok(""), Run("close " + ch));

    // The list form with permissions for a new file.
    std::string created = file.path + ".made";
    ch = Open(created, "{WRONLY CREAT EXCL} 0600");
    EXPECT_EQ(Ok(""), Run("close " + ch));
    struct stat info;
    ASSERT_EQ(0, stat(created.c_str(), &info));
    // 0600 grants nothing to group or others, so an ordinary umask takes nothing away and the mode
    // can be compared exactly.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    // EXCL together with CREAT insists on making the file, so the same open fails the second time.
    Outcome again = Run("open " + created + " {WRONLY CREAT EXCL}");
    EXPECT_EQ(Error("couldn't open \"" + created + "\": file already exists"),
              again);
    // TempFile removes its own path and not this second file, so the test has to delete it.
    unlink(created.c_str());

    // The default access is read-only.
    ch = Open(file.path, "");
    EXPECT_EQ(Error("channel \"" + ch + "\" wasn't opened for writing"),
              Run("puts " + ch + " x"));
    EXPECT_EQ(Error("channel \"" + ch + "\" wasn't opened for writing"),
              Run("flush " + ch));
    EXPECT_EQ(Ok(""), Run("close " + ch));

    ch = Open(file.path, "w");
    EXPECT_EQ(Error("channel \"" + ch + "\" wasn't opened for reading"),
              Run("gets " + ch));
    EXPECT_EQ(Error("channel \"" + ch + "\" wasn't opened for reading"),
              Run("read " + ch));
    EXPECT_EQ(Error("channel \"" + ch + "\" wasn't opened for reading"),
              Run("fblocked " + ch));
    // eof checks no mode.
    EXPECT_EQ(Ok("0"), Run("eof " + ch));
    EXPECT_EQ(Ok(""), Run("close " + ch));
}

TEST_F(ChanCmdTest, OpenErrors)
{
    TempFile file;
    const std::string &p = file.path;
    EXPECT_EQ(Error("couldn't open \"/nonexistent/dir/x\": no such file or "
                    "directory"),
              Run("open /nonexistent/dir/x"));
    // The messages show two ways of reading the access word. Short forms such as "rw" are refused
    // as "illegal", while an unknown word in a list of flags is "invalid" and brings the accepted
    // names. A list that names no direction, such as CREAT or the empty list, gets a message of
    // its own.
    std::vector<std::pair<std::string, Outcome>> cases = {
        {"open " + p + " rw", Error("illegal access mode \"rw\"")},
        {"open " + p + " r+x", Error("illegal access mode \"r+x\"")},
        {"open " + p + " x", Error("illegal access mode \"x\"")},
        {"open " + p + " {RDWR FOO}",
         Error("invalid access mode \"FOO\": must be RDONLY, WRONLY, RDWR, "
               "APPEND, CREAT EXCL, NOCTTY, NONBLOCK, or TRUNC")},
        {"open " + p + " CREAT",
         Error("access mode must include either RDONLY, WRONLY, or RDWR")},
        {"open " + p + " {}",
         Error("access mode must include either RDONLY, WRONLY, or RDWR")},
        {"open " + p + " r abc", Error("expected integer but got \"abc\"")},
        {"open", Error("wrong # args: should be \"open fileName ?access? "
                       "?permissions?\"")},
        {"open a b c d", Error("wrong # args: should be \"open fileName "
                               "?access? ?permissions?\"")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.second, Run(c.first)) << c.first;
    }

    // The braces keep the lone quote from the script parser, so the access word arrives as RDWR
    // followed by a quote, and it is the splitting into a list that fails.
    Outcome list = Run("open " + p + " {RDWR \"}");
    EXPECT_EQ(Error("unmatched open quote in list"), list);
    Zol_Obj *info = Zol_GetVarValue(interp, "errorInfo", NULL, ZOL_GLOBAL_ONLY);
    ASSERT_NE(nullptr, info);
    // The trace must quote the access word as it was given, stray quote included.
    EXPECT_NE(std::string::npos,
              std::string(Zol_GetObjString(info))
                  .find("\n    while processing open access modes \"RDWR \"\""))
        << Zol_GetObjString(info);

}

TEST_F(ChanCmdTest, PipelineWordsAndSwitches)
{
    // The name of a pipeline channel is not fixed, so the script closes it itself and ends with a
    // known value to compare.
    EXPECT_EQ(Ok("opened"),
              Run("set f [open |cat]; close $f; set x opened"));
    // A bad access word is refused for a pipeline just as it is for a file.
    EXPECT_EQ(Error("illegal access mode \"q\""), Run("open |cat q"));
    EXPECT_EQ(Error("unmatched open quote in list"), Run("open {|cat \"}"));
    // The newline that echo prints survives because of the switch, and "--" ends the switches
    // before the command's words begin.
    EXPECT_EQ(Ok("-ls\n"), Run("exec -keepnewline -- echo -ls"));
    // A command run in the background answers with a list, here of one element for the single
    // command started.
    EXPECT_EQ(Ok("1"), Run("llength [exec -keepnewline -- true &]"));
    EXPECT_EQ(Error("bad switch \"-keep\": must be -keepnewline or --"),
              Run("exec -keep ls"));
    const std::string usage =
        "wrong # args: should be \"exec ?switches? arg ?arg ...?\"";
    EXPECT_EQ(Error(usage), Run("exec"));
    // Switches do not count as the command: with nothing after them, exec gives the same usage
    // message as with no words at all.
    EXPECT_EQ(Error(usage), Run("exec -keepnewline"));
    EXPECT_EQ(Error(usage), Run("exec -keepnewline --"));
}

TEST_F(ChanCmdTest, UsageMessages)
{
    // No channel is named "a", yet the cases with surplus words expect the usage text, so the word
    // count must be checked before the channel is looked up.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"puts", "puts ?-nonewline? ?channelId? string"},
        {"puts a b c d", "puts ?-nonewline? ?channelId? string"},
        {"flush", "flush channelId"},
        {"flush a b", "flush channelId"},
        {"gets", "gets channelId ?varName?"},
        {"gets a b c", "gets channelId ?varName?"},
        {"seek a", "seek channelId offset ?origin?"},
        {"seek a b c d", "seek channelId offset ?origin?"},
        {"tell", "tell channelId"},
        {"close", "close channelId"},
        {"close a b", "close channelId"},
        {"fconfigure", "fconfigure channelId ?optionName? ?value? "
                       "?optionName value?..."},
        {"fconfigure a b c d", "fconfigure channelId ?optionName? ?value? "
                               "?optionName value?..."},
        {"eof", "eof channelId"},
        {"fblocked a b", "fblocked channelId"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Error("wrong # args: should be \"" + c.second + "\""),
                  Run(c.first))
            << c.first;
    }
    const std::string readUsage = "wrong # args: should be \"read channelId "
                                  "?numChars?\" or \"read ?-nonewline? "
                                  "channelId\"";
    EXPECT_EQ(Error(readUsage), Run("read"));
    EXPECT_EQ(Error(readUsage), Run("read -nonewline"));
    EXPECT_EQ(Error(readUsage), Run("read a b c"));
    // The switch and a character count belong to different forms of read, so using both is a usage
    // error.
    EXPECT_EQ(Error(readUsage), Run("read -nonewline a 1"));
    // The trailing word must be a leading part of "nonewline": "nonewlinex" runs past its end and
    // "nw" skips letters, so both are refused.
    EXPECT_EQ(Error("bad argument \"nonewlinex\": should be \"nonewline\""),
              Run("puts stdout x nonewlinex"));
    EXPECT_EQ(Error("bad argument \"nw\": should be \"nonewline\""),
              Run("puts stdout x nw"));
}

TEST_F(ChanCmdTest, UnknownChannel)
{
    const std::string missing = "can not find channel named \"nosuch\"";
    // Each command is tried in several of its forms, because the lookup has to fail with the same
    // text whichever way the words are arranged.
    for (const char *script :
         {"puts nosuch x", "puts -nonewline nosuch x", "puts nosuch x nonew",
          "flush nosuch", "gets nosuch", "gets nosuch v", "read nosuch",
          "read -nonewline nosuch", "read nosuch 3", "seek nosuch 0",
          "tell nosuch", "close nosuch", "fconfigure nosuch",
          "fconfigure nosuch -blocking", "fconfigure nosuch -blocking 0",
          "eof nosuch", "fblocked nosuch"}) {
        EXPECT_EQ(Error(missing), Run(script)) << script;
    }
}

TEST_F(ChanCmdTest, StandardOutputAndErrorInChild)
{
    TempFile out;
    TempFile err;
    // Descriptors 1 and 2 are replaced here, which would swallow the test runner's own output, so
    // this happens in a child process. Both files are in place before the child's interpreter
    // first uses a standard channel.
    int status = InChild([&]() {
        RedirectTo(1, out.path);
        RedirectTo(2, err.path);
        Zol_Interp *child = Zol_CreateInterp();
        int code = Zol_EvalScript(child,
                                  "puts hello; puts stdout; "
                                  "puts -nonewline; puts -nonewline {a b}; "
                                  "puts stdout c nonewline; flush stdout; "
                                  "puts stderr oops; puts -nonewline stderr !",
                                  -1, 0);
        // Separate exit statuses tell the parent which step went wrong: 10 plus the code for the
        // script, 20 for the closing of stdout.
        if (code != ZOL_OK) {
            return 10 + code;
        }
        // A closed standard channel is gone for the script.
        if (RunIn(child, "close stdout").code != ZOL_OK ||
            RunIn(child, "puts x").result !=
                "can not find channel named \"stdout\"") {
            return 20;
        }
        return 0;
    });
    EXPECT_EQ(0, status);
    // With a single word, puts prints that word even if it reads "stdout" or "-nonewline". The
    // last two calls add "a b" and "c" without line ends, which gives "a bc".
    EXPECT_EQ("hello\r\nstdout\r\n-nonewline\r\na bc", out.Contents());
    // Nothing flushed stderr, and the child leaves through _exit, which writes out no buffers. The
    // text, even the "!" without a line end, must therefore have been written at once.
    EXPECT_EQ("oops\r\n!", err.Contents());
}

// A driver whose close fails and leaves a message ending in a newline,
// as a command pipeline's error output does.
int FailingClose(Zol_ClientData data, Zol_Interp *interp)
{
    static_cast<MemStream *>(data)->closed++;
    // A close may come without an interpreter, and then there is nowhere to leave the message.
    if (interp != NULL) {
        Zol_AppendResult(interp, "child wrote this\n", static_cast<char *>(NULL));
    }
    // The driver returns an error number besides the message; the close command is expected to
    // show the message and not the text for EIO.
    return EIO;
}

// The entries are positional. Only the name and the close function differ from memChannelType, so
// reads and writes still go through the MemStream.
const Zol_ChannelType failingCloseType = {
    "failclose", ZOL_CHANNEL_VERSION_2, FailingClose, MemInput, MemOutput,
    NULL,        NULL,                  NULL,         NULL,     NULL,
    NULL,        MemBlockMode,          NULL,         NULL,
};

TEST_F(ChanCmdTest, FailedCloseLosesOneNewline)
{
    // The channel keeps a pointer to this object, so the channel has to be closed before the test
    // returns.
    MemStream stream;
    Zol_Channel chan =
        Zol_CreateChannel(&failingCloseType, "failing", &stream, ZOL_WRITABLE);
    Zol_RegisterChannel(interp, chan);
    EXPECT_EQ(Ok(""), Run("puts failing data"));
    EXPECT_EQ(Error("child wrote this"), Run("close failing"));
    EXPECT_EQ(1, stream.closed);
    // The text reaches the driver in spite of the failing close, with the default crlf line end
    // since no translation was configured.
    EXPECT_EQ("data\r\n", stream.Written());
    // A failed close still removes the name from the interpreter, so the script cannot close the
    // channel a second time.
    EXPECT_EQ(Error("can not find channel named \"failing\""),
              Run("close failing"));
}

TEST_F(ChanCmdTest, WriteErrorIsReported)
{
    int status = InChild([&]() {
        // Writes to a descriptor opened for reading fail.
        int fd = open("/dev/null", O_RDONLY);
        // The channel is declared writable over a read-only descriptor, so puts passes the
        // channel's own mode check and the failure comes from the system's write.
        Zol_Channel chan = ZolpMakeFileChannel(fd, ZOL_WRITABLE);
        Zol_Interp *child = Zol_CreateInterp();
        Zol_RegisterChannel(child, chan);
        std::string name = Zol_ChannelName(chan);
        // With full buffering, puts merely stores the text and succeeds; the failure appears at
        // the flush, and the message says "flushing".
        Outcome flushed = RunIn(child, "puts " + name + " x; flush " + name);
        if (!(flushed ==
              Error("error flushing \"" + name + "\": bad file number"))) {
            // A failed expectation in the child would not be counted by the parent, so the child
            // prints what it got and reports through its exit status.
            fprintf(stderr, "%s\n", flushed.result.c_str());
            return 1;
        }
        // Without buffering, puts writes straight away and has to report the failure itself, as
        // "error writing".
        RunIn(child, "fconfigure " + name + " -buffering none");
        Outcome written = RunIn(child, "puts " + name + " x");
        if (!(written ==
              Error("error writing \"" + name + "\": bad file number"))) {
            fprintf(stderr, "%s\n", written.result.c_str());
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(0, status);
}

TEST(OpenModeTest, Flags)
{
    struct Case {
        const char *mode;
        int flags;
        int seekToEnd;
    };
    // Of several direction words the last one counts: "WRONLY RDWR" gives O_RDWR and the reverse
    // order O_WRONLY. The short "a" asks for a seek to the end without O_APPEND, whereas the word
    // APPEND gives both. Matching is by exact case, so "R" and "rdonly" fail.
    const Case cases[] = {
        {"r", O_RDONLY, 0},
        {"r+", O_RDWR, 0},
        {"w", O_WRONLY | O_CREAT | O_TRUNC, 0},
        {"w+", O_RDWR | O_CREAT | O_TRUNC, 0},
        {"a", O_WRONLY | O_CREAT, 1},
        {"a+", O_RDWR | O_CREAT, 1},
        {"RDONLY", O_RDONLY, 0},
        {"WRONLY RDWR", O_RDWR, 0},
        {"RDWR WRONLY", O_WRONLY, 0},
        {"WRONLY APPEND", O_WRONLY | O_APPEND, 1},
        {"CREAT EXCL NOCTTY NONBLOCK TRUNC RDWR",
         O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK | O_TRUNC, 0},
        {"rw", -1, 0},
        {"a++", -1, 0},
        {"R", -1, 0},
        {"rdonly", -1, 0},
        {"{RDWR", -1, 0},
        {"TRUNC", -1, 0},
    };
    for (const Case &c : cases) {
        int seekToEnd = 0;
        EXPECT_EQ(c.flags, ZolParseOpenMode(NULL, c.mode, &seekToEnd))
            << c.mode;
        // After a refused mode the seek answer has no meaning, so it is left unchecked.
        if (c.flags != -1) {
            EXPECT_EQ(c.seekToEnd, seekToEnd) << c.mode;
        }
    }
}

// An encoding that writes each character as the byte of its low eight
// bits, so that U+0000 becomes a NUL byte.
int LowByteFromUtf(Zol_ClientData, const char *src, int srcLen, int,
                   Zol_EncodingState *, char *dst, int dstLen, int *srcReadPtr,
                   int *dstWrotePtr, int *dstCharsPtr)
{
    int read = 0;
    int wrote = 0;
    int result = 0;
    while (read < srcLen) {
        // Room is tested before the next character is decoded, so the read count stops at a
        // character boundary and the caller can resume from there.
        if (wrote >= dstLen) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        Zol_UniChar ch;
        // The two bytes C0 80 decode to U+0000: read moves on by 2 and one zero byte is written.
        read += Zol_DecodeUtf8Char(src + read, &ch);
        dst[wrote++] = static_cast<char>(ch & 0xFF);
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = wrote;
    return result;
}

TEST_F(ChanCmdTest, NativeNameConvertsTextAndRefusesNul)
{
    Zol_Obj *path = Zol_NewStringObj("/tmp/plain name", -1);
    Zol_IncrRefCount(path);
    EXPECT_STREQ("/tmp/plain name", Zol_NativePathName(path));
    Zol_DecrRefCount(path);

    Zol_EncodingType type = {"lowbyte-test", LowByteFromUtf, LowByteFromUtf,
                             NULL, NULL, 1};
    Zol_Encoding *lowByte = Zol_RegisterEncoding(&type);
    // The system encoding is shared by the whole process, so it is set back to "identity" at the
    // end of the test, before this encoding is released.
    ASSERT_EQ(ZOL_OK, Zol_SelectSystemEncoding(NULL, "lowbyte-test"));
    // The literal is split because "b" is a hex digit and would otherwise be taken into the \x80
    // escape. The length 4 covers a, C0, 80 and b.
    path = Zol_NewStringObj("a\xC0\x80" "b", 4);
    Zol_IncrRefCount(path);
    // Clearing errno first shows that the ENOENT below was set by this call.
    errno = 0;
    EXPECT_EQ(nullptr, Zol_NativePathName(path));
    EXPECT_EQ(ENOENT, errno);

    // open reports such a name as a file that does not exist.
    Zol_Obj *open = Zol_NewStringObj("open", -1);
    Zol_IncrRefCount(open);
    Zol_Obj *words[2] = {open, path};
    // The words are passed as ready objects, so the unusual path reaches open without going
    // through the script parser.
    EXPECT_EQ(ZOL_ERROR, Zol_EvalWords(interp, 2, words, 0));
    EXPECT_EQ(std::string("couldn't open \"a\xC0\x80" "b\": no such file or "
                          "directory"),
              Zol_GetObjString(Zol_GetObjResult(interp)));
    Zol_DecrRefCount(open);
    Zol_DecrRefCount(path);
    EXPECT_EQ(ZOL_OK, Zol_SelectSystemEncoding(NULL, "identity"));
    Zol_ReleaseEncoding(lowByte);
    // The relative name was made absolute against the current directory,
    // which the file-system layer keeps for the process.
    ZolForgetCachedCwd();
}

} // namespace
