#!/usr/bin/env python3
"""Program-level tests of zolsh: script files and their arguments, failing
scripts, commands read from standard input, and interactive sessions under a
pseudo-terminal.

Usage: shell_tests.py ZOLSH [TestClass ...]

Needs only Python 3's standard library (subprocess, pty, select).  The
process exits with 77 when every selected test was skipped (CTest reports
the group as skipped), 1 on a failure, 0 otherwise.

The shell has no output command of its own until the channel commands
exist, and a script's results are not printed; so these tests read a
script's values from the message of an error: a command word made of
"REPORT ..." with the values substituted is not a command, and the shell
prints 'invalid command name "REPORT ..."'.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ZOLSH = None

INIT_FAILED = "application-specific initialization failed: "
TIMEOUT = 30


def base_env(home):
    """A fixed environment: no locale (the system encoding is then cp437),
    no ZOL_LIBRARY, and a home directory of the test's own."""
    env = {
        key: value
        for key, value in os.environ.items()
        if key.startswith(("ASAN_", "LSAN_", "UBSAN_")) or key == "PATH"
    }
    env["HOME"] = home
    env["USER"] = "tester"
    return env


def split_init_failure(stderr):
    """Answers (stderr, initialised): the shell must start without an
    initialisation error, so any such report fails the test."""
    if stderr.startswith(INIT_FAILED):
        raise AssertionError("initialisation failed: " + stderr)
    return stderr, True


def reports(stderr):
    """The texts of the REPORT words in the shell's error messages."""
    return re.findall(r'invalid command name "REPORT ?(.*?)"\n', stderr,
                      re.S)


class ShellCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zolsh-test-")
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.env = base_env(self.home)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(path, mode) as f:
            f.write(content)
        return path

    def run_shell(self, args=(), stdin=b"", **kwargs):
        """Runs zolsh to its end; answers (status, stdout, stderr) with
        stderr's initialisation line removed and line ends normalised
        (the standard channels write CR-LF)."""
        if isinstance(stdin, str):
            stdin = stdin.encode()
        proc = subprocess.run([ZOLSH, *args], input=stdin,
                              capture_output=True, env=self.env,
                              timeout=TIMEOUT, **kwargs)
        self.assertGreaterEqual(proc.returncode, 0,
                                "killed by signal %d" % -proc.returncode)
        out = proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = proc.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertNotIn("Sanitizer", err)
        err, self.initialised = split_init_failure(err)
        return proc.returncode, out, err


_known = {}


def have_command(name):
    """1 when the shell knows the command `name` (it is built)."""
    if name not in _known:
        home = tempfile.mkdtemp(prefix="zolsh-probe-")
        try:
            proc = subprocess.run([ZOLSH], input=name.encode() + b"\n",
                                  capture_output=True, env=base_env(home),
                                  timeout=TIMEOUT)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        err = proc.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        rest, _ = split_init_failure(err)
        _known[name] = ('invalid command name "%s"' % name) not in rest
    return _known[name]


def needs(*names):
    def decorate(test):
        def wrapper(self):
            missing = [n for n in names if not have_command(n)]
            if missing:
                self.skipTest("not built yet: " + " ".join(missing))
            return test(self)
        wrapper.__name__ = test.__name__
        wrapper.__doc__ = test.__doc__
        return wrapper
    return decorate


