// Character encodings: the registry and its reference counts, the built-in
// "identity", "utf-8" and "unicode" encodings, conversion into dynamic
// strings and into small caller buffers with characters cut at the end,
// the system encoding, the names listed from library directories, and the
// clearing of the registry at exit.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/interp.h"
#include "core/obj.h"
#include "io/init.h"
#include "platform/platform.h"

namespace {

using Bytes = std::string;

Bytes FromEncoding(const char *name, const Bytes &src)
{
    Zol_Encoding *encoding = Zol_AcquireEncoding(NULL, name);
    EXPECT_NE(nullptr, encoding) << name;
    Zol_DynString ds;
    Zol_ConvertFromEncoding(encoding, src.data(), static_cast<int>(src.size()),
                            &ds);
    Bytes out(ds.text, ds.length);
    Zol_DynStringFree(&ds);
    Zol_ReleaseEncoding(encoding);
    return out;
}

Bytes ToEncoding(const char *name, const Bytes &src)
{
    Zol_Encoding *encoding = Zol_AcquireEncoding(NULL, name);
    EXPECT_NE(nullptr, encoding) << name;
    Zol_DynString ds;
    Zol_ConvertToEncoding(encoding, src.data(), static_cast<int>(src.size()),
                          &ds);
    Bytes out(ds.text, ds.length);
    Zol_DynStringFree(&ds);
    Zol_ReleaseEncoding(encoding);
    return out;
}

class EncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override
    {
        ZolFreeInterp(interp);
        Zol_SelectSystemEncoding(NULL, NULL);
        // The search for encoding files makes the thread's library path
        // value; it goes with the test.
        ZolStoreLibraryPath(NULL);
    }
    Zol_Interp *interp;
};

TEST_F(EncodingTest, BuiltInsAreRegisteredAndIdentityIsTheSystemEncoding)
{
    EXPECT_STREQ("identity", Zol_NameOfEncoding(NULL));
    for (const char *name : {"identity", "utf-8", "unicode"}) {
        Zol_Encoding *encoding = Zol_AcquireEncoding(interp, name);
        ASSERT_NE(nullptr, encoding) << name;
        EXPECT_STREQ(name, Zol_NameOfEncoding(encoding));
        Zol_ReleaseEncoding(encoding);
    }
    Zol_Encoding *system = Zol_AcquireEncoding(NULL, NULL);
    EXPECT_STREQ("identity", Zol_NameOfEncoding(system));
    // Registration, the default encoding and the system encoding each hold
    // "identity" once: registration's reference is the default's.
    EXPECT_EQ(3, system->refCount);
    Zol_ReleaseEncoding(system);
    Zol_ReleaseEncoding(NULL);  // no effect
    EXPECT_STREQ("", Zol_GetStringResult(interp));
}

