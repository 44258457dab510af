/*
 * exprstub.cpp --
 *
 *	Stands in for the expression compiler until it is built: an
 *	expression fails to compile with a message saying so.  The expression
 *	compiler replaces this file.
 */

#include "compile/compile.h"
#include "core/interp.h"

int ZolCompileExprText(Zol_Interp *interp, const char *, int, CompileEnv *)
{
    Zol_SetResult(interp,
                  const_cast<char *>("expressions cannot be compiled yet"),
                  ZOL_STATIC);
    return ZOL_ERROR;
}
