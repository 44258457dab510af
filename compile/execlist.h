/*
 * execlist.h --
 *
 *	The string and list instructions of the execution engine: streq,
 *	strneq, strcmp, strlen, strindex, strmatch, list, listindex,
 *	listlength, lindexMulti, lsetList and lsetFlat.  The engine's loop
 *	hands each of them its operands in place on the stack and pushes the
 *	answer.
 */

#ifndef ZOL_EXECLIST_H
#define ZOL_EXECLIST_H

#include "core/zol.h"

/*
 * The number of stack operands of the string or list instruction at `pc`
 * and, in `*sizePtr`, the instruction's size in bytes.
 */
ZOL_INTERNAL int ZolListInstructionOperands(const unsigned char *pc,
                                            int *sizePtr);

/*
 * Runs the string or list instruction at `pc` on its `count` operands
 * (lowest first), which keep the stack's references: the caller releases
 * them afterwards.  Answers the result with one reference for the stack,
 * or NULL with the message in the interpreter's result.
 */
ZOL_INTERNAL Zol_Obj *ZolExecListInstruction(Zol_Interp *interp,
                                             const unsigned char *pc,
                                             Zol_Obj **operands, int count);

/* The comparisons behind the instructions, shared with the string
 * command's compiled forms: character equality (bytes for two byte
 * arrays) and the -1/0/1 ordering. */
ZOL_INTERNAL int ZolStringValuesEqual(Zol_Obj *a, Zol_Obj *b);
ZOL_INTERNAL int ZolCompareStringValues(Zol_Obj *a, Zol_Obj *b);

#endif
