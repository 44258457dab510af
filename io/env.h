/*
 * env.h --
 *
 *	The global array `env`, a view of the process environment, and the
 *	changes made to the environment through it.
 */

#ifndef ZOL_ENV_H
#define ZOL_ENV_H

#include "core/zol.h"

/* (Re)builds the global array `env` of `interp` and its trace. */
ZOL_INTERNAL void ZolLoadEnvArray(Zol_Interp *interp);
/* The value of environment variable `name`, held in `buffer` (which this
 * initialises), or NULL when it is not set. */
ZOL_INTERNAL const char *ZolLookupEnv(const char *name, Zol_DynString *buffer);
/* Frees the record of environment texts made here (at finalisation). */
ZOL_INTERNAL void ZolFreeEnvCopies(void);

/* The capacity of the environment array made here (0 while the array is
 * the one the process started with): for tests of its growth. */
ZOL_INTERNAL int ZolOwnEnvironSize(void);

#endif
