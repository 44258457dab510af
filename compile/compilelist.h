/*
 * compilelist.h --
 *
 *	Compile procedures of the list and string commands: list, llength,
 *	lindex, lset, string (compare, equal, index, length and match) and
 *	regexp with plain-text patterns.
 */

#ifndef ZOL_COMPILELIST_H
#define ZOL_COMPILELIST_H

#include "compile/compile.h"

ZOL_INTERNAL ZolCompileProc ZolCompileListCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileLlengthCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileLindexCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileLsetCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileStringCmd;
ZOL_INTERNAL ZolCompileProc ZolCompileRegexpCmd;

#endif
