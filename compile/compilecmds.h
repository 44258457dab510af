/*
 * compilecmds.h --
 *
 *	Compile procedures of the core commands: conditionals and loops,
 *	catch, return and expr, and the variable commands.  Each one is
 *	handed a command's parse record by the script compiler and either
 *	emits inline code leaving the command's result on the stack
 *	(answer 0), asks for a plain invocation (ZOL_OUT_LINE_COMPILE) or
 *	answers an error of compilation.
 */

#ifndef ZOL_COMPILECMDS_H
#define ZOL_COMPILECMDS_H

#include "compile/compile.h"

/* Flags of ZolCompileVarNameWord. */
#define ZOL_VARNAME_CREATE 1   /* create the compiled local when missing */
#define ZOL_VARNAME_ONE_BYTE 2 /* only one-byte local indexes can be used */

/*
 * Compiles what addresses the variable a name word names: nothing, the
 * name, the element, or the whole word's value.  `*localIndexPtr` is the
 * compiled local or -1, `*simplePtr` is 1 when the name is known at
 * compile time and `*scalarPtr` 1 when it has no element part.
 */
ZOL_INTERNAL int ZolCompileVarNameWord(Zol_Interp *interp, Zol_Token *word,
                                       CompileEnv *env, int flags,
                                       int *localIndexPtr, int *simplePtr,
                                       int *scalarPtr);

ZOL_INTERNAL ZolCompileProc ZolCompileIfCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileWhileCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileForCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileForeachCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileBreakCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileContinueCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileCatchCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileReturnCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileExprCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileSetCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileIncrCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileAppendCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileLappendCmd;

#endif
