/*
 * openmode.cpp --
 *
 *	Access strings of `open` and the file systems' open operations: the
 *	short form ("r", "r+", "w", "w+", "a", "a+") and the list form of
 *	POSIX flag names, turned into the flags of open(2).
 */

#include "io/openmode.h"

#include <fcntl.h>

#include <cstring>
#include <string>

namespace {
/* The words of the list form and the flags they add.  The first three
 * replace the access mode. */
struct ModeWord {
    const char *name;
    int flag;
    // Kept apart from the flag because O_RDONLY is zero on common platforms, so the flag bits
    // alone cannot show that an access word was given.
    int isAccess;
    // Copied out through `seekToEndPtr`; only APPEND sets it.
    int seeksToEnd;
};

const ModeWord modeWords[] = {
    {"RDONLY", O_RDONLY, 1, 0},  {"WRONLY", O_WRONLY, 1, 0},
    {"RDWR", O_RDWR, 1, 0},      {"APPEND", O_APPEND, 0, 1},
    {"CREAT", O_CREAT, 0, 0},    {"EXCL", O_EXCL, 0, 0},
    {"NOCTTY", O_NOCTTY, 0, 0},  {"NONBLOCK", O_NONBLOCK, 0, 0},
    {"TRUNC", O_TRUNC, 0, 0},
};
}

/* The short form: one letter, optionally followed by "+". */
static int ParseShortMode(Zol_Interp *interp, const char *modeString,
                          int *seekToEndPtr)
{
    int flags;
    int seekToEnd = 0;
    switch (modeString[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    // Append access is reported through `seekToEnd` and does not set O_APPEND here, whereas the
    // APPEND word of the list form does both.
    case 'a':
        flags = O_WRONLY | O_CREAT;
        seekToEnd = 1;
        break;
    default:
        goto illegal;
    }
    if (modeString[1] == '+') {
        // The access mode is a field of values and not separate bits, so it is cleared before
        // O_RDWR goes in. "w+" thus turns O_WRONLY | O_CREAT | O_TRUNC into O_RDWR | O_CREAT |
        // O_TRUNC.
        flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (modeString[2] != '\0') {
            goto illegal;
        }
    } else if (modeString[1] != '\0') {
        goto illegal;
    }
    // Written only once the whole string is accepted, so a failed parse leaves the caller's
    // variable alone.
    if (seekToEnd) {
        *seekToEndPtr = 1;
    }
    return flags;

illegal:
    if (interp != NULL) {
        Zol_AppendResult(interp, "illegal access mode \"", modeString, "\"",
                         static_cast<char *>(NULL));
    }
    return -1;
}

int ZolParseOpenMode(Zol_Interp *interp, const char *modeString,
                     int *seekToEndPtr)
{
    // A lower-case first letter selects the short form, so "rdonly" fails there as an illegal mode
    // and is never tried as a list.
    if (modeString[0] >= 'a' && modeString[0] <= 'z') {
        return ParseShortMode(interp, modeString, seekToEndPtr);
    }

    int count;
    const char **words;
    if (Zol_SplitList(interp, modeString, &count, &words) != ZOL_OK) {
        if (interp != NULL) {
            std::string info = "\n    while processing open access modes \"";
            info += modeString;
            info += "\"";
            Zol_AddErrorInfo(interp, info.c_str());
        }
        return -1;
    }

    int flags = 0;
    int sawAccess = 0;
    int seekToEnd = 0;
    for (int i = 0; i < count; i++) {
        const ModeWord *found = NULL;
        for (const ModeWord &row : modeWords) {
            if (std::strcmp(words[i], row.name) == 0) {
                found = &row;
                break;
            }
        }
        if (found == NULL) {
            if (interp != NULL) {
                Zol_AppendResult(interp, "invalid access mode \"", words[i],
                                 "\": must be RDONLY, WRONLY, RDWR, APPEND, "
                                 "CREAT EXCL, NOCTTY, NONBLOCK, or TRUNC",
                                 static_cast<char *>(NULL));
            }
            // Freed only after the message is built, as the message quotes `words[i]`.
            Zol_FreeMemory(words);
            return -1;
        }
        if (found->isAccess) {
            // A later access word replaces an earlier one: "RDONLY RDWR" ends as O_RDWR.
            flags = (flags & ~O_ACCMODE) | found->flag;
            sawAccess = 1;
        } else {
            flags |= found->flag;
        }
        seekToEnd |= found->seeksToEnd;
    }
    Zol_FreeMemory(words);

    // A list with no words, or with only words like CREAT, is refused here.
    if (!sawAccess) {
        if (interp != NULL) {
            Zol_AppendResult(interp,
                             "access mode must include either RDONLY, WRONLY, "
                             "or RDWR",
                             static_cast<char *>(NULL));
        }
        return -1;
    }
    if (seekToEnd) {
        *seekToEndPtr = 1;
    }
    return flags;
}