class ScriptTests(ShellCase):
    REPORT = ('"REPORT argc=$argc|argv0=$argv0|argv=$argv|'
              'interactive=$zol_interactive"\n')

    def test_arguments_after_the_script(self):
        script = self.write("args.zol", self.REPORT)
        status, out, err = self.run_shell([script, "a", "b"])
        self.assertEqual(1, status)
        self.assertEqual("", out)
        self.assertEqual(
            ["argc=2|argv0=%s|argv=a b|interactive=0" % script],
            reports(err))

    def test_arguments_are_quoted_as_list_elements(self):
        script = self.write("args.zol", self.REPORT)
        status, out, err = self.run_shell([script, "a", "b c", "{", "",
                                           "x}y"])
        self.assertEqual(
            ["argc=5|argv0=%s|argv=a {b c} \\{ {} x\\}y|interactive=0"
             % script], reports(err))

    def test_no_arguments(self):
        script = self.write("args.zol", self.REPORT)
        status, out, err = self.run_shell([script])
        self.assertEqual(["argc=0|argv0=%s|argv=|interactive=0" % script],
                         reports(err))

    def test_a_successful_script_exits_with_zero_and_prints_nothing(self):
        script = self.write("ok.zol", "set a 1\nlist $a b\nstring length x\n")
        status, out, err = self.run_shell([script])
        self.assertEqual((0, "", ""), (status, out, err))

    def test_a_failing_script_prints_error_info_and_exits_with_one(self):
        script = self.write("fail.zol",
                            "set a 1\nset b 2\nlindex $a [nosuch $b]\n"
                            "set never 1\n")
        status, out, err = self.run_shell([script, "x"])
        self.assertEqual(1, status)
        self.assertEqual("", out)
        self.assertEqual(
            'invalid command name "nosuch"\n'
            '    while executing\n'
            '"nosuch $b"\n'
            '    invoked from within\n'
            '"lindex $a [nosuch $b]"\n'
            '    (file "%s" line 3)\n' % script, err)

    def test_a_missing_script(self):
        missing = os.path.join(self.dir, "missing.zol")
        status, out, err = self.run_shell([missing])
        self.assertEqual(1, status)
        self.assertEqual(
            'couldn\'t read file "%s": no such file or directory\n'
            % missing, err)

    def test_a_directory_as_script(self):
        status, out, err = self.run_shell([self.dir])
        self.assertEqual(1, status)
        self.assertTrue(err.startswith('couldn\'t read file "%s": '
                                       % self.dir), err)

    def test_an_unreadable_script(self):
        script = self.write("secret.zol", "set a 1\n")
        os.chmod(script, 0)
        if os.access(script, os.R_OK):
            self.skipTest("running as a user who reads every file")
        status, out, err = self.run_shell([script])
        self.assertEqual(1, status)
        self.assertEqual('couldn\'t read file "%s": permission denied\n'
                         % script, err)

    def test_reading_stops_at_ctrl_z(self):
        script = self.write("ctrlz.zol", b"set a 1\n\x1a\nnosuch\n")
        self.assertEqual((0, "", ""), self.run_shell([script]))

    def test_binary_and_invalid_utf8_scripts_do_not_crash(self):
        for content in (b"\xff\xfe\x00\x01[\x80",
                        b"\"REPORT \xc3\x28\xe2\x82\"\n",
                        bytes(range(256)) * 4):
            script = self.write("bad.zol", content)
            status, out, err = self.run_shell([script])
            self.assertIn(status, (0, 1), content[:20])

    def test_a_dash_argument_is_no_script(self):
        # With -x first, the commands come from standard input.
        status, out, err = self.run_shell(
            ["-x", "a", "b"], stdin='"REPORT $argc|$argv0|$argv"\n')
        self.assertEqual(0, status)
        self.assertEqual(["3|%s|-x a b" % ZOLSH], reports(err))

    def test_arguments_are_read_in_the_system_encoding(self):
        # "\xc3\xa9" is one character in UTF-8 and two in cp437, the
        # encoding without a locale, whose file the shell finds in the
        # library beside its build directory.
        script = self.write("enc.zol",
                            '"REPORT [string length [lindex $argv 0]]"\n')
        for locale, arg, length in ((None, b"\xc3\xa9", "2"),
                                    ("C.UTF-8", b"\xc3\xa9", "1"),
                                    ("en_US.UTF-8", b"\xc3\xa9", "1"),
                                    ("xx.iso8859-1", b"\xe9", "1")):
            if locale is not None:
                self.env["LANG"] = locale
            else:
                self.env.pop("LANG", None)
            status, out, err = self.run_shell([script, arg])
            self.assertEqual([length], reports(err), locale)

    def test_a_script_name_is_read_in_the_system_encoding(self):
        # The name becomes argv0 in the system encoding, and the file is
        # still found under its own bytes.
        for locale, name, length in ((None, b"\xc3\xa9.zol", "6"),
                                     ("C.UTF-8", b"\xc3\xa9.zol", "5"),
                                     (None, b"\xe9.zol", "5")):
            if locale is not None:
                self.env["LANG"] = locale
            else:
                self.env.pop("LANG", None)
            path = os.path.join(self.dir.encode(), name)
            with open(path, "wb") as f:
                f.write(b'"REPORT [string length [file tail $argv0]]"\n')
            status, out, err = self.run_shell([path])
            self.assertEqual((1, [length]), (status, reports(err)), locale)

    def test_the_library_path_reaches_the_repository_library(self):
        status, out, err = self.run_shell(stdin='"REPORT $zol_libPath"\n')
        library = os.path.join(os.path.dirname(os.path.dirname(ZOLSH)),
                               "library")
        path = reports(err)[0].split(" ")
        self.assertEqual(os.path.realpath(library),
                         os.path.realpath(path[2]))
        self.assertEqual("../../lib/zol8.4", path[-1])
        self.env["ZOL_LIBRARY"] = "/opt/mylib"
        status, out, err = self.run_shell(stdin='"REPORT $zol_libPath"\n')
        self.assertEqual(["/opt/mylib", "/opt/zol8.4"],
                         reports(err)[0].split(" ")[:2])

    def test_the_library_is_found_from_the_build_directory(self):
        status, out, err = self.run_shell(stdin='"REPORT $zol_library"\n')
        library = os.path.join(os.path.dirname(os.path.dirname(ZOLSH)),
                               "library")
        self.assertEqual(os.path.realpath(library),
                         os.path.realpath(reports(err)[0]))

    @needs("puts", "encoding")
    def test_the_locale_variables_choose_the_system_encoding(self):
        # The first of LC_ALL, LC_CTYPE and LANG that is set and not
        # empty; a locale of the table names its encoding, any other one
        # its lower-cased suffix after the dot when that encoding exists,
        # else cp437.
        for variables, expected in (
                ({}, "cp437"),
                ({"LANG": "ja_JP"}, "euc-jp"),
                ({"LANG": "Ja_JP"}, "shiftjis"),
                ({"LANG": "JA_JP"}, "cp437"),
                ({"LC_ALL": "", "LC_CTYPE": "ru_RU", "LANG": "ja_JP"},
                 "iso8859-5"),
                ({"LC_ALL": "zh", "LC_CTYPE": "ru_RU"}, "cp936"),
                ({"LC_CTYPE": "", "LANG": "ko"}, "euc-kr"),
                ({"LANG": "ru_RU.KOI8-R"}, "koi8-r"),
                ({"LANG": "xx.nosuchcode"}, "cp437"),
                ({"LANG": "xx."}, "cp437")):
            for name in ("LC_ALL", "LC_CTYPE", "LANG"):
                self.env.pop(name, None)
            self.env.update(variables)
            status, out, err = self.run_shell(
                stdin="puts [encoding system]\n")
            self.assertEqual((0, expected + "\n", ""), (status, out, err),
                             variables)

    @needs("puts")
    def test_the_platform_user(self):
        for variables, expected in (({"USER": "u1", "LOGNAME": "l1"}, "u1"),
                                    ({"LOGNAME": "l1"}, "l1"),
                                    ({}, "")):
            self.env.pop("USER", None)
            self.env.pop("LOGNAME", None)
            self.env.update(variables)
            status, out, err = self.run_shell(
                stdin='puts "<$zol_platform(user)>"\n')
            self.assertEqual("<%s>\n" % expected, out, variables)

    @needs("puts")
    def test_a_library_that_cannot_be_found(self):
        # A shell away from any library, with ZOL_LIBRARY naming a
        # directory whose init.zol fails: the message lists every
        # directory tried and the error of the one that failed, the shell
        # goes on without its library, and zol_library is left at the
        # last directory tried.
        program = os.path.join(self.dir, "x", "y", "zolsh")
        os.makedirs(os.path.dirname(program))
        shutil.copy(ZOLSH, program)
        broken = os.path.join(self.dir, "broken")
        os.mkdir(broken)
        self.write(os.path.join(broken, "init.zol"), "error boom\n")
        self.env["ZOL_LIBRARY"] = broken
        proc = subprocess.run(
            [program], input=b'puts $zol_library\nputs $zol_libPath\n',
            capture_output=True, env=self.env, cwd=self.dir, timeout=TIMEOUT)
        out = proc.stdout.decode().replace("\r\n", "\n").split("\n")
        err = proc.stderr.decode().replace("\r\n", "\n")
        self.assertEqual(0, proc.returncode)
        path = out[1].split(" ")
        self.assertEqual("../../lib/zol8.4", path[-1])
        self.assertEqual(path[-1], out[0])
        dirs = " ".join([broken, "../../lib/zol8.4"] + path)
        init = os.path.join(broken, "init.zol")
        self.assertTrue(err.startswith(
            INIT_FAILED + "Can't find a usable init.zol in the following "
            "directories: \n    " + dirs + "\n\n" + init + ": boom\nboom\n"
            "    while executing\n\"error boom\"\n"), err)
        # The directory is tried twice: as ZOL_LIBRARY and in the path.
        self.assertEqual(2, err.count(init + ": boom\n"))
        self.assertTrue(err.endswith(
            '"uplevel #0 [list source $zolfile]"\n\n\n'
            "This probably means that Zol wasn't installed properly.\n\n"),
            err)

    def test_started_without_even_a_program_name(self):
        # Without a program name the shell cannot look for its library
        # beside itself: it is named here.
        self.env["ZOL_LIBRARY"] = os.path.join(
            os.path.dirname(os.path.dirname(ZOLSH)), "library")
        read, write = os.pipe()
        os.write(write, b'"REPORT $argc|$argv0|$argv"\n')
        os.close(write)
        err_read, err_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.dup2(read, 0)
            os.dup2(err_write, 2)
            try:
                # os.execve refuses an empty argument list; the C library
                # does not.
                import ctypes
                libc = ctypes.CDLL(None, use_errno=True)
                argv = (ctypes.c_char_p * 1)(None)
                envp = (ctypes.c_char_p * (len(self.env) + 1))(
                    *[("%s=%s" % kv).encode() for kv in self.env.items()],
                    None)
                libc.execve(ZOLSH.encode(), argv, envp)
            finally:
                os._exit(127)
        os.close(read)
        os.close(err_write)
        with os.fdopen(err_read, "rb") as f:
            err = f.read().decode().replace("\r\n", "\n")
        _, status = os.waitpid(pid, 0)
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(0, os.WEXITSTATUS(status))
        err, _ = split_init_failure(err)
        # Recent kernels hand such a program one empty argument instead.
        self.assertIn(reports(err), (["0|zolsh|"], ["0||"]))

    @needs("exit")
    def test_exit_status_from_the_exit_command(self):
        script = self.write("exit.zol", "exit 3\nnosuch\n")
        self.assertEqual((3, "", ""), self.run_shell([script]))

    @needs("puts")
    def test_output_written_before_a_failure_stays(self):
        script = self.write("out.zol", "puts before\nputs -nonewline part\n"
                                       "nosuch\nputs never\n")
        status, out, err = self.run_shell([script])
        self.assertEqual((1, "before\npart"), (status, out))
        self.assertTrue(err.startswith('invalid command name "nosuch"\n'))

    @needs("proc", "puts")
    def test_a_redefined_exit_that_returns(self):
        # The process still ends, with the shell's own status.
        script = self.write("exit.zol", "proc exit {args} {puts \"exit $args\"}"
                                        "\nnosuch\n")
        status, out, err = self.run_shell([script])
        self.assertEqual((1, "exit 1\n"), (status, out))
        status, out, err = self.run_shell(
            stdin="proc exit {args} {puts \"exit $args\"}\n")
        self.assertEqual((0, "exit 0\n", ""), (status, out, err))

    @needs("break")
    def test_a_break_at_the_top_level_fails(self):
        script = self.write("break.zol", "break\n")
        # The file's evaluation answers the break itself: the script has
        # failed, with no message of its own.
        self.assertEqual((1, "", "\n"), self.run_shell([script]))


