/*
 * hostname.cpp --
 *
 *	The host name that "info hostname" reports.  It is found on first use
 *	from uname's node name, looked up with the resolver to get the
 *	official name, and kept in a fixed buffer for the life of the
 *	process, so later changes of the machine's name are not seen.
 */

#include "platform/hostname.h"

#include <netdb.h>
#include <sys/utsname.h>

#include <cstring>

#include "core/memory.h"

static char hostNameCache[ZOL_HOST_NAME_ROOM];
static int hostNameCached = 0;

/* The resolver's official name of a host, or NULL when it has none. */
static const char *OfficialName(const char *name)
{
    struct hostent *host = gethostbyname(name);
    if (host == NULL || host->h_name == NULL) {
        return NULL;
    }
    return host->h_name;
}

/* Copies UTF-8 text into a buffer of `room` bytes, cutting it before a
 * character that would not fit whole. */
static void CopyCut(char *buffer, int room, const char *text, int length)
{
    if (length > room - 1) {
        length = room - 1;
        /* Back off the continuation bytes of a cut character, and its
         * lead byte. */
        int end = length;
        while (end > 0 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            end--;
        }
        length = end;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void ZolpChooseHostName(const char *nodeName, char *buffer)
{
    const char *name = OfficialName(nodeName);
    if (name == NULL) {
        const char *dot = std::strchr(nodeName, '.');
        if (dot != NULL) {
            int partLength = static_cast<int>(dot - nodeName);
            char *part = static_cast<char *>(Zol_AllocMemory(partLength + 1));
            std::memcpy(part, nodeName, static_cast<size_t>(partLength));
            part[partLength] = '\0';
            name = OfficialName(part);
            Zol_FreeMemory(part);
        }
    }
    if (name == NULL) {
        name = nodeName;
    }
    Zol_DynString utf;
    Zol_ConvertFromEncoding(NULL, name, -1, &utf);
    CopyCut(buffer, ZOL_HOST_NAME_ROOM, Zol_DynStringValue(&utf),
            Zol_DynStringLength(&utf));
    Zol_DynStringFree(&utf);
}

const char *Zol_LocalHostName(void)
{
    if (hostNameCached) {
        return hostNameCache;
    }
    struct utsname node;
    std::memset(&node, 0, sizeof node);
    if (uname(&node) != 0) {
        hostNameCache[0] = '\0';
    } else {
        ZolpChooseHostName(node.nodename, hostNameCache);
    }
    hostNameCached = 1;
    return hostNameCache;
}

int ZolpSocketsAvailable(Zol_Interp *)
{
    return 0;
}
