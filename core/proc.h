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

#endif
