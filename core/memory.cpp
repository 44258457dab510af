/*
 * memory.cpp --
 *
 *	The one allocator front end of the system, the fatal-error stop, the
 *	retain table that lets a record outlive callbacks that may delete it,
 *	and the weak handles through which bytecode notices a deleted
 *	interpreter.  All of it is process-wide and unlocked: the system is
 *	single-threaded.
 */

#include "core/memory.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/init.h"
#include "platform/platform.h"

/*
 * ------------------------------------------------------------------------
 * Fatal errors.
 * ------------------------------------------------------------------------
 */

static Zol_FatalErrorProc *fatalErrorHandler = NULL;

// The handler is process-wide and takes the place of the whole default report: while one is set,
// nothing is printed here and Zol_FatalErrorArgs does not abort. Passing NULL brings the
// print-and-abort default back.
void Zol_SetFatalErrorHandler(Zol_FatalErrorProc *handler)
{
    fatalErrorHandler = handler;
}

/*
 * Reads from `args` the arguments that the conversions of `format` use, at
 * most eight, each as one word (doubles by their bits).  Reading more than
 * the caller passed would be undefined, so the rest of `words` stays 0.
 */
static void CollectFormatWords(const char *format, va_list args,
                               Zol_Word words[8])
{
    // `count` is the next free slot, and slots fill in the order the conversions consume
    // arguments. For "unable to alloc %d bytes, %s line %d" with 64, "x.c" and 10, words[0] is 64,
    // words[1] the pointer to "x.c", words[2] is 10 and the other five stay 0.
    int count = 0;
    for (const char *p = format; *p != '\0' && count < 8; p++) {
        if (*p != '%') {
            continue;
        }
        p++;
        if (*p == '%') {
            continue;
        }
        // strchr also finds the terminating NUL of its set, so the end of the format has to be
        // tested first or the scan would run past it.
        while (*p != '\0' && std::strchr("-+ #0'", *p) != NULL) {
            p++;
        }
        // A `*` consumes an int of its own ahead of the value, so it takes a slot too; skipping it
        // would shift every later argument by one.
        if (*p == '*') { /* width taken from the arguments */
            words[count++] = static_cast<Zol_Word>(va_arg(args, int));
            p++;
        }
        while (*p >= '0' && *p <= '9') {
            p++;
        }
        if (*p == '.') {
            p++;
            if (*p == '*' && count < 8) {
                words[count++] = static_cast<Zol_Word>(va_arg(args, int));
                p++;
            }
            while (*p >= '0' && *p <= '9') {
                p++;
            }
        }
        // Width and precision may have used up the last slots, and the conversion itself would
        // then write past words[7].
        if (count >= 8) {
            break;
        }
        int longs = 0, longDouble = 0, sizeT = 0;
        // `h` needs no flag of its own, since short and char arguments arrive promoted to int.
        for (;; p++) {
            if (*p == 'l') {
                longs++;
            } else if (*p == 'L') {
                longDouble = 1;
            } else if (*p == 'z' || *p == 'j' || *p == 't' || *p == 'q') {
                sizeT = 1;
            } else if (*p != 'h') {
                break;
            }
        }
        switch (*p) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
            if (longs >= 2 || sizeT) {
                words[count++] = static_cast<Zol_Word>(va_arg(args, long long));
            } else if (longs == 1) {
                words[count++] = static_cast<Zol_Word>(va_arg(args, long));
            } else {
                words[count++] = static_cast<Zol_Word>(va_arg(args, int));
            }
            break;
        case 's': case 'p': case 'n':
            words[count++] = reinterpret_cast<Zol_Word>(va_arg(args, void *));
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a':
        case 'A': {
            // A float arrives promoted to double, but a long double has to be fetched as its own
            // type before it is narrowed, or the following arguments would be read from the wrong
            // place.
            double d = longDouble
                ? static_cast<double>(va_arg(args, long double))
                : va_arg(args, double);
            Zol_Word w = 0;
            // The bit pattern is copied, not the value converted, so a handler must turn the word
            // back the same way. Where a word is smaller than a double, only the bytes that fit
            // are kept.
            std::memcpy(&w, &d, sizeof(d) < sizeof(w) ? sizeof(d) : sizeof(w));
            words[count++] = w;
            break;
        }
        default:
            // The size of an unknown conversion's argument is unknown too, so nothing after it
            // could be located. A lone `%` at the end of the format also ends up here.
            return; /* an unknown conversion: read nothing further */
        }
        if (*p == '\0') {
            break;
        }
    }
}

