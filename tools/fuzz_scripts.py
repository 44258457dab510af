#!/usr/bin/env python3
"""Random script generator for zolsh: looks for scripts that crash or hang.

Each case is a list of random and mutated command lines over the words,
options and odd values of the built-in commands.  Every line is evaluated
under catch, so errors are expected and ignored; what counts is how the
process ends.  A case is kept (in the output directory) when the process
dies of a signal, runs past the time limit, or prints a sanitizer report.

    tools/fuzz_scripts.py [--shell build-asan/zolsh] [--cases 2000]
                          [--jobs N] [--seed S] [--out fuzz-out]
                          [--corpus 'tests/commands/*.zol']
                          [--tests 'tests/commands/*.zol,tests/core/*.zol']
    tools/fuzz_scripts.py --minimize fuzz-out/case-N.zol
    tools/fuzz_scripts.py --print SEED

With --tests, a case is the cases of one script test file, mutated, after
the file's own helper procedures.  --minimize drops the lines of a kept
case one at a time while it still fails the same way.

Run it from the source directory.  It is a tool, not a test: CI does not
run it.
"""

import argparse
import concurrent.futures
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ODD_NUMBERS = [
    "0", "-0", "1", "-1", "2", "7", "255", "256", "65535", "65536",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
    "4294967296", "9223372036854775807", "9223372036854775808",
    "-9223372036854775808", "99999999999999999999999", "0x7fffffff",
    "0xffffffff", "0x80000000", "0xffffffffffffffff", "0777", "08", "1e308",
    "-1e308", "1e309", "nan", "inf", "-inf", "1.5", "-0.0", "1e-320",
    "0x", "-", "+", "1e", ".", "end", "end-1", "end+2147483647",
    "end-2147483648", "2147483647.0", "1000000", "100000000",
]

ODD_STRINGS = [
    "", "{}", "\"\"", "{ }", "a", "abc", "::", ":::", "::::", "a::b",
    "::a::b::", "a::", "::a", ":", "a:::b", "*", "?", "[", "]", "{",
    "}", "\\", "$", "$x", "${x}", "$a(b)", "a(b)", "a(", "a)", "(",
    "%", "%%", "%s", "%d", "%n", "%*d", "%1$s", "%2147483647$s",
    "%-2147483648s", "%.*s", "%c", "%[", "%[^]", "%[]]", "%5[a-z]",
    "\\u0000", "\\xff", "\\377", "\\u00e9\\u4e2d", "\\U", "\\x",
    "\\ud800", "\\uFFFF", "\\0", "\\n\\t", "é中文", "\u00c0", "\ufffd",
    "{a b} c", "a\\ b", "\"a b\"", "[list a b]", "[set x]", "[info level]",
    "\\\n", "#", ";", "\t", "x y z", "1 2 3", "{1 2} {3 4}",
    "a*b", "[a-z]", "\\\\", "/", "//", "/tmp", ".", "..", "~", "~nobody",
    "~/x", "C:/x", "c:", "a/b/c", "/a/../b", "./x", "x/", "//x//y",
]

HUGE = ["2147483647", "2147483648", "4294967295", "99999999999",
        "-2147483648", "1000000000", "-1", "0"]

VARS = ["x", "y", "a", "a(1)", "a(x)", "::x", "::a(b)", "env", "env(PATH)",
        "env(X)", "errorInfo", "errorCode", "zol_platform", "auto_path",
        "zol_library", "v", "arr", "arr(k)", "::ns::v", "ns::v"]

NAMES = ["p", "q", "x", "set", "puts", "format", "info", "rename", "trace",
         "::p", "::ns::p", "ns", "::ns", "::ns::sub", "ns::sub", "child",
         "{}", "::", "unknown", "bgerror", "interp", "namespace", "proc",
         "foo", "alias", "a b", "package", "time", "subst", "split"]

INTERPS = ["{}", "child", "child2", "{child sub}", "{child child2}", "::",
           "safe", "x"]

