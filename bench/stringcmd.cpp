// The string command on its hot paths: string map over a 10 MB text (of
// one-byte characters and of wider ones), and string length, index and
// equal on values that already are strings.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/zol.h"

namespace {

// Calls the string command's procedure directly with ready-made argument values, so no script is
// parsed or evaluated within the timings. Argument lists come from Words, go through Call and end
// in Release, and the same values are reused across a timing loop, keeping whatever state earlier
// calls left in them. Calls that do not return ZOL_OK are counted, and a nonzero count makes the
// exit status 1.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
}

int Call(Zol_Interp *interp, std::vector<Zol_Obj *> &objv)
{
    // The lookup is repeated on every call, so its cost is part of each timing.
    Command *command = ZolFindCommand(interp, "string", NULL, 0);
    return command->objectProc(command->objectData, interp,
                               static_cast<int>(objv.size()), objv.data());
}

// Each value is returned with one reference held for the caller, which Release gives back.
std::vector<Zol_Obj *> Words(std::initializer_list<const char *> texts)
{
    std::vector<Zol_Obj *> objv;
    for (const char *text : texts) {
        Zol_Obj *value = Zol_NewStringObj(text, -1);
        Zol_IncrRefCount(value);
        objv.push_back(value);
    }
    return objv;
}

void Release(std::vector<Zol_Obj *> &objv)
{
    for (Zol_Obj *value : objv) {
        Zol_DecrRefCount(value);
    }
}

}  // namespace

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    int failures = 0;

    for (const char *unit : {"abcdefghij", "abcd\xc3\xa9\xc3\xa9ghij"}) {
        for (int megabytes : {5, 10}) {
            std::string text;
            // The size is counted in UTF-8 bytes and reached in whole units, so the text may run
            // slightly past it.
            while (text.size() < static_cast<size_t>(megabytes) << 20) {
                text += unit;
            }
            // The map doubles c as CC, drops j and turns \xc3\xa9 into e: abcdefghij becomes
            // abCCdefghi.
            std::vector<Zol_Obj *> objv =
                Words({"string", "map", "c CC j {} \xc3\xa9 e", text.c_str()});
            auto start = std::chrono::steady_clock::now();
            failures += Call(interp, objv) != ZOL_OK;
            std::printf("string map over %d MB (%s): %.3f s\n", megabytes,
                        unit[4] == 'e' ? "one-byte" : "two-byte",
                        Seconds(start));
            Release(objv);
        }
    }

    const int loops = 5000000;
    std::string longText(10000, 'x');
    // One two-byte character at the end makes 10,001 characters out of 10,002 bytes, so the two
    // counts differ.
    longText += "\xc3\xa9";
    std::vector<Zol_Obj *> length = Words({"string", "length",
                                           longText.c_str()});
    std::vector<Zol_Obj *> index = Words({"string", "index",
                                          longText.c_str(), "5000"});
    // Index takes over the value that the length loop uses. Dropping the old reference and adding
    // one for the shared value keeps the counts balanced when both lists are released.
    Zol_DecrRefCount(index[2]);
    index[2] = length[2];
    Zol_IncrRefCount(index[2]);
    std::vector<Zol_Obj *> equal =
        Words({"string", "equal", longText.c_str(), longText.c_str()});
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; i++) {
        failures += Call(interp, length) != ZOL_OK;
    }
    std::printf("string length x %d: %.3f s\n", loops, Seconds(start));
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; i++) {
        failures += Call(interp, index) != ZOL_OK;
    }
    std::printf("string index x %d: %.3f s\n", loops, Seconds(start));
    // The order matters: the untyped pass has to run before the character counts are requested,
    // since both passes use the same two values.
    for (const char *form : {"untyped", "strings"}) {
        if (form[0] == 's') {
            Zol_GetObjCharCount(equal[2]);
            Zol_GetObjCharCount(equal[3]);
        }
        start = std::chrono::steady_clock::now();
        // Each call may compare 10,001 characters, so this loop makes 50,000 calls instead of
        // 5,000,000.
        for (int i = 0; i < loops / 100; i++) {
            failures += Call(interp, equal) != ZOL_OK;
        }
        std::printf("string equal of 10001 characters (%s) x %d: %.3f s\n",
                    form, loops / 100, Seconds(start));
    }
    Release(length);
    Release(index);
    Release(equal);

    Zol_DeleteInterp(interp);
    return failures == 0 ? 0 : 1;
}
