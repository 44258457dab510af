/*
 * transform.h --
 *
 *	Transformation layers: a channel layer whose data passes through a
 *	script, in both directions, stacked on an open channel.
 */

#ifndef ZOL_TRANSFORM_H
#define ZOL_TRANSFORM_H

#include "core/zol.h"

/* The driver record of transformation layers. */
ZOL_INTERNAL extern const Zol_ChannelType zolTransformChannelType;

/*
 * Stacks a transformation on `chan`.  `command` is a command prefix,
 * called in `interp` at global level with an operation word and a byte
 * array: "create/write", "create/read", "delete/write", "delete/read",
 * "write" and "read" (the data; the result is what is passed on),
 * "flush/write" and "flush/read" (their result is passed on),
 * "clear/read", and "query/maxRead" (the result is the most bytes to read
 * from below in one step; below 0 means no limit).  Answers 0, or 1 with
 * a message in the interpreter's result.
 */
ZOL_INTERNAL int ZolStackTransform(Zol_Interp *interp, Zol_Channel chan,
                                   Zol_Obj *command);

#endif
