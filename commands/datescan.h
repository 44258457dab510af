/*
 * datescan.h --
 *
 *	The date parser: free-form date and time text into seconds since the
 *	epoch.
 */

#ifndef ZOL_DATESCAN_H
#define ZOL_DATESCAN_H

#include <cstdint>

#include "core/zol.h"

/* The zone argument that asks for Greenwich time: no offset and no
 * daylight saving. */
#define ZOL_DATE_ZONE_GMT (-50000)

/*
 * Parses the date and time text `text` relative to `baseTime` (seconds
 * since the epoch) and `zone` (minutes west of UTC, or ZOL_DATE_ZONE_GMT)
 * and stores the time it names in `*timePtr`.  Answers 0, or -1 when the
 * text is not a date this parser knows or names a time outside the years
 * 1902-2037.
 */
ZOL_INTERNAL int ZolScanDate(const char *text, int32_t baseTime, int zone,
                             int32_t *timePtr);

#endif
