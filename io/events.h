/*
 * events.h --
 *
 *	The event loop's internal side: the notifier's thread set-up, idle
 *	servicing, and the commands that schedule scripts and run the loop
 *	(after, vwait, update, fileevent), with the channel-event operations
 *	that the channel records call.
 */

#ifndef ZOL_EVENTS_H
#define ZOL_EVENTS_H

#include "core/zol.h"

struct ChannelState;
struct Channel;

/* Once per thread from ZolInitSubsystems, and at the thread's shut-down. */
ZOL_INTERNAL void ZolInitNotifier(void);
ZOL_INTERNAL void ZolFinalizeNotifier(void);

/* Runs the idle callbacks registered before the call: 1 when there were
 * any, 0 when the list was empty. */
ZOL_INTERNAL int ZolServiceIdle(void);

/* The watcher of a fileevent script (its client data is the script's
 * binding to the channel). */
ZOL_INTERNAL void RunEventScript(Zol_ClientData clientData, int mask);

/* The thread's counter from which `after` numbers its events. */
ZOL_INTERNAL int ZolNextAfterId(void);

/* Drops every fileevent script of `interp` on the channel (the channel
 * leaves the interpreter). */
ZOL_INTERNAL void ZolDropInterpEventScripts(Zol_Interp *interp,
                                            ChannelState *state);
/* The input timer's procedure: announces buffered input as readable. */
ZOL_INTERNAL void ZolInputTimerProc(Zol_ClientData clientData);
/* While readable interest meets buffered input, makes the input timer
 * (when there is none) and answers `mask` without readable; otherwise
 * answers `mask` as it is. */
ZOL_INTERNAL int ZolArmInputTimer(Channel *chan, int mask);
/* Deletes the input timer of a channel closed for good. */
ZOL_INTERNAL void ZolDeleteInputTimer(ChannelState *state);

ZOL_INTERNAL int Zol_AfterObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_VwaitObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_UpdateObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FileeventObjCmd(Zol_ClientData clientData,
                                     Zol_Interp *interp, int objc,
                                     Zol_Obj *const objv[]);

#endif