SCRIPTS = [
    "{}", "{set x 1}", "{error boom}", "{return -code 5}", "{break}",
    "{continue}", "{return}", "{rename p {}}", "{rename set {}}",
    "{unset -nocomplain x}", "{unset -nocomplain a}", "{array unset a}",
    "{set a(1) 2}", "{namespace delete ns}", "{interp delete child}",
    "{p}", "{info level 0}", "{uplevel 1 {set x}}", "{upvar 1 x y; set y 7}",
    "{trace vdelete x w {}}", "{rename trace {}}", "{set x [list a b c]}",
    "{proc p args {return $args}}", "{proc p {} {p}}", "{namespace eval ns {}}",
    "{string repeat x 100}", "{format %s [info level]}", "[list p]",
    "{package require nonesuch}", "{package provide z 1.0}",
    "{interp eval child {set x 1}}", "{child eval {rename set {}}}",
    "{interp create child}", "{unset -nocomplain env}",
    "{set env(X) [string repeat y 50]}", "{incr x}", "{append x abc}",
    "{lappend x a}", "{binary scan abc a* x}", "{scan 12 %d x}",
    "{info vars}", "{info locals}", "{info commands}", "{array set a {1 2 3 4}}",
    "{namespace current}", "{namespace eval :: {namespace delete ::ns}}",
    "{time {set x 1} 2}", "{subst {$x [set x] \\n}}", "{split abc {}}",
]

FORMAT_SPECS = ["%", "%%", "%d", "%i", "%u", "%o", "%x", "%X", "%c", "%s",
                "%e", "%E", "%f", "%g", "%G", "%ld", "%hd", "%lx", "%lu",
                "%-5d", "%05d", "%+d", "% d", "%#x", "%#o", "%*d", "%-*d",
                "%.*f", "%*.*s", "%1$s", "%2$d", "%1$*2$s", "%0$s",
                "%2147483647d", "%.2147483647f", "%99999999999s",
                "%100000s", "%.100000f", "%100000.100000e", "%#.0e",
                "%l", "%h", "%q", "%é", "%\\xff", "%-+ #0d", "%hs", "%lc",
                "%.0s", "%.s", "%5", "%1$", "%1$*d", "%*1$d"]

SCAN_SPECS = ["%d", "%i", "%u", "%o", "%x", "%c", "%s", "%e", "%f", "%g",
              "%[a-z]", "%[^a]", "%[]a]", "%[^]a]", "%[a-]", "%[-a]",
              "%[", "%[^", "%5s", "%2147483647s", "%99999999999d",
              "%*d", "%*s", "%1$d", "%2$s", "%0$d", "%2147483647$d",
              "%n", "%ld", "%hd", "%lu", "%%", "%", "%5c", "%ld%n",
              "%1$n", "%[\\u4e2d]", "%[é-ü]", "%[z-a]", "%3[0-9]", " ", "x"]

BINARY_SPECS = ["a", "A", "b", "B", "h", "H", "c", "s", "S", "i", "I", "w",
                "W", "f", "d", "x", "X", "@", "q", "é", " "]
BINARY_COUNTS = ["", "*", "0", "1", "3", "8", "100", "2147483647",
                 "2147483648", "99999999999", "4294967296"]

CLOCK_FORMATS = ["%Y-%m-%d", "%H:%M:%S", "%a %A %b %B", "%c", "%x %X", "%j",
                 "%U %W %w", "%Z", "%z", "%%", "%", "%Q", "%é", "%e", "%p",
                 "%y", "%D", "%T", "%R", "%h %n %t", "%s", "%C", "%I",
                 "%m/%d/%y", "[string repeat %c 20]", "%E", "%O", "%EY",
                 "[string repeat %Y 5000]"]

CLOCK_SCANS = ["now", "today", "tomorrow", "yesterday", "1 day ago",
               "next monday", "last year", "+1 week", "2147483647 days",
               "-2147483648 seconds", "99999999999 years", "12/31/1999",
               "1999-12-31", "19991231", "23:59:59", "25:00", "12:00 pm",
               "12:00 am", "13:00 pm", "jan 1", "feb 30 2000", "1 jan 1970",
               "9999999999", "fortnight", "3 fortnights", "EST", "gmt+5",
               "10:00 +0530", "10:00 -9999", "monday", "1st", "first sunday",
               "this thursday", "12th", "20000101T000000", "1970 jan",
               "{}", "x", "1 2 3 4 5 6 7 8 9", "24:00", "00:60", "2038-01-19",
               "1901-12-13", "12/31/2147483647", "0:0:0.", "-", "+",
               "1 1 1 1 1", "[string repeat {1 day } 200]",
               "[string repeat ( 1000]", "(comment", "(a(b)c)"]


def pick(seq):
    return random.choice(seq)


def word():
    """An odd word: a number, a string, a variable or command name."""
    r = random.random()
    if r < 0.3:
        return pick(ODD_NUMBERS)
    if r < 0.6:
        return braced(pick(ODD_STRINGS))
    if r < 0.7:
        return pick(VARS)
    if r < 0.8:
        return pick(NAMES)
    if r < 0.9:
        return pick(SCRIPTS)
    return "[string repeat %s %s]" % (pick(["x", "é", "{a }", "%", ":"]),
                                      pick(["0", "1", "100", "70000"]))


