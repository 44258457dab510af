// info over many procedures and variables, namespaces by the thousand,
// interpreters made and deleted, variable traces by the thousand and the
// environment array.

#include "bench/bench.h"

// Puts growing numbers of procedures, variables, namespaces, interpreters, traces and environment
// entries into one interpreter and times the commands that list, use and remove them. Many cases
// have an empty setup because they work on what an earlier case left behind, so their order and
// their shared size lists must be kept. bench::Scaled finishes all sizes of a case before the next
// case starts; names therefore contain n, which keeps the sets of different sizes apart.
int main()
{
    Zol_Interp *interp = bench::MakeInterp();
    int failures = 0;
    const std::initializer_list<int> sizes = {2500, 10000, 40000};
    // Defines p2500.0, p2500.1 and so on, which the cases down to the rename rely on. Once all
    // sizes have run, 52500 procedures exist together.
    failures += bench::Scaled(
        interp, "proc: define n procs", "",
        "for {set i 0} {$i < $n} {incr i} {proc p$n.$i {} {}}", sizes);
    failures += bench::Scaled(interp, "info commands (n procs)", "",
                              "llength [info commands]", sizes);
    failures += bench::Scaled(interp, "info procs (n procs)", "",
                              "llength [info procs]", sizes);
    // The dot after the size limits the match to the n procedures of this size.
    failures += bench::Scaled(interp, "info commands p* (n procs)", "",
                              "llength [info commands p$n.*]", sizes);
    failures += bench::Scaled(
        interp, "info commands name, n times", "",
        "for {set i 0} {$i < $n} {incr i} {info commands p$n.$i}", sizes);
    failures += bench::Scaled(
        interp, "info body/args, n times", "",
        "for {set i 0} {$i < $n} {incr i} {info body p$n.$i; info args p$n.$i}",
        sizes);
    // Renaming to an empty name deletes the procedure, so this case has to follow those that
    // inspect the procedures.
    failures += bench::Scaled(
        interp, "rename n procs away", "",
        "for {set i 0} {$i < $n} {incr i} {rename p$n.$i {}}", sizes);
    // These globals stay in place for the three info cases that follow.
    failures += bench::Scaled(
        interp, "set n globals", "",
        "for {set i 0} {$i < $n} {incr i} {set ::v$n.$i $i}", sizes);
    failures += bench::Scaled(interp, "info vars (n globals)", "",
                              "llength [info vars]", sizes);
    failures += bench::Scaled(interp, "info globals v* (n globals)", "",
                              "llength [info globals v$n.*]", sizes);
    failures += bench::Scaled(
        interp, "info exists, n times", "",
        "for {set i 0} {$i < $n} {incr i} {info exists ::v$n.$i}", sizes);
    // The variables are made inside the timed call, because locals vanish when the procedure
    // returns. Besides l0, l1 and so on, the procedure has the locals n and i.
    failures += bench::Scaled(
        interp, "info locals in a proc of n locals",
        "proc locals {n} {for {set i 0} {$i < $n} {incr i} {set l$i $i}; "
        "llength [info locals]}",
        "locals $n", sizes);

    const std::initializer_list<int> spaces = {1000, 4000, 16000};
    // The variable x made here is what the later eval into each namespace reads.
    failures += bench::Scaled(
        interp, "namespace eval: make n namespaces", "",
        "for {set i 0} {$i < $n} {incr i} {namespace eval ns$n.$i {variable x 1}}",
        spaces);
    failures += bench::Scaled(interp, "namespace children (n)", "",
                              "llength [namespace children]", spaces);
    failures += bench::Scaled(
        interp, "namespace eval into each, n times", "",
        "for {set i 0} {$i < $n} {incr i} {namespace eval ns$n.$i {set x}}",
        spaces);
    // The braces in ${n} are needed: without them the :: would be read as part of the variable
    // name. The parent is left for the delete case.
    failures += bench::Scaled(
        interp, "namespace children of one parent (n)",
        "namespace eval parent$n {}; for {set i 0} {$i < $n} {incr i} "
        "{namespace eval parent${n}::c$i {}}",
        "llength [namespace children parent$n]", spaces);
    // Removes the namespaces of both earlier cases: for n = 1000 that is 1000 ns namespaces, the
    // parent and its 1000 children, all charged to n.
    failures += bench::Scaled(
        interp, "namespace delete n namespaces", "",
        "for {set i 0} {$i < $n} {incr i} {namespace delete ns$n.$i}; "
        "namespace delete parent$n",
        spaces);

    // The body destroys big, so the setup has to fill it anew for each size. One delete then tears
    // down n commands.
    failures += bench::Scaled(
        interp, "namespace delete of one with n commands",
        "namespace eval big {}; for {set i 0} {$i < $n} {incr i} "
        "{proc big::p$i {} {}}",
        "namespace delete big", {5000, 20000, 80000});
    failures += bench::Scaled(
        interp, "namespace delete of one with n children",
        "namespace eval kids {}; for {set i 0} {$i < $n} {incr i} "
        "{namespace eval kids::k$i {}}",
        "namespace delete kids", {5000, 20000, 80000});
    // The new interpreter has variables of its own, so n is first copied in with list. The braced
    // loop then runs on the copy.
    failures += bench::Scaled(
        interp, "interp delete of one with n procs",
        "interp create big; big eval [list set n $n]; "
        "big eval {for {set i 0} {$i < $n} {incr i} {proc p$i {} {}}}",
        "interp delete big", {5000, 20000, 80000});
    // The name c can be used again because the interpreter is deleted before the next turn; no
    // more than one is alive at a time.
    failures += bench::Scaled(
        interp, "interp create/eval/delete, n times", "",
        "for {set i 0} {$i < $n} {incr i} "
        "{interp create c; c eval {set x 1}; interp delete c}",
        {250, 1000});
    // All n interpreters are alive before the first delete, unlike in the case above.
    failures += bench::Scaled(
        interp, "interp create n slaves, then delete",
        "", "for {set i 0} {$i < $n} {incr i} {interp create s$i}; "
        "for {set i 0} {$i < $n} {incr i} {interp delete s$i}",
        {250, 1000});
    // The empty words name the current interpreter as both source and target, so the alias
    // machinery is timed without a second interpreter.
    failures += bench::Scaled(
        interp, "interp alias n times, then call",
        "proc target {a} {set a}",
        "for {set i 0} {$i < $n} {incr i} {interp alias {} al$i {} target}; "
        "for {set i 0} {$i < $n} {incr i} {al$i $i}",
        {2500, 10000});

    const std::initializer_list<int> traces = {2500, 10000, 40000};
    // tr takes any arguments and does nothing, which leaves the cost of the traces themselves;
    // later trace cases use it too. The index in each script makes the traces distinguishable when
    // they are removed.
    failures += bench::Scaled(
        interp, "trace variable: n traces on one var",
        "proc tr {args} {}; set tv$n 0",
        "for {set i 0} {$i < $n} {incr i} {trace variable tv$n w [list tr $i]}",
        traces);
    // A single write calls tr once per trace, 2500 times for n = 2500.
    failures += bench::Scaled(interp, "set a var with n traces", "",
                              "set tv$n 1", traces);
    failures += bench::Scaled(interp, "trace vinfo of n traces", "",
                              "llength [trace vinfo tv$n]", traces);
    // Empties tv$n from the end of creation order, so it must follow the cases that fire and list
    // those traces.
    failures += bench::Scaled(
        interp, "trace vdelete n traces, newest first", "",
        "for {set i [expr {$n - 1}]} {$i >= 0} {incr i -1} "
        "{trace vdelete tv$n w [list tr $i]}",
        traces);
    // Uses a variable of its own, since the traces on tv$n are gone by now, and removes them in
    // the order they were added. Comparing the two cases shows whether position matters.
    failures += bench::Scaled(
        interp, "trace vdelete n traces, oldest first",
        "for {set i 0} {$i < $n} {incr i} {trace variable to$n w [list tr $i]}",
        "for {set i 0} {$i < $n} {incr i} {trace vdelete to$n w [list tr $i]}",
        traces);
    // The first set comes before the trace and so does not call tr; the write in the second loop
    // does. Both loops are timed.
    failures += bench::Scaled(
        interp, "trace on n vars, write each",
        "", "for {set i 0} {$i < $n} {incr i} {set w$n.$i 0; "
        "trace variable w$n.$i w tr}; "
        "for {set i 0} {$i < $n} {incr i} {set w$n.$i 1}",
        traces);
    // Every variable carries the same script text, so the variable is what tells the traces apart.
    failures += bench::Scaled(
        interp, "trace vdelete one script on n vars", "",
        "for {set i 0} {$i < $n} {incr i} {trace vdelete w$n.$i w tr}",
        traces);
    // One write starts the firing, and drop then removes itself and all the tr traces while that
    // firing is still under way. The engine has to cope with a trace list that changes during its
    // walk.
    failures += bench::Scaled(
        interp, "trace vdelete while firing, n traces",
        "proc drop {args} {global n; trace vdelete ::tf$n w {drop}; "
        "for {set i 0} {$i < $n} {incr i} {trace vdelete ::tf$n w [list tr $i]}}; "
        "set tf$n 0; trace variable tf$n w drop; "
        "for {set i 0} {$i < $n} {incr i} {trace variable tf$n w [list tr $i]}",
        "set tf$n 1", traces);
    // The command is never deleted in the body, so no trace fires and removal alone is timed.
    failures += bench::Scaled(
        interp, "trace remove command, n traces oldest first",
        "proc tc$n {} {}; "
        "for {set i 0} {$i < $n} {incr i} {trace add command tc$n delete [list tr $i]}",
        "for {set i 0} {$i < $n} {incr i} "
        "{trace remove command tc$n delete [list tr $i]}",
        {1000, 4000});

    // The entries stay in the environment until the unset case, and the reading and listing cases
    // between depend on them.
    failures += bench::Scaled(
        interp, "env: write n entries", "",
        "for {set i 0} {$i < $n} {incr i} {set env(ZB$n.$i) $i}",
        {1000, 4000});
    failures += bench::Scaled(
        interp, "env: read n entries", "",
        "for {set i 0} {$i < $n} {incr i} {set env(ZB$n.$i)}", {1000, 4000});
    // Reads the same name repeatedly, so a cost that depends on the number of entries does not
    // vary with n here.
    failures += bench::Scaled(
        interp, "env: read one entry n times", "set env(ZBONE) x",
        "for {set i 0} {$i < $n} {incr i} {set env(ZBONE)}", {10000, 40000});
    failures += bench::Scaled(interp, "env: array names (n entries)", "",
                              "llength [array names env]", {1000, 4000});
    failures += bench::Scaled(
        interp, "env: unset n entries", "",
        "for {set i 0} {$i < $n} {incr i} {unset env(ZB$n.$i)}", {1000, 4000});
    Zol_DeleteInterp(interp);
    return failures != 0;
}