// With a handler set this returns whenever the handler does, so callers must cope with that;
// without one it prints to stderr and aborts.
void Zol_FatalErrorArgs(const char *format, va_list args)
{
    if (fatalErrorHandler != NULL) {
        Zol_Word words[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // The arguments are walked on a copy, which leaves the caller's `args` unread and still
        // the caller's to end.
        va_list copy;
        va_copy(copy, args);
        CollectFormatWords(format, copy, words);
        va_end(copy);
        fatalErrorHandler(format, words[0], words[1], words[2], words[3],
                          words[4], words[5], words[6], words[7]);
        return;
    }
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(stderr, format, copy);
    va_end(copy);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// May return when a handler is installed; code that cannot carry on afterwards uses ZolPanic
// instead.
void Zol_FatalError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Zol_FatalErrorArgs(format, args);
    va_end(args);
}

void ZolPanic(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Zol_FatalErrorArgs(format, args);
    va_end(args);
    // Reached when an installed handler returns. It is what makes the noreturn promise true, so
    // callers need no path after the call.
    std::abort();
}

/*
 * ------------------------------------------------------------------------
 * The allocator front end.  Sizes are 32-bit byte counts; a negative size
 * can never be satisfied.  A size of 0 never raises the fatal error.
 * ------------------------------------------------------------------------
 */

void *Zol_AllocMemory(int size)
{
    // A negative size skips the platform call and joins the failure path. For size 0 a NULL result
    // is passed on without an error, so NULL alone does not prove a failure.
    void *block = size < 0 ? NULL : ZolpAllocMemory(size);
    if (block == NULL && size != 0) {
        Zol_FatalError("unable to alloc %d bytes", size);
    }
    return block;
}

void *Zol_ReallocMemory(void *block, int size)
{
    // With a negative size the platform is not called at all, so the old block is left as it was.
    void *result = size < 0 ? NULL : ZolpReallocMemory(block, size);
    if (result == NULL && size != 0) {
        Zol_FatalError("unable to realloc %d bytes", size);
    }
    return result;
}

void Zol_FreeMemory(void *block)
{
    ZolpFreeMemory(block);
}

void *Zol_DebugAllocMemory(int size, const char *file, int line)
{
    void *block = size < 0 ? NULL : ZolpAllocMemory(size);
    if (block == NULL && size != 0) {
        // Pending standard output is pushed out first, so that it is not lost if the fatal error
        // aborts the program.
        std::fflush(stdout);
        Zol_FatalError("unable to alloc %d bytes, %s line %d", size, file, line);
    }
    return block;
}

void *Zol_DebugReallocMemory(void *block, int size, const char *file, int line)
{
    void *result = size < 0 ? NULL : ZolpReallocMemory(block, size);
    if (result == NULL && size != 0) {
        std::fflush(stdout);
        Zol_FatalError("unable to realloc %d bytes, %s line %d", size, file,
                       line);
    }
    return result;
}

int Zol_DebugFreeMemory(void *block, const char *, int)
{
    ZolpFreeMemory(block);
    return 0;
}

// The non-fatal variant: failure is reported by NULL alone and the caller has to test for it.
void *Zol_AttemptAllocMemory(int size)
{
    return size < 0 ? NULL : ZolpAllocMemory(size);
}

void *Zol_DebugAttemptAllocMemory(int size, const char *, int)
{
    return Zol_AttemptAllocMemory(size);
}

void *Zol_AttemptReallocMemory(void *block, int size)
{
    return size < 0 ? NULL : ZolpReallocMemory(block, size);
}

void *Zol_DebugAttemptReallocMemory(void *block, int size, const char *, int)
{
    return Zol_AttemptReallocMemory(block, size);
}

/* Entries for memory debugging in the public tables: this build does not
 * track memory, so they do nothing. */
void Zol_MemoryDebugEntry1(void) {}
int Zol_MemoryDebugEntry2(void) { return 0; }
void Zol_MemoryDebugEntry3(void) {}
void Zol_MemoryDebugEntry4(void) {}

void ZolFinalizeMemory(void) {}

int ZolCheckedAdd(int a, int b)
{
    // The sum is formed in 64 bits, where two ints cannot overflow. INT_MAX + 1 gives 2147483648,
    // which fails the range test and stops the program instead of wrapping to a negative size.
    long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX || sum < INT_MIN) {
        ZolPanic("unable to alloc %lld bytes", sum);
    }
    return static_cast<int>(sum);
}

