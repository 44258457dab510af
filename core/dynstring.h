/*
 * dynstring.h --
 *
 *	Internal side of dynamic strings.
 */

#ifndef ZOL_DYNSTRING_H
#define ZOL_DYNSTRING_H

#include "core/zol.h"

/* 1 when an element appended after the text start..end must be preceded
 * by a space, else 0. */
ZOL_INTERNAL int ZolElementNeedsSpace(const char *start, const char *end);

#endif
