#!/usr/bin/env python3
"""Random and mutated scripts against the language core.

Builds scripts from a small grammar of words, substitutions and the core
commands (set, proc, uplevel, upvar, list and string commands, expr,
regexp, namespace, trace, rename ...) with odd values: huge and negative
numbers, invalid UTF-8, NUL bytes, unbalanced braces and brackets.  Each
script runs in a fresh process of the shell with a time limit; every input
that crashes, hangs past the limit or prints a sanitizer report is kept in
the output directory with what the shell printed.

    tools/fuzz_core.py [--shell build-asan/zolsh] [--runs N] [--seed S]
                       [--out fuzz-out] [--timeout 10] [--jobs J]

A tool for people: CI does not run it.
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

ODD_NUMBERS = [
    "0", "-1", "1", "2147483647", "-2147483648", "2147483648", "4294967295",
    "4294967296", "-4294967297", "99999999999999999999999", "0x7fffffff",
    "0xffffffff", "0x80000000", "1e308", "1e309", "-1e309", "nan", "inf",
    "-inf", "0.0", "1.5", "010", "0o17", "08", "end", "end-1", "end+1",
    "end-2147483648", "end+2147483647", "end--1", "-0", " 3 ", "3.", ".5",
    "1e-400", "0b101",
]

ODD_STRINGS = [
    "", "a", "abc", "{", "}", "[", "]", "\"", "\\", "\\x", "\\u", "\\U",
    "\\777", "\\xff", "\\ud800", "\\x00", "$", "${", "$(", "a(b", "a(b)",
    "\xc0\x80", "\xff\xfe", "\xe2\x82", "\xf4\x90\x80\x80", "\x00",
    "a\x00b", "::", ":::", "::a::b", "{a b} c", "a\\\nb", "#", ";", "\n",
    "*", "?", "[a-", "(?:", "a{3,1}", "(((", "\\1", "a**", "[[:foo:]]",
    "x" * 300, "{" * 50, "[" * 50, "(" * 40,
]

CORE_COMMANDS = [
    "set", "unset", "append", "lappend", "incr", "list", "lindex", "llength",
    "lrange", "linsert", "lreplace", "lsearch", "lsort", "lset", "join",
    "split", "concat", "string", "regexp", "regsub", "expr", "eval",
    "uplevel", "upvar", "global", "variable", "proc", "rename", "catch",
    "error", "return", "if", "while", "for", "foreach", "switch", "break",
    "continue", "array", "namespace", "trace", "info", "subst", "format",
    "apply", "lrepeat", "lreverse", "dict", "case",
]

STRING_SUBS = [
    "length", "index", "range", "repeat", "map", "first", "last", "match",
    "compare", "equal", "toupper", "tolower", "totitle", "trim", "trimleft",
    "trimright", "is", "wordstart", "wordend", "replace", "reverse",
    "bytelength",
]

ENDINGS = ["", ";", "\n", "]", "}", "\"", "{", "[", "\\"]


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.depth = 0

    def pick(self, seq):
        return self.r.choice(seq)

    def value(self):
        c = self.r.random()
        if c < 0.35:
            return self.pick(ODD_NUMBERS)
        if c < 0.7:
            return self.pick(ODD_STRINGS)
        if c < 0.8:
            return "v%d" % self.r.randrange(4)
        return "".join(self.pick("ab{}[]$\\\" ;\n(x)0-9:") for _ in
                       range(self.r.randrange(8)))

    def word(self):
        self.depth += 1
        try:
            c = self.r.random()
            if self.depth > 6 or c < 0.4:
                v = self.value()
                if self.r.random() < 0.5:
                    return "{" + v + "}"
                return v
            if c < 0.55:
                return "[" + self.command() + "]"
            if c < 0.65:
                return "$v%d" % self.r.randrange(4)
            if c < 0.7:
                return "$a(%s)" % self.value()
            if c < 0.8:
                return "\"" + self.word() + " " + self.word() + "\""
            if c < 0.9:
                return "{" + self.script(2) + "}"
            return "{*}" + self.word()
        finally:
            self.depth -= 1

    def command(self):
        c = self.r.random()
        if c < 0.1:
            n = self.pick(["string"] * 3 + ["lsort", "lsearch"])
            if n == "string":
                return "string %s %s" % (
                    self.pick(STRING_SUBS),
                    " ".join(self.word() for _ in range(self.r.randrange(4))))
        if c < 0.15:
            return "proc p%d {%s} {%s}" % (
                self.r.randrange(3),
                self.pick(["", "x", "args", "x args", "{x 1} y", "x x"]),
                self.script(3))
        if c < 0.2:
            return "p%d %s" % (self.r.randrange(3), " ".join(
                self.word() for _ in range(self.r.randrange(3))))
        if c < 0.25:
            return "expr {%s}" % self.expr()
        if c < 0.3:
            return "trace %s %s v%d %s {%s}" % (
                self.pick(["add", "variable", "remove"]),
                self.pick(["variable", "command", "execution"]),
                self.r.randrange(4),
                self.pick(["write", "read", "unset", "{read write unset}",
                           "rename", "delete", "enter", "leave", "w", "r",
                           "u"]),
                self.pick(["unset v0; #", "rename p0 {}; #", "set v1 x; #",
                           "proc p0 {} {}; #", "namespace delete ::n; #",
                           "array unset a; #", "error boom; #"]))
        if c < 0.35:
            return "namespace %s %s" % (
                self.pick(["eval", "delete", "current", "which", "qualifiers",
                           "tail", "children", "exists", "code", "export",
                           "import", "forget", "origin", "parent", "inscope"]),
                " ".join(self.word() for _ in range(self.r.randrange(3))))
        name = self.pick(CORE_COMMANDS)
        return name + " " + " ".join(
            self.word() for _ in range(self.r.randrange(5)))

    def expr(self):
        self.depth += 1
        try:
            if self.depth > 8 or self.r.random() < 0.3:
                return self.pick(ODD_NUMBERS + ["$v0", "[llength x]", "\"a\"",
                                                "{}", "()", "abs(", "x"])
            op = self.pick(["+", "-", "*", "/", "%", "**", "<<", ">>", "&",
                            "|", "^", "&&", "||", "<", "==", "eq", "ne",
                            "in", "ni", "?", ":"])
            if op == "?":
                return "%s ? %s : %s" % (self.expr(), self.expr(), self.expr())
            if self.r.random() < 0.15:
                return "%s(%s)" % (self.pick(["abs", "int", "double", "round",
                                             "wide", "sqrt", "pow", "fmod",
                                             "rand", "srand", "hypot",
                                             "nosuch"]), self.expr())
            return "(%s %s %s)" % (self.expr(), op, self.expr())
        finally:
            self.depth -= 1

    def script(self, n=None):
        if n is None:
            n = 1 + self.r.randrange(12)
        return "\n".join(self.command() for _ in range(self.r.randrange(n + 1)))


def deep_case(r):
    """Deep nesting of one construct: the recursion limits must hold."""
    n = r.choice([500, 1000, 2000, 10000, 100000])
    kind = r.randrange(9)
    if kind == 0:
        return "[" * n + "list" + "]" * n
    if kind == 1:
        return "set x " + "{" * n + "}" * n
    if kind == 2:
        return "expr {" + "(" * n + "1" + ")" * n + "}"
    if kind == 3:
        return "expr {" + "-" * n + "1}"
    if kind == 4:
        return "proc r {n} {r [incr n]}; r 0"
    if kind == 5:
        return "proc r {} {uplevel 1 r}; r"
    if kind == 6:
        return "set s {}; for {set i 0} {$i < %d} {incr i} " \
               "{set s \"eval {$s}\"}; eval $s" % min(n, 3000)
    if kind == 7:
        return "expr {" + "1+" * n + "1}"
    return "set x \"" + "[" * n + "\""


def mutate(r, text):
    b = bytearray(text.encode("latin-1", "replace"))
    for _ in range(1 + r.randrange(6)):
        if not b:
            b += b"x"
        i = r.randrange(len(b))
        c = r.randrange(4)
        if c == 0:
            del b[i]
        elif c == 1:
            b.insert(i, r.choice(b"{}[]$\\\"; \n\x00\xff\xc0"))
        elif c == 2:
            j = r.randrange(len(b))
            b[i:i] = b[j:j + r.randrange(20)]
        else:
            b[i] = r.randrange(256)
    return bytes(b)


SANITIZER_MARKS = [b"AddressSanitizer", b"LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer", b"panic"]


def run_one(shell, script, timeout, env):
    try:
        p = subprocess.run([shell], input=script, capture_output=True,
                           timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return "hang", b""
    out = p.stdout + p.stderr
    if p.returncode < 0:
        return "crash%d" % -p.returncode, out
    for m in SANITIZER_MARKS:
        if m in out:
            return "sanitizer", out
    return None, out


def make_script(r, prelude):
    c = r.random()
    g = Gen(r)
    if c < 0.15:
        body = deep_case(r)
    elif c < 0.4:
        body = mutate(r, g.script()).decode("latin-1")
    else:
        body = g.script()
    # Each command is caught so that one error does not end the script.
    lines = []
    for line in body.split("\n"):
        lines.append("catch {%s}" % line if r.random() < 0.5 else line)
    return (prelude + "\n".join(lines) + "\nexit 0\n").encode("latin-1",
                                                                 "replace")


PRELUDE = ("set v0 abc; set v1 {a b c}; set v2 -1; set v3 2147483647\n"
           "array set a {x 1 y 2}\nnamespace eval ::n {variable q 1}\n"
           "proc p0 {args} {return $args}\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", default="build-asan/zolsh")
    ap.add_argument("--runs", type=int, default=500)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--out", default="fuzz-out")
    ap.add_argument("--timeout", type=float, default=10.0)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    print("seed", seed)
    os.makedirs(a.out, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    here = os.path.dirname(os.path.abspath(__file__))
    env.setdefault("ZOL_LIBRARY", os.path.join(here, "..", "library"))

    def job(i):
        r = random.Random(seed * 1000003 + i)
        script = make_script(r, PRELUDE)
        kind, out = run_one(a.shell, script, a.timeout, env)
        if kind:
            base = os.path.join(a.out, "%s-%d-%d" % (kind, seed, i))
            with open(base + ".zol", "wb") as f:
                f.write(script)
            with open(base + ".out", "wb") as f:
                f.write(out)
        return kind

    found = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as ex:
        for kind in ex.map(job, range(a.runs)):
            if kind:
                found += 1
    print("%d runs, %d kept in %s" % (a.runs, found, a.out))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
