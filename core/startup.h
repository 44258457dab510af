/*
 * startup.h --
 *
 *	Initialising an interpreter for scripts, and evaluating a script
 *	file as a whole.
 */

#ifndef ZOL_STARTUP_H
#define ZOL_STARTUP_H

#include "core/zol.h"

/* Stores the script Zol_Init evaluates before its own (NULL: none) and
 * answers the previous one.  The text is not copied. */
ZOL_INTERNAL const char *ZolSetPreInitScript(const char *script);

/*
 * Evaluates the file named `fileName` (UTF-8; a leading "~" is expanded)
 * command by command: the whole file is read first, up to a Ctrl-Z if it
 * holds one.  A file that cannot be read gives "couldn't read file
 * "<name>": <reason>" with errorCode set; an error in the script gets the
 * line "(file "<name>" line <n>)" in errorInfo; a return at the file's
 * top level ends it.  This is the file-system layer's source operation
 * for the start-up code, until that layer exists.
 */
ZOL_INTERNAL int ZolSourceScriptFile(Zol_Interp *interp, const char *fileName);

#endif
