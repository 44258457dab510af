/*
 * proc.h --
 *
 *	The procedure record and its compiled-local slots.  A procedure's
 *	slots are its formal arguments first, then the locals the compiler
 *	adds while it compiles the body; each slot's index is its place in the
 *	variable array of a call frame.
 */

#ifndef ZOL_PROC_H
#define ZOL_PROC_H

#include "core/interp.h"

struct Var;
struct Namespace;
struct CompileEnv;
struct Zol_Parse;

/*
 * What a compiled-variable resolver leaves in a slot: the fetch operation
 * finds the variable at call time; the delete operation (or, when NULL,
 * Zol_FreeMemory) disposes of the record.
 */
typedef Var *(Zol_ResolvedVarFetchProc)(Zol_Interp *interp,
                                        struct Zol_ResolvedVarInfo *info);
typedef void(Zol_ResolvedVarDeleteProc)(struct Zol_ResolvedVarInfo *info);

struct Zol_ResolvedVarInfo {
    Zol_ResolvedVarFetchProc *fetchProc;
    Zol_ResolvedVarDeleteProc *deleteProc;
};

/* Flags of a compiled local. */
#define ZOL_LOCAL_SCALAR 0x1
#define ZOL_LOCAL_ARRAY 0x2
#define ZOL_LOCAL_ARGUMENT 0x100
#define ZOL_LOCAL_TEMPORARY 0x200 /* no name */
#define ZOL_LOCAL_RESOLVED 0x400

/* One slot of a procedure, allocated with its name inline. */
struct CompiledLocal {
    CompiledLocal *next;
    int nameLength;
    int frameIndex;
    int flags;
    Zol_Obj *defaultValue; /* one reference, or NULL */
    Zol_ResolvedVarInfo *resolverData;
    char name[1]; /* nameLength bytes and a NUL */
};

/* A procedure: shared by its command and by "procbody" values. */
struct Proc {
    Zol_Interp *interp;
    int refCount;
    Command *command;
    Zol_Obj *body; /* one reference; caches the compiled body */
    int numArgs;
    int compiledLocalCount;
    CompiledLocal *firstLocal;
    CompiledLocal *lastLocal;
};

/* The "procbody" value type: its internal form is a Proc pointer holding
 * one reference; its string is empty. */
ZOL_INTERNAL extern const Zol_ObjType zolProcBodyType;

/* The commands of this module. */
ZOL_INTERNAL int Zol_ProcObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_UplevelObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ReturnObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);

/*
 * Builds a procedure from its formals and body, or takes over the
 * procedure of a precompiled ("procbody") body after checking the formals
 * against its slots.  `name` is the simple name, used in messages.
 */
ZOL_INTERNAL int ZolCreateProc(Zol_Interp *interp, Namespace *ns,
                               const char *name, Zol_Obj *formals,
                               Zol_Obj *body, Proc **procPtr);

/* The procedure behind a command (following imports), or NULL when the
 * command is not a procedure. */
ZOL_INTERNAL Proc *ZolFindProc(Zol_Interp *interp, const char *name);
ZOL_INTERNAL Proc *ZolProcFromCommand(Zol_Command command);

/* The two entry procedures of procedure commands; the client data is the
 * Proc. */
ZOL_INTERNAL int ZolProcStringEntry(Zol_ClientData clientData,
                                    Zol_Interp *interp, int argc,
                                    const char *argv[]);
ZOL_INTERNAL int ZolObjInterpProc(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL Zol_CmdProc *ZolGetProcStringEntry(void);
ZOL_INTERNAL Zol_ObjCmdProc *ZolGetObjInterpProc(void);

/*
 * Makes sure the body holds bytecode that is current for this
 * interpreter, its compile epoch and the namespace, compiling it with the
 * procedure's slots when not.  `description` and `procName` name the body
 * in the errorInfo line of a compile error.
 */
ZOL_INTERNAL int ZolCompileProcBody(Zol_Interp *interp, Proc *proc,
                                    Zol_Obj *body, Namespace *ns,
                                    const char *description,
                                    const char *procName);

/* Turns a return code 2 into the code the `return` command asked for,
 * setting errorCode and errorInfo from the texts it stored. */
ZOL_INTERNAL int ZolApplyReturnCode(Zol_Interp *interp);

/* The delete procedure of procedure commands, and the final free. */
ZOL_INTERNAL void ZolProcCommandDeleted(Zol_ClientData clientData);
ZOL_INTERNAL void ZolFreeProc(Proc *proc);

/* A new "procbody" value holding the procedure, or NULL for NULL. */
ZOL_INTERNAL Zol_Obj *ZolNewProcBodyObj(Proc *proc);

/* The compile procedure of procedures whose formals are just "args" and
 * whose body is blank: the call compiles to its words' substitutions and
 * an empty result. */
ZOL_INTERNAL int ZolCompileEmptyProcCall(Zol_Interp *interp, Zol_Parse *parse,
                                         CompileEnv *env);

#endif
