/*
 * fcopy.h --
 *
 *	Copying from one channel to another, at once or in the background
 *	driven by channel events, and the fcopy command.
 */

#ifndef ZOL_FCOPY_H
#define ZOL_FCOPY_H

#include "core/zol.h"

struct BackgroundCopy;

/*
 * Copies from `source` to `target`: `size` bytes (or characters when the
 * two channels differ in encoding), or everything up to end of file when
 * `size` is -1.  Without `command` the copy runs now, in blocking mode, and
 * leaves the count (or the error) in the result.  With one, the copy goes
 * on in the background and `command`, with the count and any error
 * appended, is evaluated at global level when it ends.  Answers 0 or 1.
 */
ZOL_INTERNAL int ZolStartCopy(Zol_Interp *interp, Zol_Channel source,
                              Zol_Channel target, int size,
                              Zol_Obj *command);

/* Ends a copy without running its command: the channels' modes are put
 * back and both are free again.  NULL does nothing. */
ZOL_INTERNAL void ZolStopCopy(BackgroundCopy *copy);

/* The flags a channel had when the copy it is part of began. */
struct ChannelState;
ZOL_INTERNAL int ZolCopySavedFlags(ChannelState *state);

ZOL_INTERNAL int Zol_FcopyObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);

#endif
