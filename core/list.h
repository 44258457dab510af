/*
 * list.h --
 *
 *	List values and list text: parsing, quoting of elements, the "list"
 *	type and nested element setting.
 */

#ifndef ZOL_LIST_H
#define ZOL_LIST_H

#include "core/zol.h"

/* Element quoting flags. */
#define ZOL_DONT_USE_BRACES 1
#define ZOL_USE_BRACES 2
#define ZOL_BRACES_UNMATCHED 4

ZOL_API int Zol_AnalyzeElementBytes(const char *text, int length,
                                    int *flagsPtr);
ZOL_API int Zol_AnalyzeElement(const char *text, int *flagsPtr);
ZOL_API int Zol_QuoteElementBytes(const char *text, int length, char *dst,
                                  int flags);
ZOL_API int Zol_QuoteElement(const char *text, char *dst, int flags);

#endif