def braced(text):
    if text == "" or any(c in text for c in " \t\n;[]$\\\"{}"):
        if text.count("{") == text.count("}") and not text.endswith("\\"):
            return "{" + text + "}"
        return '"' + "".join("\\" + c if c in "\\\"[]${}" else c
                             for c in text) + '"'
    return text


def words(n=None):
    if n is None:
        n = random.randint(0, 4)
    return " ".join(word() for _ in range(n))


def gen_format():
    spec = "".join(pick(FORMAT_SPECS) + pick(["", "x", " ", "é"])
                   for _ in range(random.randint(1, 4)))
    return "format %s %s" % (braced(spec), words())


def gen_scan():
    spec = "".join(pick(SCAN_SPECS) for _ in range(random.randint(1, 4)))
    text = pick(["{12 abc 3.5}", "{}", "abc", "-2147483649",
                 "99999999999999999999", "0x", "{ }", "é中", "{a]b}",
                 "[string repeat 9 400]", "1e999", "--5", "+", "0777"])
    return "scan %s %s %s" % (text, braced(spec),
                              " ".join(pick(VARS) for _ in
                                       range(random.randint(0, 3))))


def gen_binary():
    spec = "".join(pick(BINARY_SPECS) + pick(BINARY_COUNTS)
                   for _ in range(random.randint(1, 4)))
    if random.random() < 0.5:
        return "binary format %s %s" % (braced(spec), words())
    data = pick(["abc", "{}", "[binary format i3 {1 2 3}]", "é中文",
                 "[string repeat \\xff 100]", "$x", "[string repeat a 9]"])
    return "binary scan %s %s %s" % (data, braced(spec), " ".join(
        pick(VARS) for _ in range(random.randint(0, 4))))


def gen_clock():
    r = random.random()
    if r < 0.4:
        return "clock format %s %s" % (
            pick(ODD_NUMBERS),
            pick(["", "-format " + braced(pick(CLOCK_FORMATS)),
                  "-gmt 1 -format " + braced(pick(CLOCK_FORMATS)),
                  "-gmt", "-format", "-gmt x", words(2)]))
    if r < 0.8:
        return "clock scan %s %s" % (
            braced(pick(CLOCK_SCANS)) if not pick(CLOCK_SCANS).startswith("[")
            else pick(CLOCK_SCANS),
            pick(["", "-base " + pick(ODD_NUMBERS), "-gmt 1",
                  "-gmt 0 -base " + pick(ODD_NUMBERS), "-base", words(2)]))
    return "clock %s %s" % (pick(["seconds", "clicks", "clicks -milliseconds",
                                   "x", "format", "scan"]), words(1))


def gen_info():
    sub = pick(["args", "body", "cmdcount", "commands", "complete", "default",
                "exists", "globals", "hostname", "level", "library", "loaded",
                "locals", "nameofexecutable", "patchlevel", "procs", "script",
                "sharedlibextension", "tclversion", "vars", "functions", "x"])
    return "info %s %s" % (sub, words())


def gen_subst():
    opts = " ".join(random.sample(["-nobackslashes", "-nocommands",
                                   "-novariables", "-x"],
                                  random.randint(0, 2)))
    body = pick(["{$x [set x] \\n}", "{[}", "{$}", "{${}", "{\\}", "{$a(}",
                 "{$a([set x])}", "{[return -code break]}",
                 "{[continue] after}", "{[error x]}", "{\\u12345 \\x}",
                 "{[rename subst {}]}", "{$a($a($a(1)))}", "{[[[[}",
                 "{[info level 0]}", "{$::env(HOME)}", "{[subst {[subst x]}]}",
                 "{[return -code 7 z]}", "{[set x [string repeat a 10]]}"])
    return "subst %s %s" % (opts, body)


def gen_split():
    return "split %s %s" % (word(), pick(["", "{}", "{ }", "é中", "\\0",
                                          "abc", word()]))


def gen_rename():
    return "rename %s %s" % (pick(NAMES), pick(NAMES + ["{}", "{}"]))


def gen_time():
    return "time %s %s" % (pick(SCRIPTS),
                           pick(["", "0", "-1", "1", "3", "-2147483648",
                                 "x", "1.5", "0x10"]))


