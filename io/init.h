/*
 * init.h --
 *
 *	Process and thread start-up, exit handlers and finalisation.
 */

#ifndef ZOL_INIT_H
#define ZOL_INIT_H

#include "core/zol.h"

ZOL_INTERNAL void ZolInitSubsystems(void);
ZOL_INTERNAL int ZolInExit(void);
ZOL_INTERNAL void ZolStoreLibraryPath(Zol_Obj *path);
ZOL_INTERNAL Zol_Obj *ZolFetchLibraryPath(void);

#endif