class StdinTests(ShellCase):
    def test_a_command_split_over_lines_is_evaluated_once(self):
        status, out, err = self.run_shell(stdin=
            '"REPORT first {\nsecond\n}"\n'
            'set v {a\nb}\n'
            '"REPORT v=$v"\n')
        self.assertEqual((0, ""), (status, out))
        self.assertEqual(["first {\nsecond\n}", "v=a\nb"], reports(err))

    def test_results_are_not_printed_and_errors_are(self):
        status, out, err = self.run_shell(stdin=
            "list a b\nnosuch1\nstring length abc\nnosuch2\n")
        self.assertEqual((0, ""), (status, out))
        self.assertEqual('invalid command name "nosuch1"\n'
                         'invalid command name "nosuch2"\n', err)

    def test_a_last_line_without_newline_is_evaluated(self):
        status, out, err = self.run_shell(stdin="set a 1\nnosuch")
        self.assertEqual((0, 'invalid command name "nosuch"\n'),
                         (status, err))

    def test_an_incomplete_command_at_end_of_input_is_dropped(self):
        status, out, err = self.run_shell(stdin="nosuch1\nnosuch2 {\n")
        self.assertEqual((0, 'invalid command name "nosuch1"\n'),
                         (status, err))

    def test_crlf_line_ends(self):
        status, out, err = self.run_shell(stdin=
            b'set v {a\r\nb}\r\n"REPORT $v"\r\n')
        self.assertEqual(["a\nb"], reports(err))

    def test_empty_and_closed_input(self):
        self.assertEqual((0, "", ""), self.run_shell(stdin=b""))
        status, out, err = self.run_shell(stdin=None,
                                          preexec_fn=lambda: os.close(0))
        self.assertEqual((0, "", ""), (status, out, err))

    def test_a_line_of_ten_megabytes(self):
        line = b"set big " + b"x" * (10 * 1024 * 1024) + b"\n"
        status, out, err = self.run_shell(stdin=
            line + b'"REPORT [string length $big]"\n')
        self.assertEqual(0, status)
        self.assertEqual([str(10 * 1024 * 1024)], reports(err))

    @needs("exit")
    def test_exit_status_from_the_exit_command(self):
        self.assertEqual((5, "", ""),
                         self.run_shell(stdin="exit 5\nnosuch\n"))

    @needs("close", "puts")
    def test_commands_may_close_the_standard_channels(self):
        # Without standard output nothing is printed there; without
        # standard input the loop ends.
        status, out, err = self.run_shell(
            stdin="close stdout\nlist a\nputs stderr after\nclose stdin\n"
                  "puts stderr never\n")
        self.assertEqual((0, "", "after\n"), (status, out, err))

    def test_start_up_file_runs_when_initialisation_succeeds(self):
        with open(os.path.join(self.home, "zolsh.rc"), "w") as f:
            f.write("set fromRc yes\nnosuchInRc\n")
        status, out, err = self.run_shell(stdin='"REPORT [info exists fromRc]"\n')
        self.assertEqual(0, status)
        self.assertEqual('invalid command name "nosuchInRc"\n'
                         'invalid command name "REPORT 1"\n', err)

    def test_start_up_file_is_not_read_for_a_script(self):
        with open(os.path.join(self.home, "zolsh.rc"), "w") as f:
            f.write("nosuchInRc\n")
        script = self.write("ok.zol", "set a 1\n")
        self.assertEqual((0, "", ""), self.run_shell([script]))


