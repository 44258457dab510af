/*
 * interpcmd.h --
 *
 *	Slave interpreters, the interp command, aliases, hidden commands and
 *	safe interpreters.  Every interpreter has an InterpInfo record: its
 *	slaves by name, the aliases elsewhere that call into it, and its own
 *	part as a slave (its master, its command there and the aliases
 *	defined in it).  Interpreters are named by paths: lists of slave
 *	names, each naming a slave of the interpreter reached so far.
 */

#ifndef ZOL_INTERPCMD_H
#define ZOL_INTERPCMD_H

#include "core/interp.h"

/* An interpreter's part as a slave. */
struct SlaveRecord {
    Zol_Interp *masterInterp;  /* NULL for an interpreter nobody's slave */
    Zol_HashEntry *slaveEntry; /* its entry in the master's slaveTable */
    Zol_Interp *slaveInterp;   /* itself; cleared while being deleted */
    Command *interpCmd;        /* the command standing for it in the master */
    Zol_HashTable aliasTable;  /* aliases defined in it: name -> AliasRecord */
};

struct InterpInfo {
    Zol_HashTable slaveTable;  /* name -> the slave's SlaveRecord */
    Zol_HashTable targetTable; /* counter -> AliasTargetRecord */
    SlaveRecord slave;
};

/* One alias: a command in the slave that calls the target's command with
 * the prefix words first. */
struct AliasRecord {
    Zol_Obj *name;           /* the alias's name in the slave */
    Zol_Interp *targetInterp;
    Zol_Obj *prefix;         /* list: the target command and leading words */
    Command *slaveCmd;
    Zol_HashEntry *aliasEntry;  /* in the slave's aliasTable */
    Zol_HashEntry *targetEntry; /* in the target's targetTable */
};

/* The value of a targetTable entry: an alias that calls into this
 * interpreter. */
struct AliasTargetRecord {
    Command *slaveCmd;
    Zol_Interp *slaveInterp;
};

/* Makes the interpreter's InterpInfo and its interp command (interpreter
 * creation). */
ZOL_INTERNAL int ZolSetUpInterpInfo(Zol_Interp *interp);

/* The interpreter named by the path value, relative to `interp`, or NULL
 * with an error. */
ZOL_INTERNAL Zol_Interp *ZolFindInterpByPath(Zol_Interp *interp,
                                             Zol_Obj *path);

/* 1 with the loop error in `interp` when the alias command would, through
 * a chain of aliases, call itself; 0 otherwise (also for commands that are
 * not aliases). */
ZOL_INTERNAL int ZolCheckAliasLoop(Zol_Interp *interp, Zol_Interp *slave,
                                   Command *command);

ZOL_INTERNAL int Zol_InterpObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);

/*
 * The alias, hidden-command and trust operations behind the interp
 * command and the slave commands: `interp` is the calling interpreter
 * (errors and results go there), `slave` the one acted on.  Hiding,
 * exposing, invoking hidden commands and marking trusted are refused when
 * the calling interpreter is safe.
 */
ZOL_INTERNAL int ZolListAliases(Zol_Interp *interp, Zol_Interp *slave);
ZOL_INTERNAL int ZolDescribeAlias(Zol_Interp *interp, Zol_Interp *slave,
                                  Zol_Obj *name);
ZOL_INTERNAL int ZolRemoveAlias(Zol_Interp *interp, Zol_Interp *slave,
                                Zol_Obj *name);
ZOL_INTERNAL int ZolMakeAlias(Zol_Interp *interp, Zol_Interp *slave,
                              Zol_Interp *target, Zol_Obj *name,
                              Zol_Obj *targetName, int objc,
                              Zol_Obj *const objv[]);
ZOL_INTERNAL int ZolSlaveHide(Zol_Interp *interp, Zol_Interp *slave,
                              Zol_Obj *name, Zol_Obj *hiddenName);
ZOL_INTERNAL int ZolSlaveExpose(Zol_Interp *interp, Zol_Interp *slave,
                                Zol_Obj *hiddenName, Zol_Obj *name);
ZOL_INTERNAL int ZolSlaveHidden(Zol_Interp *interp, Zol_Interp *slave);
ZOL_INTERNAL int ZolSlaveInvokeHidden(Zol_Interp *interp, Zol_Interp *slave,
                                      int global, int objc,
                                      Zol_Obj *const objv[]);
ZOL_INTERNAL int ZolSlaveMarkTrusted(Zol_Interp *interp, Zol_Interp *slave);
/* interp target: the path of the alias's target interpreter. */
ZOL_INTERNAL int ZolAliasTarget(Zol_Interp *interp, Zol_Obj *path,
                                Zol_Obj *aliasName);

#endif
