/*
 * test_mainloop.cpp --
 *
 *	The shell's hand-over to a main-loop procedure installed by an
 *	extension: while it runs, standard input is read through its
 *	readable events, a line at a time, gathering incomplete commands.
 *	The shell's routine is built into this program from its source (it
 *	is not part of the library), and each case runs it in a child
 *	process, since it ends the process.
 */

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell/shell.cpp"

namespace {

/* Runs events for as long as the process lives: the commands read end
 * it through exit. */
void EventLoopForever()
{
    for (;;) {
        Zol_DoOneEvent(0);
    }
}

/* Runs the events that are ready, then returns to the shell. */
void EventLoopUntilIdle()
{
    while (Zol_DoOneEvent(ZOL_DONT_WAIT) != 0) {
    }
}

int NoLibrary(Zol_Interp *)
{
    return ZOL_OK;
}

/* Standard input becomes a pipe holding `input`, then the shell runs
 * with the main-loop procedure installed. */
[[noreturn]] void RunShellOn(const std::string &input,
                             Zol_MainLoopProc *mainLoop = EventLoopForever)
{
    /* A shell that never reads the rest would wait for ever. */
    alarm(10);
    int fds[2];
    if (pipe(fds) != 0) {
        _exit(90);
    }
    if (write(fds[1], input.data(), input.size()) !=
        static_cast<ssize_t>(input.size())) {
        _exit(91);
    }
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    Zol_SetMainLoop(mainLoop);
    static char name[] = "zolsh";
    static char *argv[] = {name, NULL};
    ZolShellMain(1, argv, NoLibrary);
}

}  // namespace

TEST(ShellMainLoopDeathTest, LinesAfterTheHandOverAreReadThroughEvents)
{
    /* The first command is read by the shell's own loop, which then hands
     * over; the rest, an incomplete command among them, reach the
     * interpreter only through standard input's readable events. */
    EXPECT_EXIT(RunShellOn("puts stderr one\n"
                           "puts stderr {two\n"
                           "three}\n"
                           "set x quiet\n"
                           "exit 3\n"),
                testing::ExitedWithCode(3),
                "^one\r\ntwo\r\nthree\r\n$");
}

TEST(ShellMainLoopDeathTest, AnErrorReadThroughEventsIsReported)
{
    EXPECT_EXIT(RunShellOn("set a 1\n"
                           "error oops\n"
                           "puts stderr after\n"
                           "exit 4\n"),
                testing::ExitedWithCode(4), "^oops\r\nafter\r\n$");
}

TEST(ShellMainLoopDeathTest, EndOfInputRemovesTheWatcher)
{
    /* At the end of input that is not a terminal the handler stops
     * watching: an event loop that runs what is ready comes to an end,
     * and the shell finishes as at any end of input. */
    EXPECT_EXIT(RunShellOn("puts stderr one\n"
                           "puts stderr two\n",
                           EventLoopUntilIdle),
                testing::ExitedWithCode(0), "^one\r\ntwo\r\n$");
}