TEST_F(EncodingTest, ConversionTable)
{
    struct Case {
        const char *encoding;
        bool toExternal;
        Bytes in, out;
    } cases[] = {
        // U+0000 is C0 80 on both sides of "utf-8".
        {"utf-8", true, Bytes("a\xC0\x80z"), Bytes("a\xC0\x80z")},
        {"utf-8", false, Bytes("a\0z", 3), Bytes("a\xC0\x80z")},
        // External bytes that are not UTF-8 arrive as characters of the
        // same value, overlong forms included.
        {"utf-8", false, "\xE9", "\xC3\xA9"},
        {"utf-8", false, "\xF0\x9F\x98\x80",
         "\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80"},
        {"utf-8", false, "\xC1\xA1", "a"},
        // A character cut off at the end decodes its bytes one by one,
        // reading nothing past the end.
        {"utf-8", false, "a\xE4\xB8", "a\xC3\xA4\xC2\xB8"},
        {"utf-8", true, "a\xE4", "a\xC3\xA4"},
        {"identity", false, Bytes("\xFF\0\x80", 3), Bytes("\xFF\0\x80", 3)},
        {"identity", true, "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        // "unicode" is 16-bit units, little-endian on this host.
        {"unicode", true, "A\xE4\xB8\xAD", Bytes("A\0\x2D\x4E", 4)},
        {"unicode", true, "\xC0\x80", Bytes("\0\0", 2)},
        {"unicode", false, Bytes("A\0\x2D\x4E", 4), "A\xE4\xB8\xAD"},
        {"unicode", false, Bytes("\0\0", 2), "\xC0\x80"},
        // An odd last byte is kept as the character of its value instead
        // of vanishing.
        {"unicode", false, Bytes("A\0\xE9", 3), "A\xC3\xA9"},
        {"unicode", false, "\x41", "A"},
    };
    for (const Case &c : cases) {
        Bytes got = c.toExternal ? ToEncoding(c.encoding, c.in)
                                 : FromEncoding(c.encoding, c.in);
        EXPECT_EQ(c.out, got) << c.encoding << (c.toExternal ? " to " : " from ")
                              << testing::PrintToString(c.in);
    }
}

TEST_F(EncodingTest, DynamicConversionEdges)
{
    Zol_Encoding *unicode = Zol_AcquireEncoding(NULL, "unicode");
    Zol_DynString ds;

    // Converting to "unicode" ends with two zero bytes.
    Zol_ConvertToEncoding(unicode, "ab", -1, &ds);
    ASSERT_EQ(4, ds.length);
    EXPECT_EQ(0, std::memcmp(ds.text, "a\0b\0\0\0", 6));
    Zol_DynStringFree(&ds);

    // Length -1 measures "unicode" text up to its first 0 unit, not its
    // first zero byte.
    Zol_ConvertFromEncoding(unicode, Bytes("a\0b\0\0\0", 6).data(), -1, &ds);
    EXPECT_STREQ("ab", ds.text);
    Zol_DynStringFree(&ds);

    // A NULL source is empty; a NULL encoding is the system encoding.
    Zol_ConvertFromEncoding(unicode, NULL, 5, &ds);
    EXPECT_EQ(0, ds.length);
    Zol_DynStringFree(&ds);
    Zol_ConvertFromEncoding(NULL, "\xE9xyz", 2, &ds);
    EXPECT_EQ(Bytes("\xE9x"), Bytes(ds.text, ds.length));
    Zol_DynStringFree(&ds);

    // Text that is not NUL-terminated (a byte array) is never read past
    // its end, even where a character is cut off.
    Zol_Encoding *utf8 = Zol_AcquireEncoding(NULL, "utf-8");
    std::unique_ptr<char[]> exact(new char[2]{'a', '\xE4'});
    Zol_ConvertFromEncoding(utf8, exact.get(), 2, &ds);
    EXPECT_EQ(Bytes("a\xC3\xA4"), Bytes(ds.text, ds.length));
    Zol_DynStringFree(&ds);
    Zol_ConvertToEncoding(utf8, exact.get(), 2, &ds);
    EXPECT_EQ(Bytes("a\xC3\xA4"), Bytes(ds.text, ds.length));
    Zol_DynStringFree(&ds);
    Zol_ConvertToEncoding(unicode, exact.get(), 2, &ds);
    EXPECT_EQ(Bytes("a\0\xE4\0", 4), Bytes(ds.text, ds.length));
    Zol_DynStringFree(&ds);
    Zol_ReleaseEncoding(utf8);

    // Long text grows the string several times; characters that do not
    // fit at the end of one round come whole in the next.
    std::string text;
    for (int i = 0; i < 1000; i++) {
        text += (i % 3 == 0) ? "\xE4\xB8\xAD" : (i % 3 == 1 ? "\xC3\xA9" : "q");
    }
    Bytes external = ToEncoding("unicode", text);
    EXPECT_EQ(2000u, external.size());
    EXPECT_EQ(text, FromEncoding("unicode", external));
    EXPECT_EQ(text, ToEncoding("utf-8", text));
    EXPECT_EQ(text, FromEncoding("utf-8", text));
    Zol_ReleaseEncoding(unicode);
}

// An encoding that forwards to "identity" and records the room it is
// given on each call.
std::vector<int> roomsSeen;
Zol_Encoding *identityForRecorder;

int RecordingProc(Zol_ClientData, const char *src, int srcLen, int flags,
                  Zol_EncodingState *state, char *dst, int dstLen, int *read,
                  int *wrote, int *chars)
{
    roomsSeen.push_back(dstLen);
    return identityForRecorder->toUtf(NULL, src, srcLen, flags, state, dst,
                                      dstLen, read, wrote, chars);
}

TEST_F(EncodingTest, DynamicStringGrowsFrom199To399To799To1599)
{
    identityForRecorder = Zol_AcquireEncoding(NULL, "identity");
    Zol_EncodingType type = {"recorder", RecordingProc, RecordingProc, NULL,
                             NULL, 1};
    Zol_Encoding *recorder = Zol_RegisterEncoding(&type);
    std::string text(1000, 'x');
    text[0] = 'a';
    text[999] = 'z';
    roomsSeen.clear();
    Zol_DynString ds;
    Zol_ConvertFromEncoding(recorder, text.data(), 1000, &ds);
    EXPECT_EQ(text, Bytes(ds.text, ds.length));
    // Rooms 199, then (length - written - 1) for lengths 399, 799, 1599
    // after 197, 396 and 796 bytes.
    EXPECT_EQ((std::vector<int>{199, 201, 402, 802}), roomsSeen);
    Zol_DynStringFree(&ds);
    Zol_ReleaseEncoding(recorder);
    Zol_ReleaseEncoding(identityForRecorder);
}

// "utf-8" that never sees the end flag, so a character cut off at the end
// of the text is always left unread.
int AlwaysPartialProc(Zol_ClientData, const char *src, int srcLen, int flags,
                      Zol_EncodingState *state, char *dst, int dstLen,
                      int *read, int *wrote, int *chars)
{
    Zol_Encoding *utf8 = Zol_AcquireEncoding(NULL, "utf-8");
    int result = utf8->fromUtf(NULL, src, srcLen, flags & ~ZOL_ENCODING_END,
                               state, dst, dstLen, read, wrote, chars);
    Zol_ReleaseEncoding(utf8);
    return result;
}

TEST_F(EncodingTest, DynamicConversionsKeepABytesOfACutOffCharacter)
{
    Zol_EncodingType type = {"partial", AlwaysPartialProc, AlwaysPartialProc,
                             NULL, NULL, 1};
    Zol_Encoding *partial = Zol_RegisterEncoding(&type);
    Zol_DynString ds;
    Zol_ConvertToEncoding(partial, "ab\xE4\xB8", -1, &ds);
    EXPECT_EQ(Bytes("ab\xC3\xA4\xC2\xB8"), Bytes(ds.text, ds.length));
    Zol_DynStringFree(&ds);
    Zol_ConvertFromEncoding(partial, "ab\xE4", -1, &ds);
    EXPECT_EQ(Bytes("ab\xC3\xA4"), Bytes(ds.text, ds.length));
    Zol_DynStringFree(&ds);
    Zol_ReleaseEncoding(partial);
}

struct BufResult {
    int result, read, wrote, chars;
    Bytes out;
};

BufResult FromBuf(const char *name, const Bytes &src, int flags,
                  Zol_EncodingState *state, int dstLen)
{
    Zol_Encoding *encoding = Zol_AcquireEncoding(NULL, name);
    std::vector<char> dst(dstLen + 8, '#');
    BufResult r;
    r.result = Zol_ConvertFromEncodingBuf(
        NULL, encoding, src.data(), static_cast<int>(src.size()), flags, state,
        dst.data(), dstLen, &r.read, &r.wrote, &r.chars);
    for (int i = dstLen; i < dstLen + 8; i++) {
        EXPECT_EQ('#', dst[i]) << "byte written past the buffer";
    }
    if (dstLen > 0) {
        EXPECT_EQ('\0', dst[r.wrote]);
    }
    r.out.assign(dst.data(), r.wrote);
    Zol_ReleaseEncoding(encoding);
    return r;
}

BufResult ToBuf(const char *name, const Bytes &src, int flags,
                Zol_EncodingState *state, int dstLen)
{
    Zol_Encoding *encoding = Zol_AcquireEncoding(NULL, name);
    std::vector<char> dst(dstLen + 8, '#');
    BufResult r;
    r.result = Zol_ConvertToEncodingBuf(
        NULL, encoding, src.data(), static_cast<int>(src.size()), flags, state,
        dst.data(), dstLen, &r.read, &r.wrote, &r.chars);
    for (int i = dstLen; i < dstLen + 8; i++) {
        EXPECT_EQ('#', dst[i]) << "byte written past the buffer";
    }
    r.out.assign(dst.data(), r.wrote);
    Zol_ReleaseEncoding(encoding);
    return r;
}

TEST_F(EncodingTest, BufferConversionsStopAtFullBuffersAndCutCharacters)
{
    Zol_EncodingState state = 0;
    const int start = ZOL_ENCODING_START;
    const int end = ZOL_ENCODING_END;
    struct Case {
        const char *encoding;
        bool toExternal;
        Bytes in;
        int flags;
        bool withState;
        int dstLen;
        int result, read, wrote, chars;
    } cases[] = {
        // UTF-8 writers need 3 bytes of room, whatever the character; the
        // destination length given to them is one less than the buffer.
        {"utf-8", false, "abcdef", start, true, 4, ZOL_CONVERT_NOSPACE, 1, 1, 1},
        {"utf-8", false, "abcdef", start, true, 6, ZOL_CONVERT_NOSPACE, 3, 3, 3},
        {"utf-8", false, "ab", start, true, 4, ZOL_CONVERT_NOSPACE, 1, 1, 1},
        {"utf-8", false, "ab", start, true, 5, 0, 2, 2, 2},
        // Without the end flag a character cut off at the end is left
        // for the next call ...
        {"utf-8", false, "a\xE4\xB8", start, true, 20, ZOL_CONVERT_MULTIBYTE,
         1, 1, 1},
        {"utf-8", true, "a\xE4", start, true, 20, ZOL_CONVERT_MULTIBYTE, 1, 1,
         1},
        {"unicode", true, "a\xC3", start, true, 20, ZOL_CONVERT_MULTIBYTE, 1,
         2, 1},
        // ... with it the bytes are characters of their own.
        {"utf-8", false, "a\xE4\xB8", start | end, true, 20, 0, 3, 5, 3},
        {"unicode", true, "a\xC3", start | end, true, 20, 0, 2, 4, 2},
        // A NULL state means one whole text: start and end are added.
        {"utf-8", false, "a\xE4\xB8", 0, false, 20, 0, 3, 5, 3},
        // A cut character within 3 bytes of the end only waits when it is
        // really incomplete.
        {"utf-8", false, "\xE4\xB8\xAD", start, true, 20, 0, 3, 3, 1},
        {"utf-8", false, "\xF0z", start, true, 20, 0, 2, 3, 2},
        // An odd last "unicode" byte is left unread with or without end.
        {"unicode", false, Bytes("A\0B", 3), start, true, 20,
         ZOL_CONVERT_MULTIBYTE, 2, 1, 1},
        {"unicode", false, Bytes("A\0B", 3), start | end, true, 20,
         ZOL_CONVERT_MULTIBYTE, 2, 1, 1},
        {"unicode", false, Bytes("A\0B\0", 4), start, true, 4,
         ZOL_CONVERT_NOSPACE, 2, 1, 1},
        // 16-bit writers need 2 bytes of room, after the 2-byte
        // terminator.
        {"unicode", true, "abc", start, true, 5, ZOL_CONVERT_NOSPACE, 1, 2, 1},
        {"unicode", true, "abc", start, true, 8, 0, 3, 6, 3},
        // "identity" keeps 2 bytes free: a buffer of 3 takes nothing.
        {"identity", false, "abc", start, true, 3, ZOL_CONVERT_NOSPACE, 0, 0,
         0},
        {"identity", false, "abc", start, true, 5, ZOL_CONVERT_NOSPACE, 2, 2,
         2},
        {"identity", true, "abc", start, true, 6, 0, 3, 3, 3},
        // An empty buffer is never written.
        {"utf-8", false, "abc", start, true, 0, ZOL_CONVERT_NOSPACE, 0, 0, 0},
        {"unicode", true, "abc", start, true, 1, ZOL_CONVERT_NOSPACE, 0, 0, 0},
    };
    for (const Case &c : cases) {
        BufResult r = c.toExternal
                          ? ToBuf(c.encoding, c.in, c.flags,
                                  c.withState ? &state : NULL, c.dstLen)
                          : FromBuf(c.encoding, c.in, c.flags,
                                    c.withState ? &state : NULL, c.dstLen);
        std::string what = std::string(c.encoding) +
                           (c.toExternal ? " to " : " from ") +
                           testing::PrintToString(c.in) + " into " +
                           std::to_string(c.dstLen);
        EXPECT_EQ(c.result, r.result) << what;
        EXPECT_EQ(c.read, r.read) << what;
        EXPECT_EQ(c.wrote, r.wrote) << what;
        EXPECT_EQ(c.chars, r.chars) << what;
    }

    // The terminator after external output fits in the buffer.
    BufResult r = ToBuf("unicode", "abc", start, &state, 8);
    EXPECT_EQ(Bytes("a\0b\0c\0", 6), r.out);
}

TEST_F(EncodingTest, StreamingThroughSmallBuffersLosesNothing)
{
    // Feed text through fixed small buffers the way a channel does: what
    // is left unread is handed in again with more input.
    std::string text = "A\xE4\xB8\xAD\xC3\xA9z\xC0\x80\xE2\x82\xAC!";
    for (const char *name : {"unicode", "utf-8"}) {
        Bytes external = ToEncoding(name, text);
        for (int chunk = 1; chunk <= 5; chunk++) {
            for (int dstLen : {4, 5, 7}) {
                Zol_Encoding *encoding = Zol_AcquireEncoding(NULL, name);
                Zol_EncodingState state = 0;
                int flags = ZOL_ENCODING_START;
                std::string pending, out;
                size_t fed = 0;
                for (int guard = 0; guard < 1000; guard++) {
                    size_t take = std::min<size_t>(chunk, external.size() - fed);
                    pending += external.substr(fed, take);
                    fed += take;
                    if (fed == external.size()) {
                        flags |= ZOL_ENCODING_END;
                    }
                    char dst[16];
                    int read, wrote, chars;
                    int result = Zol_ConvertFromEncodingBuf(
                        NULL, encoding, pending.data(),
                        static_cast<int>(pending.size()), flags, &state, dst,
                        dstLen, &read, &wrote, &chars);
                    flags &= ~ZOL_ENCODING_START;
                    out.append(dst, wrote);
                    pending.erase(0, read);
                    if (fed == external.size() && pending.empty() &&
                        result == 0) {
                        break;
                    }
                }
                EXPECT_EQ(text, out) << name << " chunk " << chunk << " buffer "
                                     << dstLen;
                Zol_ReleaseEncoding(encoding);
            }
        }
    }
}

// A registered test encoding whose release procedure counts its calls.
int releases;
void CountRelease(Zol_ClientData context)
{
    releases++;
    (void)context;
}

TEST_F(EncodingTest, ReferenceCountsAndReregistration)
{
    releases = 0;
    Zol_EncodingType type = {"counted", AlwaysPartialProc, AlwaysPartialProc,
                             CountRelease, NULL, 1};
    Zol_Encoding *first = Zol_RegisterEncoding(&type);
    EXPECT_EQ(1, first->refCount);
    Zol_Encoding *again = Zol_AcquireEncoding(interp, "counted");
    EXPECT_EQ(first, again);
    EXPECT_EQ(2, first->refCount);
    Zol_ReleaseEncoding(again);
    EXPECT_EQ(0, releases);

    // A second registration under the name takes new requests; the old
    // record lives on while held.
    Zol_Encoding *second = Zol_RegisterEncoding(&type);
    EXPECT_NE(first, second);
    EXPECT_EQ(nullptr, first->entry);
    Zol_Encoding *found = Zol_AcquireEncoding(interp, "counted");
    EXPECT_EQ(second, found);
    Zol_ReleaseEncoding(found);
    EXPECT_STREQ("counted", Zol_NameOfEncoding(first));

    // Freeing the old one leaves the name registered to the new one.
    Zol_ReleaseEncoding(first);
    EXPECT_EQ(1, releases);
    found = Zol_AcquireEncoding(interp, "counted");
    EXPECT_EQ(second, found);
    Zol_ReleaseEncoding(found);

    // The last reference removes the name: it is unknown again.
    Zol_ReleaseEncoding(second);
    EXPECT_EQ(2, releases);
    EXPECT_EQ(nullptr, Zol_AcquireEncoding(interp, "counted"));
    EXPECT_STREQ("unknown encoding \"counted\"", Zol_GetStringResult(interp));
}

TEST_F(EncodingTest, UnknownEncodingsAndTheSystemEncoding)
{
    EXPECT_EQ(nullptr, Zol_AcquireEncoding(NULL, "no-such-encoding"));
    EXPECT_EQ(nullptr, Zol_AcquireEncoding(interp, "no-such-encoding"));
    EXPECT_STREQ("unknown encoding \"no-such-encoding\"",
                 Zol_GetStringResult(interp));
    Zol_ResetResult(interp);

    // A failed selection changes nothing.
    EXPECT_EQ(ZOL_ERROR, Zol_SelectSystemEncoding(interp, "bogus"));
    EXPECT_STREQ("unknown encoding \"bogus\"", Zol_GetStringResult(interp));
    EXPECT_STREQ("identity", Zol_NameOfEncoding(NULL));

    Zol_Encoding *utf8 = Zol_AcquireEncoding(NULL, "utf-8");
    int held = utf8->refCount;
    EXPECT_EQ(ZOL_OK, Zol_SelectSystemEncoding(interp, "utf-8"));
    EXPECT_STREQ("utf-8", Zol_NameOfEncoding(NULL));
    EXPECT_EQ(held + 1, utf8->refCount);
    Zol_DynString ds;
    Zol_ConvertFromEncoding(NULL, "\xE9", -1, &ds);
    EXPECT_STREQ("\xC3\xA9", ds.text);
    Zol_DynStringFree(&ds);

    // NULL selects the default again and lets go of the previous one.
    EXPECT_EQ(ZOL_OK, Zol_SelectSystemEncoding(interp, NULL));
    EXPECT_STREQ("identity", Zol_NameOfEncoding(NULL));
    EXPECT_EQ(held, utf8->refCount);
    Zol_ReleaseEncoding(utf8);
}

TEST_F(EncodingTest, EncodingDirectoryIsACopy)
{
    std::string dir = "/some/where";
    Zol_SetEncodingDir(dir.c_str());
    dir[1] = 'X';
    EXPECT_STREQ("/some/where", Zol_GetEncodingDir());
    Zol_SetEncodingDir(Zol_GetEncodingDir());  // its own text again
    EXPECT_STREQ("/some/where", Zol_GetEncodingDir());
    Zol_SetEncodingDir(NULL);
    EXPECT_EQ(nullptr, Zol_GetEncodingDir());
}

TEST_F(EncodingTest, RecordExecutableNameKeepsACopy)
{
    ZolpForgetExecutablePath();
    std::string name = "/usr/local/bin/zolsh";
    Zol_RecordExecutableName(name.c_str());
    name[1] = 'X';
    EXPECT_STREQ("/usr/local/bin/zolsh", ZolGetKeptExecutableName());
    // The executable is looked up once per process: a later name finds
    // the path already known.
    Zol_RecordExecutableName("/opt/zolsh");
    EXPECT_STREQ("/usr/local/bin/zolsh", ZolGetKeptExecutableName());
    // Without a name the kept one stays.
    Zol_RecordExecutableName(NULL);
    EXPECT_STREQ("/usr/local/bin/zolsh", ZolGetKeptExecutableName());
    ZolpForgetExecutablePath();
}

std::vector<std::string> ListedNames(Zol_Interp *interp)
{
    Zol_ListEncodingNames(interp);
    std::istringstream in(Zol_GetStringResult(interp));
    std::vector<std::string> names;
    for (std::string word; in >> word;) {
        names.push_back(word);
    }
    return names;
}

TEST_F(EncodingTest, ListedNamesWithoutLibraryDirectories)
{
    std::vector<std::string> names = ListedNames(interp);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(names.size(), unique.size());
    for (const char *name : {"identity", "utf-8", "unicode"}) {
        EXPECT_EQ(1u, unique.count(name)) << name;
    }
}

class LibraryDirectoryTest : public EncodingTest {
protected:
    void SetUp() override
    {
        EncodingTest::SetUp();
        char pattern[] = "/tmp/zolencXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        ASSERT_EQ(0, mkdir((root + "/encoding").c_str(), 0700));
        for (const char *file :
             {"cp437.enc", "koi8-r.enc", "utf-8.enc", ".hidden.enc",
              "notes.txt", "enc"}) {
            std::ofstream(root + "/encoding/" + file) << "S\n";
            files.push_back(root + "/encoding/" + file);
        }
        ZolStoreLibraryPath(Zol_NewStringObj(
            ("/no/such/dir {" + root + "}").c_str(), -1));
    }
    void TearDown() override
    {
        for (const std::string &file : files) {
            std::remove(file.c_str());
        }
        if (!root.empty()) {
            rmdir((root + "/encoding").c_str());
            rmdir(root.c_str());
        }
        EncodingTest::TearDown();
    }
    std::string root;
    std::vector<std::string> files;
};

TEST_F(LibraryDirectoryTest, ListedNamesIncludeEncodingFiles)
{
    std::vector<std::string> names = ListedNames(interp);
    std::multiset<std::string> seen(names.begin(), names.end());
    for (const char *name : {"identity", "utf-8", "unicode", "cp437",
                             "koi8-r"}) {
        EXPECT_EQ(1u, seen.count(name)) << name;
    }
    EXPECT_EQ(5u, names.size());
}

TEST_F(LibraryDirectoryTest, AFileThatEndsAfterItsKindLineIsInvalid)
{
    EXPECT_EQ(nullptr, Zol_AcquireEncoding(interp, "koi8-r"));
    EXPECT_STREQ("invalid encoding file \"koi8-r\"",
                 Zol_GetStringResult(interp));
    // A registered name never reaches the file.
    Zol_Encoding *utf8 = Zol_AcquireEncoding(interp, "utf-8");
    ASSERT_NE(nullptr, utf8);
    Zol_ReleaseEncoding(utf8);
}

// Two encodings that hold each other through their contexts, as an escape
// encoding holds the tables it loaded.
std::vector<Zol_Encoding *> heldBy[2];
int released[2];
void ReleaseHolder(Zol_ClientData context)
{
    int which = static_cast<int>(reinterpret_cast<intptr_t>(context));
    released[which]++;
    for (Zol_Encoding *encoding : heldBy[which]) {
        Zol_ReleaseEncoding(encoding);
    }
    heldBy[which].clear();
}

TEST_F(EncodingTest, ClearingTheRegistryFreesEachEncodingOnce)
{
    // The names swap roles in the second round, so the registry's walk
    // meets the holder first once and the held one first once.
    for (int round = 0; round < 2; round++) {
        released[0] = released[1] = releases = 0;
        std::string nameA = round == 0 ? "escape-a" : "table-z";
        std::string nameB = round == 0 ? "table-z" : "escape-a";
        Zol_EncodingType typeA = {nameA.c_str(), AlwaysPartialProc,
                                  AlwaysPartialProc, ReleaseHolder,
                                  reinterpret_cast<Zol_ClientData>(0), 1};
        Zol_EncodingType typeB = typeA;
        typeB.name = nameB.c_str();
        typeB.context = reinterpret_cast<Zol_ClientData>(1);
        (void)Zol_RegisterEncoding(&typeA);
        (void)Zol_RegisterEncoding(&typeB);
        heldBy[0].push_back(Zol_AcquireEncoding(NULL, nameB.c_str()));
        heldBy[1].push_back(Zol_AcquireEncoding(NULL, nameA.c_str()));

        // A replaced registration held only by A is freed by A's release.
        Zol_EncodingType typeC = {"older-c", AlwaysPartialProc,
                                  AlwaysPartialProc, CountRelease, NULL, 1};
        heldBy[0].push_back(Zol_RegisterEncoding(&typeC));
        (void)Zol_RegisterEncoding(&typeC);

        ZolClearEncodingRegistry();
        EXPECT_EQ(1, released[0]);
        EXPECT_EQ(1, released[1]);
        EXPECT_EQ(2, releases);
        EXPECT_EQ(nullptr, Zol_NameOfEncoding(NULL));
        ZolInitEncodingRegistry();
        EXPECT_STREQ("identity", Zol_NameOfEncoding(NULL));
        EXPECT_EQ(nullptr, Zol_AcquireEncoding(NULL, nameA.c_str()));
    }
}

}  // namespace

namespace {

TEST(EncodingFinalize, FinalizeFreesTheRegistryAndTheKeptTexts)
{
    Zol_RecordExecutableName("/usr/bin/zolsh");
    Zol_SetEncodingDir("/usr/lib/zol8.4");
    EXPECT_EQ(ZOL_OK, Zol_SelectSystemEncoding(NULL, "unicode"));
    Zol_Finalize();
    EXPECT_EQ(nullptr, ZolGetKeptExecutableName());
    EXPECT_EQ(nullptr, Zol_GetEncodingDir());
    EXPECT_EQ(nullptr, Zol_NameOfEncoding(NULL));

    // Start-up after finalisation brings the built-ins back.
    ZolInitSubsystems();
    EXPECT_STREQ("identity", Zol_NameOfEncoding(NULL));
    Zol_RecordExecutableName("/opt/zolsh");
    EXPECT_STREQ("/opt/zolsh", ZolGetKeptExecutableName());
    ZolStoreLibraryPath(NULL);
}

}  // namespace