int ZolCheckedMul(int a, int b)
{
    // Same scheme as for sums: 65536 * 65536 is 4294967296 in 64 bits, beyond INT_MAX, while a
    // 32-bit product would have wrapped to 0.
    long long product = static_cast<long long>(a) * b;
    if (product > INT_MAX || product < INT_MIN) {
        ZolPanic("unable to alloc %lld bytes", product);
    }
    return static_cast<int>(product);
}

/*
 * ------------------------------------------------------------------------
 * The retain table.  Entries stay packed at the front: removal moves the
 * last entry into the hole.  Searches are linear; the table only holds
 * records while a callback that may delete them runs.
 * ------------------------------------------------------------------------
 */

namespace {
// One entry per retained block. `refCount` counts the Zol_Retain calls not yet released, and
// `freeMode` has a meaning only once `freeRequested` is set.
struct Reference {
    void *block;
    int refCount;
    int freeRequested;
    Zol_FreeProc *freeMode;
};
}

static Reference *retainTable = NULL;
static int retainCapacity = 0;
static int retainCount = 0;

static void FreeRetainTable(Zol_ClientData)
{
    // Capacity 0 is the "no table" state: resetting it lets a later Zol_Retain build a new table
    // and register this exit handler again.
    if (retainCapacity != 0) {
        Zol_FreeMemory(retainTable);
        retainTable = NULL;
        retainCapacity = 0;
        retainCount = 0;
    }
}

static void FreeBlock(void *block, Zol_FreeProc *freeMode)
{
    // These modes stand for the allocator's own release, so they are sorted out before `freeMode`
    // is called as a procedure.
    if (ZolIsDynamicFree(freeMode)) {
        Zol_FreeMemory(block);
    } else {
        freeMode(static_cast<char *>(block));
    }
}

// Blocks are known by address alone and are not looked into here. A repeated retain raises the
// count of the existing entry, so each call needs its own Zol_Release.
void Zol_Retain(Zol_ClientData block)
{
    for (int i = 0; i < retainCount; i++) {
        if (retainTable[i].block == block) {
            retainTable[i].refCount++;
            return;
        }
    }
    if (retainCount == retainCapacity) {
        if (retainCapacity == 0) {
            Zol_RegisterExitHandler(FreeRetainTable, NULL);
            retainTable = static_cast<Reference *>(
                Zol_AllocMemory(2 * static_cast<int>(sizeof(Reference))));
            retainCapacity = 2;
        } else {
            // Capacity goes 2, 4, 8 and so on. The checked products stop the program before a
            // wrapped size could yield a table that is too small.
            int newCapacity = ZolCheckedMul(retainCapacity, 2);
            Reference *grown = static_cast<Reference *>(Zol_AllocMemory(
                ZolCheckedMul(newCapacity, static_cast<int>(sizeof(Reference)))));
            std::memcpy(grown, retainTable, retainCapacity * sizeof(Reference));
            Zol_FreeMemory(retainTable);
            retainTable = grown;
            retainCapacity = newCapacity;
        }
    }
    retainTable[retainCount] = Reference{block, 1, 0, NULL};
    retainCount++;
}

