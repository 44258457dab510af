/*
 * bytecodeprint.h --
 *
 *	A debugging aid: one instruction of a compiled script as a line of
 *	text, with its operands decoded and commented.  Nothing in the
 *	interpreter calls it; it is there for dumping compiled code.
 */

#ifndef ZOL_BYTECODEPRINT_H
#define ZOL_BYTECODEPRINT_H

#include "compile/bytecode.h"
#include "core/dynstring.h"

/* Prints the instruction at `pc` (inside the code of `code`) as one line
 * on standard output; answers its size in bytes. */
ZOL_INTERNAL int ZolPrintInstruction(const ByteCode *code,
                                     const unsigned char *pc);
/* The same line, appended to `ds` in place of being printed. */
ZOL_INTERNAL int ZolFormatInstruction(const ByteCode *code,
                                      const unsigned char *pc,
                                      Zol_DynString *ds);

/* Print a value's string or a text in double quotes, at most `maxBytes`
 * of it, with tab, newline, vertical tab, form feed, carriage return and
 * double quote escaped by a backslash. */
ZOL_INTERNAL void PrintValueQuoted(Zol_Obj *value, int maxBytes);
ZOL_INTERNAL void PrintTextQuoted(const char *text, int maxBytes);
/* Their forms that append to a buffer. */
ZOL_INTERNAL void ZolAppendValueQuoted(Zol_DynString *ds, Zol_Obj *value,
                                       int maxBytes);
ZOL_INTERNAL void ZolAppendTextQuoted(Zol_DynString *ds, const char *text,
                                      int maxBytes);

#endif