class Terminal:
    """zolsh on a pseudo-terminal: what it writes is gathered as it comes,
    with CR-LF (and the terminal's own CR) folded to LF."""

    def __init__(self, env, args=()):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(ZOLSH, [ZOLSH, *args], env)
            finally:
                os._exit(127)
        self.buffer = ""
        self.status = None

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return None
        self.buffer += data.decode("utf-8", "replace").replace("\r", "")
        return True

    def expect(self, text, timeout=TIMEOUT):
        """Waits until `text` has been written; answers everything before
        it and consumes it."""
        end = time.time() + timeout
        while text not in self.buffer:
            left = end - time.time()
            if left <= 0 or self._read(left) is None:
                raise AssertionError("never saw %r; got %r"
                                     % (text, self.buffer))
        before, _, self.buffer = self.buffer.partition(text)
        return before

    def send(self, line):
        """Types a line; answers what the shell wrote before the
        terminal's echo of it."""
        os.write(self.fd, line.encode() + b"\n")
        return self.expect(line + "\n")

    def eof(self):
        try:
            os.write(self.fd, b"\x04")
        except OSError:
            pass  # the shell has ended already
        while self._read(TIMEOUT):
            pass
        _, status = os.waitpid(self.pid, 0)
        self.status = status
        return status

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.fd)