def gen_trace():
    r = random.random()
    var = pick(VARS)
    ops = pick(["r", "w", "u", "rw", "rwu", "a", "x", "", "array",
                "{read write unset}", "{write}", "{unset}", "{read}",
                "{array}", "{x}"])
    if r < 0.4:
        return "trace variable %s %s %s" % (var, ops, pick(SCRIPTS + [
            "{unset -nocomplain}", "{rename trace {};#}", "{set}",
            "{array unset}", "{upvar #0}", "{error}", "{interp delete}"]))
    if r < 0.55:
        return "trace vdelete %s %s %s" % (var, ops, pick(SCRIPTS))
    if r < 0.65:
        return "trace vinfo %s" % var
    if r < 0.85:
        return "trace %s %s %s %s %s" % (
            pick(["add", "remove", "list"]), pick(["command", "variable",
                                                    "execution", "x"]),
            pick(NAMES + VARS), pick(["delete", "rename", "{delete rename}",
                                      "{read write}", "unset", "{}", "x"]),
            pick(SCRIPTS))
    return "trace %s" % words()


def gen_package():
    sub = pick(["forget", "ifneeded", "names", "present", "provide",
                "require", "unknown", "vcompare", "versions", "vsatisfies"])
    ver = lambda: pick(["1", "1.0", "2.3.4", "0", "1.", ".1", "a", "-1",
                        "1..2", "2147483648", "99999999999.1", "1.2.3.4.5.6",
                        "{}", "01", "1.-1"])
    pkg = pick(["z", "zz", "Tcl", "Zol", "{}", "a b", "::", "nonesuch", "é"])
    if sub in ("vcompare", "vsatisfies"):
        return "package %s %s %s" % (sub, ver(), ver())
    if sub == "ifneeded":
        return "package ifneeded %s %s %s" % (pkg, ver(), pick(SCRIPTS + [
            "{package provide %s 1.0}" % pkg, "{package require %s}" % pkg,
            "{package forget %s}" % pkg]))
    if sub == "require":
        return "package require %s %s %s" % (pick(["", "-exact"]), pkg,
                                              pick(["", ver()]))
    if sub == "unknown":
        return "package unknown %s" % pick(["", "{}", "{package require}",
                                           "{package unknown {}}",
                                           "{package ifneeded}", "{error x}",
                                           "p", "{rename package {}}"])
    return "package %s %s %s" % (sub, pkg, pick(["", ver()]))


def gen_load():
    return "load %s %s %s" % (pick(["{}", "/nonexistent.so", "libc.so.6",
                                    "/dev/null", ".", "x"]),
                              pick(["", "{}", "Zol", "x", "é", "_"]),
                              pick(["", "child", "{}", "x"]))


def gen_interp():
    sub = pick(["alias", "aliases", "create", "delete", "eval", "exists",
                "expose", "hide", "hidden", "issafe", "invokehidden",
                "marktrusted", "slaves", "share", "target", "transfer"])
    i = pick(INTERPS)
    if sub == "create":
        return "interp create %s %s" % (pick(["", "-safe", "--", "-safe --",
                                              "-x"]), i)
    if sub == "alias":
        return "interp alias %s %s %s %s %s" % (
            i, pick(NAMES), pick(INTERPS), pick(NAMES + ["{}"]), words(1))
    if sub == "eval":
        return "interp eval %s %s" % (i, pick(SCRIPTS))
    if sub == "invokehidden":
        return "interp invokehidden %s %s %s %s" % (
            i, pick(["", "-global", "--", "-global --"]), pick(NAMES),
            words(1))
    if sub in ("share", "transfer"):
        return "interp %s %s %s %s" % (sub, i, pick(["stdin", "stdout",
                                                     "stderr", "file1", "x"]),
                                       pick(INTERPS))
    return "interp %s %s %s" % (sub, i, words(random.randint(0, 2)))


def gen_child():
    return "%s %s %s" % (pick(["child", "child2", "safe"]),
                         pick(["alias", "aliases", "eval", "expose", "hide",
                               "hidden", "issafe", "invokehidden",
                               "marktrusted", "x"]),
                         words(random.randint(0, 3)))


def gen_namespace():
    sub = pick(["children", "code", "current", "delete", "eval", "export",
                "forget", "import", "inscope", "origin", "parent",
                "qualifiers", "tail", "which", "exists"])
    if sub in ("eval", "inscope"):
        return "namespace %s %s %s" % (sub, pick(NAMES), pick(SCRIPTS))
    if sub in ("export", "import", "forget"):
        return "namespace %s %s %s" % (
            sub, pick(["", "-clear", "-force"]),
            " ".join(pick(["*", "::ns::*", "ns::p", "::*", "::ns::sub::*",
                           "p", "::p", "a::*::b"])
                     for _ in range(random.randint(0, 3))))
    if sub == "which":
        return "namespace which %s %s" % (pick(["", "-command", "-variable",
                                                "-x"]), pick(NAMES + VARS))
    return "namespace %s %s" % (sub, words(random.randint(0, 2)))