// Drops one retain and, with the last one, carries out a free that was requested meanwhile.
// Retained twice and then passed to Zol_EventuallyFree, a block survives the first release (count
// 1) and is freed by the second (count 0).
void Zol_Release(Zol_ClientData block)
{
    for (int i = 0; i < retainCount; i++) {
        Reference *ref = &retainTable[i];
        if (ref->block != block) {
            continue;
        }
        if (--ref->refCount > 0) {
            return;
        }
        // Both fields are copied out because the slot may be overwritten by the last entry just
        // below.
        int freeRequested = ref->freeRequested;
        Zol_FreeProc *freeMode = ref->freeMode;
        retainCount--;
        // With three entries and i = 0 the count drops to 2 and entry 2 moves into slot 0. When
        // the last entry itself is removed there is nothing to move.
        if (i < retainCount) {
            retainTable[i] = retainTable[retainCount];
        }
        /* The entry is gone before the free procedure runs, so it may use
         * the retain table itself. */
        if (freeRequested) {
            FreeBlock(block, freeMode);
        }
        return;
    }
    Zol_FatalError("Zol_Release couldn't find reference for 0x%" PRIxPTR,
                   reinterpret_cast<uintptr_t>(block));
}

// Frees at once if nobody retains the block, otherwise only notes the request for the last
// Zol_Release. A caller that still needs the block afterwards must have retained it first.
void Zol_EventuallyFree(Zol_ClientData block, Zol_FreeProc *freeMode)
{
    for (int i = 0; i < retainCount; i++) {
        Reference *ref = &retainTable[i];
        if (ref->block != block) {
            continue;
        }
        if (ref->freeRequested) {
            Zol_FatalError("Zol_EventuallyFree called twice for 0x%" PRIxPTR
                           "\n",
                           reinterpret_cast<uintptr_t>(block));
        }
        ref->freeRequested = 1;
        ref->freeMode = freeMode;
        return;
    }
    FreeBlock(block, freeMode);
}

int ZolRetainTableCapacity(void) { return retainCapacity; }
int ZolRetainTableCount(void) { return retainCount; }
void *ZolRetainTableBlock(int index)
{
    return (index >= 0 && index < retainCount) ? retainTable[index].block
                                                 : NULL;
}

/*
 * ------------------------------------------------------------------------
 * Weak handles.  A handle lives while its object lives or while it has
 * holders, whichever is longer.
 * ------------------------------------------------------------------------
 */

ZolWeakRef *ZolCreateWeakRef(void *pointer)
{
    ZolWeakRef *handle =
        static_cast<ZolWeakRef *>(Zol_AllocMemory(sizeof(ZolWeakRef)));
    handle->pointer = pointer;
    // The object itself is not counted as a holder; its non-NULL `pointer` is what keeps the
    // handle alive at count 0.
    handle->holders = 0;
    return handle;
}

// Called when the object goes away. Remaining holders then read NULL from the handle, and the last
// of them frees it through ZolReleaseWeakRef.
void ZolClearWeakRef(ZolWeakRef *handle)
{
    handle->pointer = NULL;
    if (handle->holders == 0) {
        Zol_FreeMemory(handle);
    }
}

ZolWeakRef *ZolRetainWeakRef(ZolWeakRef *handle)
{
    handle->holders++;
    return handle;
}

void ZolReleaseWeakRef(ZolWeakRef *handle)
{
    handle->holders--;
    // Both conditions are needed: without holders but with a living object the handle stays,
    // because ZolClearWeakRef will still write to it.
    if (handle->holders <= 0 && handle->pointer == NULL) {
        Zol_FreeMemory(handle);
    }
}
