/*
 * stack.cpp --
 *
 *	The stack check made before every evaluation.  The nesting limit of
 *	an interpreter counts commands calling commands, but not every road
 *	of recursion passes through it (command substitutions nest without
 *	raising the nesting level) and a thread may have a small stack; so
 *	evaluation also stops while a reserve of the stack is still free.
 */

#include <pthread.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

/* The lowest address evaluation may reach on this thread, 0 when the
 * thread's stack could not be learned (then no check is made). */
thread_local uintptr_t stackFloor = 0;
thread_local bool stackKnown = false;

void LearnStack()
{
    stackKnown = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void *base;
    size_t size;
    if (pthread_attr_getstack(&attr, &base, &size) == 0 && size > 0) {
        /* The stack grows down from base + size; a quarter stays in
         * reserve for the frames between two checks (a parse of the
         * deepest nesting, a command's own work) and for error
         * reporting. */
        stackFloor = reinterpret_cast<uintptr_t>(base) + size / 4;
    }
    pthread_attr_destroy(&attr);
}

}  // namespace

int ZolHasStackSpace(void)
{
    if (!stackKnown) {
        LearnStack();
    }
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return stackFloor == 0 || here > stackFloor;
}