def gen_env():
    return pick([
        "set env(%s) %s" % (pick(["X", "PATH", "é", "", "=", "A=B", "HOME"]),
                            word()),
        "unset -nocomplain env(%s)" % pick(["X", "PATH", "HOME", "é", ""]),
        "array get env", "array names env", "unset -nocomplain env",
        "array set env {a 1 b 2}", "set env", "set env(X)",
        "trace variable env(X) rwu {unset -nocomplain env;#}",
        "upvar #0 env e; unset e", "info exists env(PATH)",
        "array unset env", "global env; set env x",
    ])


def gen_source_pwd():
    return pick(["pwd", "pwd x", "source", "source {}", "source /dev/null",
                 "source /nonexistent", "source .", "source /etc/hostname",
                 "source /proc/self/maps", "source " + word(),
                 "info script", "info script x"])


def gen_proc():
    return pick([
        "proc p {} {p}", "proc p args {return $args}",
        "proc p {a {b 1} args} {set a}", "proc p {{a} {b}} {}",
        "proc p {{}} {}", "proc p {{a b c}} {}", "proc p {a a} {}",
        "proc p {x} {upvar 1 $x y; unset y; set y 1}",
        "proc p {} {rename p {}; info level 0}",
        "proc p {} {interp delete child}",
        "proc ::ns::p {} {namespace delete ::ns}",
        "proc p {} {uplevel 1 {rename p {}}}",
        "proc p {} {trace variable ::x w {rename p {};#}}",
        "proc p {} {info locals}",
        "p", "p 1", "p 1 2 3", "::ns::p", "namespace eval ns {proc p {} {}}",
        "namespace eval ns::sub {variable v 1}",
    ])


def gen_misc():
    return pick([
        "set x %s" % word(), "set a(%s) %s" % (word(), word()),
        "array set a {%s}" % words(4), "unset -nocomplain %s" % pick(VARS),
        "upvar #0 %s %s" % (pick(VARS), pick(VARS)),
        "global %s" % pick(VARS), "variable %s" % pick(VARS),
        "string repeat %s %s" % (word(), pick(HUGE)),
        "lindex %s %s" % (word(), pick(ODD_NUMBERS)),
        "lrange %s %s %s" % (word(), pick(ODD_NUMBERS), pick(ODD_NUMBERS)),
        "string range %s %s %s" % (word(), pick(ODD_NUMBERS),
                                   pick(ODD_NUMBERS)),
        "expr {%s %s %s}" % (pick(ODD_NUMBERS), pick(["+", "*", "/", "%",
                                                      "<<", ">>", "**", "&",
                                                      "-", "^"]),
                             pick(ODD_NUMBERS)),
        "incr x %s" % pick(ODD_NUMBERS), "info level %s" % pick(ODD_NUMBERS),
        "uplevel %s {set x}" % pick(["#0", "#1", "1", "#-1", "#2147483648",
                                     "2147483647", "-1"]),
        "lsort %s %s" % (pick(["-integer", "-real", "-dictionary", "-unique",
                               "-command p", "-index 0", "-decreasing"]),
                         word()),
        "regexp %s %s" % (braced(pick(["(a*)*b", "a{2147483647}", "\\1",
                                       "(", "[", "a{1,2}{3}", "***", "(?i)x",
                                       "\\y", "[[:alpha:]]"])), word()),
    ])


# Scripts that tear down what a running command may still be using; traces
# and aliases run them in the middle of other commands.
DESTRUCTIVE = [
    "unset -nocomplain x", "unset -nocomplain a", "array unset a",
    "unset -nocomplain arr", "set a 1", "array set x {1 2}",
    "rename p {}", "rename scan {}", "rename binary {}", "rename info {}",
    "rename format {}", "rename trace {}", "rename namespace {}",
    "rename interp {}", "rename package {}", "rename subst {}",
    "namespace delete ::ns", "namespace delete ::ns::sub",
    "interp delete child", "interp delete safe", "interp delete {}",
    "trace vdelete x w {}", "trace vdelete a rwu {}",
    "foreach t [trace vinfo x] {trace vdelete x [lindex $t 0] [lindex $t 1]}",
    "foreach t [trace vinfo a] {trace vdelete a [lindex $t 0] [lindex $t 1]}",
    "upvar #0 y x", "upvar #0 arr a", "global x", "proc p {} {}",
    "package forget z", "package unknown {}", "unset -nocomplain env",
    "array unset env", "set env(X) 1", "error boom", "return -code break",
    "return -code continue", "return -code 7", "uplevel 1 {unset x}",
    "uplevel #0 {unset -nocomplain a x}", "namespace eval ns {unset -nocomplain v}",
    "set x [string repeat y 1000]", "lappend x q", "binary scan abc a* x",
]