class InteractiveTests(ShellCase):
    def start(self, args=()):
        term = Terminal(self.env, args)
        self.addCleanup(term.close)
        first = term.expect("% ")
        if first.startswith(INIT_FAILED):
            split_init_failure(first)
            first = first.partition("\n")[2]
        self.assertEqual("", first)
        return term

    def finish(self, term):
        status = term.eof()
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(0, os.WEXITSTATUS(status))
        self.assertNotIn("Sanitizer", term.buffer)

    def test_prompt_results_and_errors(self):
        term = self.start()
        term.send("list a b")
        self.assertEqual("a b\n", term.expect("% "))
        term.send("nosuch")
        self.assertEqual('invalid command name "nosuch"\n', term.expect("% "))
        # An empty result prints nothing, not an empty line.
        term.send("list")
        self.assertEqual("", term.expect("% "))
        term.send("set zol_interactive")
        self.assertEqual("1\n", term.expect("% "))
        self.finish(term)

    def test_continuation_lines(self):
        term = self.start()
        # The second and third lines get no prompt without zol_prompt2; the
        # command is evaluated once, after the third.
        written = term.send("list a {")
        written += term.send("b")
        written += term.send("}")
        written += term.expect("% ")
        self.assertEqual("a {\nb\n}\n", written)
        self.finish(term)

    def test_arguments_on_a_terminal(self):
        term = self.start(["-x", "a", "b"])
        term.send("list $argc $argv0 $argv $zol_interactive")
        self.assertEqual("3 %s {-x a b} 1\n" % ZOLSH, term.expect("% "))
        self.finish(term)

    def test_prompt_scripts(self):
        term = self.start()
        term.send("set zol_prompt1 {list quiet}")
        # The script's result is not the prompt: it prints nothing.
        self.assertEqual("list quiet", term.expect("\n"))
        written = term.send("nosuch1")
        written += term.expect('invalid command name "nosuch1"\n')
        self.assertEqual("", written)
        # A failing prompt script is reported, then the default prompt.
        term.send("set zol_prompt1 {nosuchPrompt}")
        self.assertEqual('nosuchPrompt\ninvalid command name '
                         '"nosuchPrompt"\n', term.expect("% "))
        term.send("unset zol_prompt1")
        self.assertEqual("", term.expect("% "))
        # zol_prompt2 serves the continuation lines.
        term.send("set zol_prompt2 {nosuchSecond}")
        self.assertEqual("nosuchSecond\n", term.expect("% "))
        os.write(term.fd, b"list {\n")
        term.expect("list {\n")
        self.assertEqual("", term.expect(
            'invalid command name "nosuchSecond"\n'))
        term.send("}")
        self.assertEqual("{\n}\n", term.expect("% "))
        self.finish(term)

    @needs("puts")
    def test_prompt_scripts_that_print(self):
        term = self.start()
        # The prompts the scripts print are not in their own text, which
        # is echoed as the result of set.
        term.send("set zol_prompt1 {puts -nonewline [string toupper one>]}")
        term.expect("\nONE>")
        term.send("set zol_prompt2 {puts -nonewline [string toupper two>]}")
        term.expect("\nONE>")
        written = term.send("list a {")
        written += term.expect("TWO>")
        written += term.send("b}")
        written += term.expect("ONE>")
        self.assertEqual("a {\nb}\n", written)
        self.finish(term)

    @needs("close", "exit")
    def test_closed_standard_output_and_exit(self):
        term = self.start()
        term.send("close stdout")
        written = term.send("list quiet")
        written += term.send("nosuch1")
        written += term.expect('invalid command name "nosuch1"\n')
        self.assertEqual("", written)
        term.send("exit 7")
        status = term.eof()
        self.assertEqual(7, os.WEXITSTATUS(status))

    def test_switching_zol_interactive(self):
        term = self.start()
        # No prompt and no echo of results; errors are still printed.
        written = term.send("set zol_interactive 0")
        written += term.send("list quiet")
        written += term.send("nosuch1")
        written += term.expect('invalid command name "nosuch1"\n')
        self.assertEqual("", written)
        term.send("set zol_interactive 1")
        self.assertEqual("1\n", term.expect("% "))
        term.send("set zol_interactive maybe")
        self.assertEqual("can't set \"zol_interactive\": variable must have "
                         "boolean value\n", term.expect("% "))
        term.send("set zol_interactive")
        self.assertEqual("1\n", term.expect("% "))
        self.finish(term)

    def test_a_script_on_a_terminal_is_not_interactive(self):
        script = self.write("args.zol",
                            '"REPORT $argc|$zol_interactive"\n')
        term = Terminal(self.env, [script])
        self.addCleanup(term.close)
        status = term.eof()
        self.assertEqual(1, os.WEXITSTATUS(status))
        self.assertIn('invalid command name "REPORT 0|0"\n', term.buffer)
        self.assertNotIn("% ", term.buffer)


