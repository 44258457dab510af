// The list commands on their hot paths: lsort -integer at growing sizes
// (the time per element should grow like log n), lindex and llength on a
// list value with an integer index, and join of a long list.

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/zol.h"

namespace {

// Calls built-in list commands straight through their C procedures, with no script compiled around
// them. Words gathers the arguments and takes a reference on each, Call looks up the command named
// by the first word and runs it, and Release drops the references. main times lsort on new lists
// of growing size, then lindex and llength on one shared list, then a single join.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
}

// Calls a built-in command with words that hold one reference each.
int Call(Zol_Interp *interp, std::vector<Zol_Obj *> &objv)
{
    // The lookup happens on each call, so the loops below measure it along with the command. The
    // name must belong to an existing command, as the pointer is used directly.
    Command *command =
        ZolFindCommand(interp, Zol_GetObjString(objv[0]), NULL, 0);
    return command->objectProc(command->objectData, interp,
                               static_cast<int>(objv.size()), objv.data());
}

// A value given to two argument vectors gets a reference from each, so either vector can be
// released first.
std::vector<Zol_Obj *> Words(std::initializer_list<Zol_Obj *> values)
{
    std::vector<Zol_Obj *> objv(values);
    for (Zol_Obj *value : objv) {
        Zol_IncrRefCount(value);
    }
    return objv;
}

// The vector still holds its pointers afterwards, and they must not be used again.
void Release(std::vector<Zol_Obj *> &objv)
{
    for (Zol_Obj *value : objv) {
        Zol_DecrRefCount(value);
    }
}

// Values lie between 0 and 9999999. The list is returned without a reference of its own; Words
// takes the first one.
Zol_Obj *RandomIntegers(int count, std::mt19937 &random)
{
    std::vector<Zol_Obj *> values;
    for (int i = 0; i < count; i++) {
        values.push_back(Zol_NewIntObj(static_cast<int>(random() % 10000000)));
    }
    return Zol_NewListObj(count, values.data());
}

}  // namespace

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    // The fixed seed gives the same numbers on every run, so timings of different runs compare
    // equal work.
    std::mt19937 random(1);
    int failures = 0;

    // The base-2 logarithm rises from about 15.6 at 50000 to 18.6 at 400000, so n log n sorting
    // should cost roughly a fifth more per element at the end.
    for (int count : {50000, 100000, 200000, 400000}) {
        std::vector<Zol_Obj *> objv =
            Words({Zol_NewStringObj("lsort", -1),
                   Zol_NewStringObj("-integer", -1),
                   RandomIntegers(count, random)});
        auto start = std::chrono::steady_clock::now();
        failures += Call(interp, objv) != ZOL_OK;
        double seconds = Seconds(start);
        std::printf("lsort -integer %7d: %.3f s, %.1f ns per element\n",
                    count, seconds, seconds * 1e9 / count);
        Release(objv);
    }

    const int loops = 5000000;
    // Used by both lindex and llength: it holds two references once both vectors exist, and is let
    // go by the second Release.
    Zol_Obj *list = RandomIntegers(1000, random);
    std::vector<Zol_Obj *> lindex = Words(
        {Zol_NewStringObj("lindex", -1), list, Zol_NewIntObj(500)});
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; i++) {
        failures += Call(interp, lindex) != ZOL_OK;
    }
    // Seconds is evaluated before printf writes, so output is not timed.
    std::printf("lindex list 500 x %d: %.3f s\n", loops, Seconds(start));
    std::vector<Zol_Obj *> llength =
        Words({Zol_NewStringObj("llength", -1), list});
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; i++) {
        failures += Call(interp, llength) != ZOL_OK;
    }
    std::printf("llength list x %d: %.3f s\n", loops, Seconds(start));
    Release(lindex);
    Release(llength);

    // The list is built before the clock restarts, leaving the conversion of a million integers to
    // text and their joining.
    std::vector<Zol_Obj *> join =
        Words({Zol_NewStringObj("join", -1), RandomIntegers(1000000, random),
               Zol_NewStringObj(", ", -1)});
    start = std::chrono::steady_clock::now();
    failures += Call(interp, join) != ZOL_OK;
    std::printf("join of 1000000 elements: %.3f s\n", Seconds(start));
    Release(join);

    Zol_DeleteInterp(interp);
    return failures == 0 ? 0 : 1;
}