TRIGGERS = [
    "scan {1 2 3} {%d %d %d} x a(1) x", "scan {abc} %s%n x y",
    "binary scan [binary format i3 {1 2 3}] i1i1i1 x a(1) x",
    "binary scan abcdef a1a2a3 x y x", "info default pd b x",
    "info exists x", "info exists a(1)", "info vars x", "info locals",
    "set x", "set a(1)", "set x 5", "set a(1) 5", "unset -nocomplain x",
    "array get a", "array names a", "array set a {1 2 3 4}",
    "append x abc", "lappend x abc", "incr x", "foreach {x a(1)} {1 2 3 4} {}",
    "regexp (a)(b) ab x a(1)", "regsub a aaa b x", "subst {$x $a(1) [set x]}",
    "format %s%s $x $a(1)", "p", "ns::p", "pd 1", "time {set x 1} 3",
    "namespace eval ns {variable v; set v 2}", "namespace eval ns {p}",
    "interp eval child {set x 1}", "child eval {set y 2}",
    "package require z", "split $x {}", "rename p p2; rename p2 p",
    "trace vinfo x", "trace vinfo a", "upvar #0 x q; set q 9",
    "uplevel #0 {set x 3}", "clock format [set x] -format %Y",
    "namespace inscope ::ns {set v 3}", "info level 0",
    "proc pd {a {b 7}} {}", "gets stdin x", "array unset a",
    "expr {$x + 1}", "incr a(1)", "array exists a",
]


def gen_callback():
    """A trace or alias whose script is destructive, and often a command
    that fires it straight away."""
    script = braced(pick(DESTRUCTIVE) + ";#")
    r = random.random()
    if r < 0.45:
        line = "trace variable %s %s %s" % (
            pick(["x", "a", "a(1)", "y", "env", "env(X)", "arr", "ns::v",
                  "::ns::v", "q"]),
            pick(["r", "w", "u", "rw", "rwu", "a", "ru", "wu"]), script)
    elif r < 0.65:
        line = "trace add command %s %s %s" % (
            pick(["p", "ns::p", "pd", "scan", "set", "info", "binary",
                  "format", "child", "safe"]),
            pick(["delete", "rename", "{delete rename}"]), script)
    elif r < 0.8:
        line = "interp alias %s %s {} eval %s" % (
            pick(["{}", "child", "child"]), pick(["p", "q", "del", "scan",
                                                  "set", "info"]), script)
    elif r < 0.85:
        # Aliases named after the commands of interpreters, and between
        # interpreters that may be deleted on the way.
        line = "interp alias %s %s %s %s %s" % (
            pick(["{}", "child", "safe", "{child sub}"]),
            pick(["child", "safe", "sub", "p", "set", "interp", "q"]),
            pick(["{}", "child", "safe", "{child sub}"]),
            pick(["set", "p", "interp", "eval", "child", "q"]),
            pick(["", "x", "delete child", "eval {interp delete child}"]))
    elif r < 0.9:
        line = "package ifneeded z %s %s" % (pick(["1.0", "2", "1.5"]),
                                             script)
    else:
        line = "proc p args %s" % script
    if random.random() < 0.7:
        line += "; " + pick(TRIGGERS)
    return line


def gen_trigger():
    return pick(TRIGGERS)


GENERATORS = [
    (gen_callback, 25), (gen_trigger, 15),
    (gen_format, 8), (gen_scan, 8), (gen_binary, 8), (gen_clock, 6),
    (gen_info, 6), (gen_subst, 5), (gen_split, 2), (gen_rename, 5),
    (gen_time, 2), (gen_trace, 8), (gen_package, 6), (gen_load, 1),
    (gen_interp, 8), (gen_child, 4), (gen_namespace, 8), (gen_env, 4),
    (gen_source_pwd, 2), (gen_proc, 5), (gen_misc, 6),
]


def random_line():
    total = sum(w for _, w in GENERATORS)
    r = random.uniform(0, total)
    for g, w in GENERATORS:
        r -= w
        if r <= 0:
            return g()
    return GENERATORS[0][0]()


def load_corpus(pattern):
    """Command lines from existing script tests: the scripts of their
    single-line test cases."""
    lines = []
    for path in glob.glob(pattern):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.strip()
                if line.startswith("test ") and not line.endswith("{"):
                    lines.append(line)
    return lines


