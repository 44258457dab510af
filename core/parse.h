/*
 * parse.h --
 *
 *	Internal side of the script parser: token array growth, the
 *	completeness test of a value and the simple-name test the compiler
 *	uses.
 */

#ifndef ZOL_PARSE_H
#define ZOL_PARSE_H

#include "core/zol.h"

/*
 * Command substitutions and array indexes nest at most this deep within
 * one parse.  Each level is a recursion of the parser, so without a bound
 * a crafted text of nested brackets would exhaust the C stack; deeper
 * nesting is the parse error ZOL_PARSE_TOO_DEEP.  The bound is the
 * default nesting limit of evaluation, so no text that evaluation with
 * the default limit could run is refused.  The expression parser counts
 * its parentheses, function calls and "?" then-parts within the same
 * bound, together with the substitutions of the words inside them.
 */
#define ZOL_MAX_PARSE_DEPTH 1000

/* Doubles the token array of a parse record, keeping its tokens. */
ZOL_INTERNAL void ZolGrowTokenArray(Zol_Parse *parse);

/* 1 when the value's string holds only complete commands. */
ZOL_INTERNAL int ZolObjCommandComplete(Zol_Obj *value);

/* 1 when the name can be a plain local scalar: no substitution or other
 * special characters, no element syntax and no namespace separator. */
ZOL_INTERNAL int ZolIsSimpleScalarName(const char *name, int length);

/*
 * The bracketed command, variable reference and quoted word of the
 * script parser, for a parser that is itself `depth` recursions deep (the
 * expression parser): they append their tokens to `parse` and count their
 * own nesting from `depth`, so that the whole parse stays within
 * ZOL_MAX_PARSE_DEPTH.  `open` is the "[" and `end` the end of the text;
 * the others take the text at the "$" or the quote as Zol_ParseVarName
 * and Zol_ParseQuotedString do.
 */
ZOL_INTERNAL int ZolParseNestedCommand(Zol_Parse *parse, const char *open,
                                       const char *end, int depth);
ZOL_INTERNAL int ZolParseNestedVarName(Zol_Interp *interp, const char *text,
                                       int numBytes, Zol_Parse *parse,
                                       int depth);
ZOL_INTERNAL int ZolParseNestedQuotedString(Zol_Interp *interp,
                                            const char *text, int numBytes,
                                            Zol_Parse *parse,
                                            const char **endPtr, int depth);

#endif