class LibraryTests(ShellCase):
    """The shell finds its script library and starts without an
    initialisation error from the build directory, from an installed tree
    and from a library named by ZOL_LIBRARY."""

    PROBE = 'puts "library=$zol_library"\n'

    def start_clean(self, program=None):
        proc = subprocess.run([program or ZOLSH], input=self.PROBE.encode(),
                              capture_output=True, env=self.env,
                              timeout=TIMEOUT)
        out = proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = proc.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertEqual((0, ""), (proc.returncode, err))
        match = re.search(r"library=(.*)\n", out)
        self.assertIsNotNone(match, out)
        return match.group(1)

    def test_from_the_build_directory(self):
        library = os.path.join(os.path.dirname(os.path.dirname(ZOLSH)),
                               "library")
        self.assertEqual(os.path.realpath(library),
                         os.path.realpath(self.start_clean()))

    def test_from_an_installed_tree(self):
        build = os.environ.get("ZOL_BUILD_DIR")
        if not build:
            self.skipTest("ZOL_BUILD_DIR names no build directory")
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       check=True, capture_output=True, timeout=120)
        found = self.start_clean(os.path.join(prefix, "bin", "zolsh"))
        self.assertEqual(os.path.join(prefix, "lib", "zol8.4"), found)

    def test_with_zol_library_set(self):
        source = os.path.join(os.path.dirname(os.path.dirname(ZOLSH)),
                              "library")
        if not os.path.isdir(source):
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  "..", "..", "library")
        copy = os.path.join(self.dir, "mylib")
        shutil.copytree(source, copy)
        self.env["ZOL_LIBRARY"] = copy
        self.assertEqual(copy, self.start_clean())


def main():
    global ZOLSH
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ZOLSH = os.path.abspath(sys.argv[1])
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    names = sys.argv[2:]
    suite = (loader.loadTestsFromNames(names, module) if names
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)


if __name__ == "__main__":
    main()