def strip_test(line):
    """The script of a one-line test case, or the line itself."""
    m = re.match(r"test\s+\S+\s+\{(.*)\}\s+(\{.*\}|\S+)$", line)
    if m:
        return m.group(1)
    return line


def mutate(text):
    """One random change to a command line."""
    ops = random.randint(1, 3)
    for _ in range(ops):
        tokens = text.split(" ")
        r = random.random()
        if r < 0.35 and tokens:
            i = random.randrange(len(tokens))
            tokens[i] = word()
        elif r < 0.5 and tokens:
            i = random.randrange(len(tokens))
            tokens.insert(i, tokens[i])
        elif r < 0.6 and len(tokens) > 1:
            del tokens[random.randrange(len(tokens))]
        elif r < 0.7 and text:
            i = random.randrange(len(text))
            text = text[:i] + pick("{}[]$\\\";% \u00e9") + text[i + 1:]
            continue
        elif r < 0.8 and text:
            text = text[:random.randrange(len(text))]
            continue
        else:
            m = list(re.finditer(r"-?\d+", text))
            if m:
                x = pick(m)
                text = text[:x.start()] + pick(HUGE) + text[x.end():]
            continue
        text = " ".join(tokens)
    return text


def escape_for_script(text):
    """`text` as a quoted word whose every special byte is an escape, so any
    text at all (malformed, unbalanced) arrives intact as a string."""
    out = ['"']
    for ch in text:
        o = ord(ch)
        if ch.isalnum() and o < 128 or ch in " _-.,:/=+*?!@#^&|<>~`'()":
            out.append(ch)
        elif o < 256:
            out.append("\\%03o" % o)
        elif o < 0x10000:
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


PRELUDE = """\
proc test {name script args} {catch {uplevel #0 $script}}
proc testNeeds args {}
set x 1
array set a {1 one 2 two}
set arr(k) v
namespace eval ns {variable v 1; proc p {} {return ns}}
namespace eval ns::sub {}
proc p {} {return p}
proc pd {a {b 7}} {return $a}
catch {interp create child}
catch {child eval {proc p {} {return child}}}
catch {interp create -safe safe}
catch {interp create {child sub}}
"""


def only_slow(line):
    """Whether the line asks for work that is merely long or large, such as
    repeating a string or a script a billion times: those are not faults."""
    if not re.search(r"repeat|time|lrepeat|for|while", line):
        return False
    return any(int(n, 0) > 100000 if n[:2].lower() == "0x" else
               int(n) > 100000
               for n in re.findall(r"0[xX][0-9a-fA-F]+|\d+", line))


def make_case(corpus):
    lines = []
    while len(lines) < random.randint(5, 40):
        if corpus and random.random() < 0.3:
            line = pick(corpus)
            if random.random() < 0.5:
                line = strip_test(line)
            line = mutate(line)
        else:
            line = random_line()
            if random.random() < 0.2:
                line = mutate(line)
        if not only_slow(line):
            lines.append(line)
    return lines


def render(lines):
    body = [PRELUDE]
    for line in lines:
        body.append("catch {eval %s}\n" % escape_for_script(line))
    body.append("puts FUZZ-DONE\n")
    return "".join(body)


SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:",
                   "ERROR: LeakSanitizer", "AddressSanitizer:",
                   "Direct leak", "Indirect leak")


def run_case(shell, text, timeout, workdir):
    path = os.path.join(workdir, "case.zol")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    env = dict(os.environ)
    # Allocations beyond 256 MB fail at once: a script may ask for a
    # gigabyte legitimately, and waiting for it finds nothing.
    env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:" \
                          "allocator_may_return_null=1:" \
                          "max_allocation_size_mb=256"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1"
    try:
        proc = subprocess.run([shell, path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, cwd=workdir, env=env)
    except subprocess.TimeoutExpired:
        return "hang", ""
    err = proc.stderr.decode("utf-8", "replace")
    out = proc.stdout.decode("utf-8", "replace")
    if "unable to alloc" in err or "allocation-size-too-big" in err:
        # Out of memory is fatal by design, not a fault of a command.
        return None, ""
    if any(m in err for m in SANITIZER_MARKS):
        return "sanitizer", err
    if proc.returncode < 0 or proc.returncode >= 128:
        return "signal %d" % proc.returncode, err
    if "FUZZ-DONE" not in out and proc.returncode != 0:
        # The script ended early through exit or a fatal error.
        if "panic" in err.lower() or "fatal" in err.lower():
            return "fatal", err
    return None, ""


def worker(args):
    shell, seed, timeout, corpus, out, tests = args
    random.seed(seed)
    if tests:
        text = make_test_case(tests)
    else:
        text = render(make_case(corpus))
    workdir = tempfile.mkdtemp(prefix="zolfuzz")
    try:
        kind, err = run_case(shell, text, timeout, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    if kind is None:
        return None
    name = os.path.join(out, "case-%d.zol" % seed)
    with open(name, "w", encoding="utf-8") as f:
        f.write(text)
    with open(name + ".log", "w", encoding="utf-8") as f:
        f.write(kind + "\n" + err)
    return kind, name, err


def minimize(shell, path, timeout):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines(True)
    workdir = tempfile.mkdtemp(prefix="zolfuzz")

    def fails(candidate):
        kind, _ = run_case(shell, "".join(candidate), timeout, workdir)
        return kind

    want = fails(lines)
    if want is None:
        print("the case does not fail", file=sys.stderr)
        return
    want = want.split()[0]
    i = len(lines) - 1
    while i >= 0:
        candidate = lines[:i] + lines[i + 1:]
        kind = fails(candidate)
        if kind is not None and kind.split()[0] == want:
            lines = candidate
        i -= 1
    shutil.rmtree(workdir, ignore_errors=True)
    sys.stdout.write("".join(lines))


def braced_word_end(text, i):
    """The index after the braced word that starts at text[i] == "{"."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def test_bodies(path):
    """The braced scripts of the test cases of a script test file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    bodies = []
    for m in re.finditer(r"^test\s+\S+\s+", text, re.M):
        i = m.end()
        if i < len(text) and text[i] == "{":
            bodies.append(text[i + 1:braced_word_end(text, i) - 1])
    return bodies


def test_files(patterns):
    """The files of comma-separated glob patterns."""
    files = set()
    for pattern in patterns.split(","):
        files.update(glob.glob(pattern))
    return sorted(files)


def make_test_case(files):
    """Mutated test scripts of one test file, after its helpers."""
    path = pick(files)
    bodies = test_bodies(path)
    lines = []
    for _ in range(random.randint(3, 25)):
        if not bodies:
            break
        body = pick(bodies)
        for _ in range(random.randint(0, 3)):
            body = mutate(body)
        if random.random() < 0.3:
            body += "\n" + random_line()
        if not only_slow(body):
            lines.append(body)
    prelude = ("proc test args {}\nproc testNeeds args {}\n"
               "catch {source %s}\n" % os.path.abspath(path))
    return prelude + render(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", default="build-asan/zolsh")
    ap.add_argument("--cases", type=int, default=2000)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--seed", type=int, default=random.randrange(1 << 30))
    ap.add_argument("--timeout", type=float, default=10.0)
    ap.add_argument("--out", default="fuzz-out")
    ap.add_argument("--corpus", default="tests/commands/*.zol")
    ap.add_argument("--print", type=int, metavar="SEED",
                    help="print the case of one seed and stop")
    ap.add_argument("--tests", metavar="GLOB",
                    help="mutate the cases of these script test files "
                         "(comma-separated patterns) instead of generating "
                         "command lines")
    ap.add_argument("--minimize", metavar="FILE",
                    help="drop lines of a kept case while it still fails "
                         "the same way, and print what is left")
    opts = ap.parse_args()
    if opts.minimize:
        minimize(os.path.abspath(opts.shell), opts.minimize, opts.timeout)
        return
    corpus = load_corpus(opts.corpus) if opts.corpus else []
    if opts.print is not None:
        random.seed(opts.print)
        if opts.tests:
            sys.stdout.write(make_test_case(test_files(opts.tests)))
        else:
            sys.stdout.write(render(make_case(corpus)))
        return
    shell = os.path.abspath(opts.shell)
    os.makedirs(opts.out, exist_ok=True)
    tests = test_files(opts.tests) if opts.tests else None
    jobs = [(shell, opts.seed + i, opts.timeout, corpus, opts.out, tests)
            for i in range(opts.cases)]
    found = 0
    with concurrent.futures.ProcessPoolExecutor(opts.jobs) as pool:
        for result in pool.map(worker, jobs, chunksize=4):
            if result is None:
                continue
            found += 1
            kind, name, err = result
            first = next((l for l in err.splitlines()
                          if "ERROR" in l or "runtime error" in l or
                          "SUMMARY" in l), "")
            print("%s: %s %s" % (kind, name, first), flush=True)
    print("%d of %d cases kept" % (found, opts.cases))


if __name__ == "__main__":
    main()
