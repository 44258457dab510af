/*
 * tcpchan.cpp --
 *
 *	The "tcp" channel driver: channels over BSD stream sockets.  Client
 *	sockets connect at once or, with -async, in the background (the
 *	first read or write waits for the connection); server sockets listen
 *	and hand every accepted connection, as a new channel, to a procedure
 *	(for the socket command: a script); a descriptor that turns out to be
 *	a connected stream socket becomes a TCP channel too.
 */

#include "platform/tcpchan.h"

#include "platform/hostname.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "platform/platform.h"

/* Bits of `socketFlags`. */
#define TCP_NONBLOCKING 1   /* the channel is non-blocking */
#define TCP_ASYNC_CONNECT 2 /* an asynchronous connect is still pending */

/* The smallest send and receive buffers a socket is given. */
#define SOCKET_BUFFER_SIZE 4096

namespace {
/* The driver's instance data. */
struct TcpState {
    Zol_Channel channel;
    int fd;
    int socketFlags;
    ZolTcpAcceptProc *acceptProc; /* server sockets only */
    Zol_ClientData acceptData;
};

/* The accept script of one server socket made by the socket command. */
struct AcceptCallback {
    char *script;        /* own copy of the command text */
    Zol_Interp *interp;  /* NULL once the interpreter is deleted */
    Zol_HashTable *registry; /* the interpreter's table the record is in */
};
}

static int TcpClose(Zol_ClientData instanceData, Zol_Interp *interp);
static int TcpInput(Zol_ClientData instanceData, char *buffer, int toRead,
                    int *errorCodePtr);
static int TcpOutput(Zol_ClientData instanceData, const char *bytes,
                     int toWrite, int *errorCodePtr);
static int TcpGetOption(Zol_ClientData instanceData, Zol_Interp *interp,
                        const char *optionName, Zol_DynString *ds);
static void TcpWatch(Zol_ClientData instanceData, int mask);
static int TcpGetHandle(Zol_ClientData instanceData, int direction,
                        Zol_ClientData *handlePtr);
static int TcpBlockMode(Zol_ClientData instanceData, int mode);

const Zol_ChannelType zolTcpChannelType = {
    "tcp",                 /* driverName */
    ZOL_CHANNEL_VERSION_2, /* version */
    TcpClose,              /* closeInstance */
    TcpInput,              /* readInput */
    TcpOutput,             /* writeOutput */
    NULL,                  /* seekTo */
    NULL,                  /* applyOption */
    TcpGetOption,          /* reportOption */
    TcpWatch,              /* watchEvents */
    TcpGetHandle,          /* fetchHandle */
    NULL,                  /* closeHalf */
    TcpBlockMode,          /* setBlocking */
    NULL,                  /* flushInstance */
    NULL,                  /* handleReady */
};

/*
 * ------------------------------------------------------------------------
 * Waiting for a descriptor.
 * ------------------------------------------------------------------------
 */

/* Milliseconds from `now` to `end`, never below 0. */
static int MillisecondsLeft(const TimeStamp &now, const TimeStamp &end)
{
    int64_t left = (static_cast<int64_t>(end.sec) - now.sec) * 1000 +
                   (static_cast<int64_t>(end.usec) - now.usec) / 1000;
    return left < 0 ? 0 : static_cast<int>(left);
}

/* poll() serves the wait, so that any descriptor can be waited on, not
 * only those that fit a select() mask. */
int ZolWaitForFile(int fd, int mask, int ms)
{
    TimeStamp end = {0, 0};
    if (ms > 0) {
        ZolGetTime(&end);
        int64_t usec = static_cast<int64_t>(end.usec) +
                       static_cast<int64_t>(ms % 1000) * 1000;
        end.sec += ms / 1000 + static_cast<int32_t>(usec / 1000000);
        end.usec = static_cast<int32_t>(usec % 1000000);
    }
    for (;;) {
        int timeout = ms;
        if (ms > 0) {
            TimeStamp now;
            ZolGetTime(&now);
            timeout = MillisecondsLeft(now, end);
        } else if (ms < 0) {
            timeout = -1;
        }
        struct pollfd entry;
        entry.fd = fd;
        entry.events = 0;
        entry.revents = 0;
        if (mask & ZOL_READABLE) {
            entry.events |= POLLIN;
        }
        if (mask & ZOL_WRITABLE) {
            entry.events |= POLLOUT;
        }
        if (mask & ZOL_EXCEPTION) {
            entry.events |= POLLPRI;
        }
        int count = poll(&entry, 1, timeout);
        if (count == 1) {
            /* An error or a hang-up shows as readiness, as select()
             * reports it. */
            int ready = 0;
            if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
                ready |= ZOL_READABLE;
            }
            if (entry.revents & (POLLOUT | POLLERR)) {
                ready |= ZOL_WRITABLE;
            }
            if (entry.revents & POLLPRI) {
                ready |= ZOL_EXCEPTION;
            }
            if (entry.revents & POLLNVAL) {
                return 0;
            }
            ready &= mask;
            if (ready != 0) {
                return ready;
            }
        } else if (count < 0 && errno != EINTR) {
            return 0;
        }
        if (ms == 0) {
            return 0;
        }
        if (ms > 0) {
            TimeStamp now;
            ZolGetTime(&now);
            if (MillisecondsLeft(now, end) == 0) {
                return 0;
            }
        }
    }
}

void ZolSetMinSocketBuffers(int fd, int size)
{
    static const int options[2] = {SO_SNDBUF, SO_RCVBUF};
    for (int option : options) {
        int current = 0;
        socklen_t length = sizeof(current);
        if (getsockopt(fd, SOL_SOCKET, option, &current, &length) == 0 &&
            current < size) {
            (void)setsockopt(fd, SOL_SOCKET, option, &size, sizeof(size));
        }
    }
}

/*
 * ------------------------------------------------------------------------
 * Driver procedures.
 * ------------------------------------------------------------------------
 */

static void SetNonBlocking(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return;
    }
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    (void)fcntl(fd, F_SETFL, flags);
}

/*
 * Finishes a pending asynchronous connect before input or output: a
 * blocking channel waits for it, a non-blocking one only looks.  0 once
 * the socket is connected (or failed to connect, which the read or write
 * then reports), -1 with the error in *errorCodePtr.
 */
static int WaitForConnect(TcpState *state, int *errorCodePtr)
{
    if (!(state->socketFlags & TCP_ASYNC_CONNECT)) {
        return 0;
    }
    int nonBlocking = state->socketFlags & TCP_NONBLOCKING;
    errno = 0;
    int ready = ZolWaitForFile(state->fd, ZOL_WRITABLE | ZOL_EXCEPTION,
                               nonBlocking ? 0 : -1);
    if (!nonBlocking) {
        SetNonBlocking(state->fd, false);
    }
    if (ready & ZOL_EXCEPTION) {
        /* The socket's own pending error tells what went wrong. */
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(state->fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0 ||
            error == 0) {
            error = ENOTCONN;
        }
        *errorCodePtr = errno = error;
        return -1;
    }
    if (ready & ZOL_WRITABLE) {
        state->socketFlags &= ~TCP_ASYNC_CONNECT;
        return 0;
    }
    *errorCodePtr = errno = EWOULDBLOCK;
    return -1;
}

static int TcpInput(Zol_ClientData instanceData, char *buffer, int toRead,
                    int *errorCodePtr)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    *errorCodePtr = 0;
    if (WaitForConnect(state, errorCodePtr) != 0) {
        return -1;
    }
    ssize_t count = recv(state->fd, buffer, static_cast<size_t>(toRead), 0);
    if (count >= 0) {
        return static_cast<int>(count);
    }
    /* A peer that reset the connection has ended the stream. */
    if (errno == ECONNRESET) {
        return 0;
    }
    *errorCodePtr = errno;
    return -1;
}

static int TcpOutput(Zol_ClientData instanceData, const char *bytes,
                     int toWrite, int *errorCodePtr)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    *errorCodePtr = 0;
    if (WaitForConnect(state, errorCodePtr) != 0) {
        return -1;
    }
    ssize_t count =
        send(state->fd, bytes, static_cast<size_t>(toWrite), MSG_NOSIGNAL);
    if (count < 0) {
        *errorCodePtr = errno;
        return -1;
    }
    return static_cast<int>(count);
}

static int TcpClose(Zol_ClientData instanceData, Zol_Interp *)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    int error = 0;
    Zol_DeleteFileHandler(state->fd);
    if (close(state->fd) < 0) {
        error = errno;
    }
    Zol_FreeMemory(state);
    return error;
}

static int TcpBlockMode(Zol_ClientData instanceData, int mode)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    if (mode == ZOL_MODE_NONBLOCKING) {
        state->socketFlags |= TCP_NONBLOCKING;
    } else {
        state->socketFlags &= ~TCP_NONBLOCKING;
    }
    int flags = fcntl(state->fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    flags = mode == ZOL_MODE_NONBLOCKING ? (flags | O_NONBLOCK)
                                         : (flags & ~O_NONBLOCK);
    if (fcntl(state->fd, F_SETFL, flags) < 0) {
        return errno;
    }
    return 0;
}

/* The socket is ready: the channel hears of it. */
static void TcpReadyProc(Zol_ClientData clientData, int mask)
{
    TcpState *state = static_cast<TcpState *>(clientData);
    Zol_SignalChannelReady(state->channel, mask);
}

static void TcpWatch(Zol_ClientData instanceData, int mask)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    /* A server socket (a channel of neither direction) keeps its accept
     * handler for its whole life, with or without an accept procedure. */
    if (Zol_ChannelModes(state->channel) == 0) {
        return;
    }
    if (mask != 0) {
        Zol_CreateFileHandler(state->fd, mask, TcpReadyProc, state);
    } else {
        Zol_DeleteFileHandler(state->fd);
    }
}

static int TcpGetHandle(Zol_ClientData instanceData, int,
                        Zol_ClientData *handlePtr)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    *handlePtr =
        reinterpret_cast<Zol_ClientData>(static_cast<intptr_t>(state->fd));
    return ZOL_OK;
}

/* Whether the option word `name` (of `length` bytes, at least two) asks
 * for the option `full`. */
static bool OptionMatches(const char *name, size_t length, const char *full)
{
    return length > 1 && name[1] == full[1] &&
           std::strncmp(name, full, length) == 0;
}

/*
 * Appends the three elements of an address: dotted form, host name (the
 * dotted form again when the name is not known) and port.
 */
static void AppendAddress(Zol_DynString *ds, const struct sockaddr_in *addr)
{
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &addr->sin_addr, dotted, sizeof(dotted)) == NULL) {
        dotted[0] = '\0';
    }
    Zol_DynStringAppendElement(ds, dotted);
    struct hostent *host =
        gethostbyaddr(&addr->sin_addr, sizeof(addr->sin_addr), AF_INET);
    if (host != NULL && host->h_name != NULL) {
        Zol_DynString name;
        Zol_ConvertFromEncoding(NULL, host->h_name, -1, &name);
        Zol_DynStringAppendElement(ds, Zol_DynStringValue(&name));
        Zol_DynStringFree(&name);
    } else {
        Zol_DynStringAppendElement(ds, dotted);
    }
    char port[16];
    std::snprintf(port, sizeof(port), "%d", ntohs(addr->sin_port));
    Zol_DynStringAppendElement(ds, port);
}

/*
 * One of -peername and -sockname: appended as a sublist after its name
 * when all options are listed (a failure is then passed over), or as
 * three elements when asked for by name.  Answers 0 or 1.
 */
static int ReportAddressOption(TcpState *state, Zol_Interp *interp,
                               bool listingAll, bool peer,
                               Zol_DynString *ds)
{
    struct sockaddr_in addr;
    socklen_t length = sizeof(addr);
    std::memset(&addr, 0, sizeof(addr));
    int status = peer ? getpeername(state->fd,
                                    reinterpret_cast<sockaddr *>(&addr),
                                    &length)
                      : getsockname(state->fd,
                                    reinterpret_cast<sockaddr *>(&addr),
                                    &length);
    if (status < 0) {
        if (listingAll) {
            return ZOL_OK;
        }
        if (interp != NULL) {
            const char *message = Zol_SetPosixErrorCode(interp);
            Zol_AppendResult(interp,
                             peer ? "can't get peername: "
                                  : "can't get sockname: ",
                             message, static_cast<char *>(NULL));
        }
        return ZOL_ERROR;
    }
    if (listingAll) {
        Zol_DynStringAppendElement(ds, peer ? "-peername" : "-sockname");
        Zol_DynStringOpenSublist(ds);
    }
    AppendAddress(ds, &addr);
    if (listingAll) {
        Zol_DynStringCloseSublist(ds);
    }
    return ZOL_OK;
}

static int TcpGetOption(Zol_ClientData instanceData, Zol_Interp *interp,
                        const char *optionName, Zol_DynString *ds)
{
    TcpState *state = static_cast<TcpState *>(instanceData);
    size_t length = optionName != NULL ? std::strlen(optionName) : 0;
    bool listingAll = length == 0;

    if (!listingAll && OptionMatches(optionName, length, "-error")) {
        int error = 0;
        socklen_t size = sizeof(error);
        if (getsockopt(state->fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) {
            error = errno;
        }
        if (error != 0) {
            Zol_DynStringAppend(ds, Zol_ErrnoText(error), -1);
        }
        return ZOL_OK;
    }
    if (listingAll || OptionMatches(optionName, length, "-peername")) {
        if (ReportAddressOption(state, interp, listingAll, true, ds) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
        if (!listingAll) {
            return ZOL_OK;
        }
    }
    if (listingAll || OptionMatches(optionName, length, "-sockname")) {
        if (ReportAddressOption(state, interp, listingAll, false, ds) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
        if (!listingAll) {
            return ZOL_OK;
        }
    }
    if (!listingAll) {
        return ReportBadChannelOption(interp, optionName, "peername sockname");
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Making sockets.
 * ------------------------------------------------------------------------
 */

/*
 * Fills an IPv4 address for `host` (NULL: any address) and `port`.  The
 * name, in the system encoding, is read as a dotted address or else
 * looked up.  1 on success; 0 with EHOSTUNREACH in errno when the name
 * is not known.
 */
static int CreateSocketAddress(struct sockaddr_in *addr, const char *host,
                               int port)
{
    std::memset(addr, 0, sizeof(*addr));
    addr->sin_family = AF_INET;
    addr->sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (host == NULL) {
        addr->sin_addr.s_addr = htonl(INADDR_ANY);
        return 1;
    }
    Zol_DynString ds;
    const char *native = Zol_ConvertToEncoding(NULL, host, -1, &ds);
    int found = inet_aton(native, &addr->sin_addr);
    if (!found) {
        struct hostent *entry = gethostbyname(native);
        if (entry != NULL && entry->h_addrtype == AF_INET &&
            entry->h_length == static_cast<int>(sizeof(addr->sin_addr)) &&
            entry->h_addr_list[0] != NULL) {
            std::memcpy(&addr->sin_addr, entry->h_addr_list[0],
                        sizeof(addr->sin_addr));
            found = 1;
        }
    }
    Zol_DynStringFree(&ds);
    if (!found) {
        errno = EHOSTUNREACH;
        return 0;
    }
    return 1;
}

static TcpState *NewTcpState(int fd, int socketFlags)
{
    TcpState *state =
        static_cast<TcpState *>(Zol_AllocMemory(sizeof(TcpState)));
    state->channel = NULL;
    state->fd = fd;
    state->socketFlags = socketFlags;
    state->acceptProc = NULL;
    state->acceptData = NULL;
    return state;
}

static void SetReuseAddress(int fd)
{
    int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

/*
 * Opens a client or server socket; see ZolOpenTcpClient and
 * ZolOpenTcpServer.  The state answered has no channel yet.
 */
static TcpState *CreateSocket(Zol_Interp *interp, int port, const char *host,
                              int server, const char *myaddr, int myport,
                              int async)
{
    struct sockaddr_in addr, myAddr;
    int fd = -1;
    int asyncConnect = 0;
    bool bindLocal = myaddr != NULL || myport != 0;

    if (!CreateSocketAddress(&addr, host, port)) {
        goto error;
    }
    if (bindLocal && !CreateSocketAddress(&myAddr, myaddr, myport)) {
        goto error;
    }
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        goto error;
    }
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    ZolSetMinSocketBuffers(fd, SOCKET_BUFFER_SIZE);

    if (server) {
        SetReuseAddress(fd);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0 ||
            listen(fd, 100) < 0) {
            goto error;
        }
    } else {
        if (bindLocal) {
            SetReuseAddress(fd);
            if (bind(fd, reinterpret_cast<sockaddr *>(&myAddr),
                     sizeof(myAddr)) < 0) {
                goto error;
            }
        }
        if (async) {
            SetNonBlocking(fd, true);
        }
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) <
            0) {
            if (!(async && errno == EINPROGRESS)) {
                goto error;
            }
            asyncConnect = 1;
        } else if (async) {
            SetNonBlocking(fd, false);
        }
    }
    return NewTcpState(fd, asyncConnect ? TCP_ASYNC_CONNECT : 0);

error: {
    int saved = errno;
    if (fd >= 0) {
        close(fd);
    }
    errno = saved;
    if (interp != NULL) {
        const char *message = Zol_SetPosixErrorCode(interp);
        Zol_AppendResult(interp, "couldn't open socket: ", message,
                         static_cast<char *>(NULL));
    }
    return NULL;
}
}

static Zol_Channel NewTcpChannel(TcpState *state, int mode)
{
    char name[24];
    std::snprintf(name, sizeof(name), "sock%d", state->fd);
    state->channel =
        Zol_CreateChannel(&zolTcpChannelType, name, state, mode);
    return state->channel;
}

Zol_Channel ZolOpenTcpClient(Zol_Interp *interp, int port, const char *host,
                             const char *myaddr, int myport, int async)
{
    TcpState *state =
        CreateSocket(interp, port, host, 0, myaddr, myport, async);
    if (state == NULL) {
        return NULL;
    }
    Zol_Channel chan =
        NewTcpChannel(state, ZOL_READABLE | ZOL_WRITABLE);
    if (Zol_ConfigureChannel(interp, chan, "-translation", "auto crlf") !=
        ZOL_OK) {
        (void)Zol_Close(NULL, chan);
        return NULL;
    }
    return chan;
}

/* A connection is waiting on a server socket: it becomes a channel for
 * the server's accept procedure. */
static void TcpAccept(Zol_ClientData clientData, int)
{
    TcpState *server = static_cast<TcpState *>(clientData);
    struct sockaddr_in addr;
    socklen_t length = sizeof(addr);
    int fd = accept(server->fd, reinterpret_cast<sockaddr *>(&addr), &length);
    if (fd < 0) {
        return;
    }
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    TcpState *state = NewTcpState(fd, 0);
    Zol_Channel chan = NewTcpChannel(state, ZOL_READABLE | ZOL_WRITABLE);
    (void)Zol_ConfigureChannel(NULL, chan, "-translation", "auto crlf");
    if (server->acceptProc == NULL) {
        /* Nobody is told of the connection, so nobody could close it. */
        (void)Zol_Close(NULL, chan);
        return;
    }
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &addr.sin_addr, dotted, sizeof(dotted)) == NULL) {
        dotted[0] = '\0';
    }
    server->acceptProc(server->acceptData, chan, dotted, ntohs(addr.sin_port));
}

Zol_Channel ZolOpenTcpServer(Zol_Interp *interp, int port, const char *myaddr,
                             ZolTcpAcceptProc *acceptProc,
                             Zol_ClientData acceptData)
{
    TcpState *state = CreateSocket(interp, port, myaddr, 1, NULL, 0, 0);
    if (state == NULL) {
        return NULL;
    }
    state->acceptProc = acceptProc;
    state->acceptData = acceptData;
    Zol_CreateFileHandler(state->fd, ZOL_READABLE, TcpAccept, state);
    return NewTcpChannel(state, 0);
}

Zol_Channel ZolpMakeTcpClientChannel(int fd)
{
    TcpState *state = NewTcpState(fd, 0);
    Zol_Channel chan = NewTcpChannel(state, ZOL_READABLE | ZOL_WRITABLE);
    if (Zol_ConfigureChannel(NULL, chan, "-translation", "auto crlf") !=
        ZOL_OK) {
        (void)Zol_Close(NULL, chan);
        return NULL;
    }
    return chan;
}

int ZolGetPortFromString(Zol_Interp *interp, const char *text,
                         const char *protocol, int *portPtr)
{
    int port;
    if (Zol_GetIntFromString(NULL, text, &port) != ZOL_OK) {
        Zol_DynString ds;
        const char *native = Zol_ConvertToEncoding(NULL, text, -1, &ds);
        struct servent *service = getservbyname(native, protocol);
        Zol_DynStringFree(&ds);
        if (service != NULL) {
            *portPtr = ntohs(static_cast<uint16_t>(service->s_port));
            return ZOL_OK;
        }
    }
    if (Zol_GetIntFromString(interp, text, &port) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (port > 0xFFFF) {
        if (interp != NULL) {
            Zol_AppendResult(interp,
                             "couldn't open socket: port number too high",
                             static_cast<char *>(NULL));
        }
        return ZOL_ERROR;
    }
    *portPtr = port;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Accept scripts of the socket command, and their registry per
 * interpreter.
 * ------------------------------------------------------------------------
 */

#define ACCEPT_REGISTRY "zolTCPAcceptCallbacks"

/* The interpreter is deleted: its accept records outlive it without it. */
static void AcceptCallbacksDeleteProc(Zol_ClientData clientData,
                                      Zol_Interp *)
{
    Zol_HashTable *table = static_cast<Zol_HashTable *>(clientData);
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        AcceptCallback *record =
            static_cast<AcceptCallback *>(Zol_GetHashValue(entry));
        record->interp = NULL;
        record->registry = NULL;
    }
    Zol_DeleteHashTable(table);
    Zol_FreeMemory(table);
}

static void RegisterTcpServerCleanup(Zol_Interp *interp,
                                     AcceptCallback *record)
{
    Zol_HashTable *table = static_cast<Zol_HashTable *>(
        Zol_GetAssocData(interp, ACCEPT_REGISTRY, NULL));
    if (table == NULL) {
        table =
            static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
        Zol_InitHashTable(table, ZOL_ONE_WORD_KEYS);
        Zol_SetAssocData(interp, ACCEPT_REGISTRY, AcceptCallbacksDeleteProc,
                         table);
    }
    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(table, record, &isNew);
    if (!isNew) {
        ZolPanic("RegisterTcpServerCleanup: damaged accept record table");
    }
    Zol_SetHashValue(entry, record);
    record->registry = table;
}

/*
 * Takes the record out of the interpreter's table.  While the interpreter
 * is being deleted its associated data can no longer be looked up, so the
 * table the record was entered in is used: a server channel closed then
 * must not stay in a table that is about to be walked.
 */
static void UnregisterTcpServerCleanup(Zol_Interp *interp,
                                       AcceptCallback *record)
{
    Zol_HashTable *table = static_cast<Zol_HashTable *>(
        Zol_GetAssocData(interp, ACCEPT_REGISTRY, NULL));
    if (table == NULL) {
        table = record->registry;
    }
    if (table == NULL) {
        return;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(table, record);
    if (entry != NULL) {
        Zol_DeleteHashEntry(entry);
    }
    record->registry = NULL;
}

/* A server socket of the socket command accepted `chan`: its script runs
 * with the channel name, the peer's address and its port. */
static void AcceptCallbackProc(Zol_ClientData clientData, Zol_Channel chan,
                               char *address, int port)
{
    AcceptCallback *record = static_cast<AcceptCallback *>(clientData);
    if (record->interp == NULL) {
        (void)Zol_Close(NULL, chan);
        return;
    }
    Zol_Interp *interp = record->interp;
    char *script = record->script;
    Zol_Retain(script);
    Zol_Retain(interp);

    /* The extra reference lets the script close the channel safely. */
    Zol_RegisterChannel(interp, chan);
    Zol_RegisterChannel(NULL, chan);

    char portText[16];
    std::snprintf(portText, sizeof(portText), "%d", port);
    int code = Zol_EvalStrings(interp, script, " ", Zol_ChannelName(chan), " ",
                               address, " ", portText,
                               static_cast<char *>(NULL));
    if (code != ZOL_OK) {
        Zol_BackgroundError(interp);
        (void)Zol_ForgetChannel(interp, chan);
    }
    (void)Zol_ForgetChannel(NULL, chan);

    Zol_Release(interp);
    Zol_Release(script);
}

/* The server channel closes: its accept record goes. */
static void TcpServerCloseProc(Zol_ClientData clientData)
{
    AcceptCallback *record = static_cast<AcceptCallback *>(clientData);
    if (record->interp != NULL) {
        UnregisterTcpServerCleanup(record->interp, record);
    }
    Zol_EventuallyFree(record->script, ZOL_DYNAMIC);
    Zol_FreeMemory(record);
}

/*
 * ------------------------------------------------------------------------
 * The socket command.
 * ------------------------------------------------------------------------
 */

static void SocketUsage(Zol_Interp *interp, Zol_Obj *command)
{
    const char *word = Zol_GetStringFromObj(command, NULL);
    Zol_AppendResult(interp, "wrong # args: should be either:\n", word,
                     " ?-myaddr addr? ?-myport myport? ?-async? host port\n",
                     word, " -server command ?-myaddr addr? port",
                     static_cast<char *>(NULL));
}

int Zol_SocketObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    static const char *const socketOptions[] = {"-async", "-myaddr", "-myport",
                                                "-server", NULL};
    enum { SKT_ASYNC, SKT_MYADDR, SKT_MYPORT, SKT_SERVER };

    /* A platform without usable sockets has left its reason in the
     * result. */
    if (ZolpSocketsAvailable(interp) != 0) {
        return ZOL_ERROR;
    }

    int async = 0;
    const char *myaddr = NULL;
    int myport = 0;
    const char *script = NULL;
    int a;
    for (a = 1; a < objc; a++) {
        const char *arg = Zol_GetStringFromObj(objv[a], NULL);
        if (arg[0] != '-') {
            break;
        }
        int optionIndex;
        if (Zol_GetIndexFromObj(interp, objv[a], socketOptions, "option",
                                ZOL_EXACT, &optionIndex) != ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (optionIndex) {
        case SKT_ASYNC:
            if (script != NULL) {
                Zol_AppendResult(interp,
                                 "cannot set -async option for server sockets",
                                 static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            async = 1;
            break;
        case SKT_MYADDR:
            a++;
            if (a >= objc) {
                Zol_AppendResult(interp, "no argument given for -myaddr option",
                                 static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            myaddr = Zol_GetStringFromObj(objv[a], NULL);
            break;
        case SKT_MYPORT:
            a++;
            if (a >= objc) {
                Zol_AppendResult(interp, "no argument given for -myport option",
                                 static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            if (ZolGetPortFromString(interp,
                                     Zol_GetStringFromObj(objv[a], NULL),
                                     "tcp", &myport) != ZOL_OK) {
                return ZOL_ERROR;
            }
            break;
        case SKT_SERVER:
            if (async) {
                Zol_AppendResult(interp,
                                 "cannot set -async option for server sockets",
                                 static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            a++;
            if (a >= objc) {
                Zol_AppendResult(interp, "no argument given for -server option",
                                 static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            script = Zol_GetStringFromObj(objv[a], NULL);
            break;
        default:
            ZolPanic("Zol_SocketObjCmd: bad option index to SocketOptions");
        }
    }

    const char *host = NULL;
    if (script != NULL) {
        host = myaddr;
        if (myport != 0) {
            Zol_AppendResult(interp, "Option -myport is not valid for servers",
                             static_cast<char *>(NULL));
            return ZOL_ERROR;
        }
    } else if (a < objc) {
        host = Zol_GetStringFromObj(objv[a], NULL);
        a++;
    } else {
        SocketUsage(interp, objv[0]);
        return ZOL_ERROR;
    }
    if (a != objc - 1) {
        SocketUsage(interp, objv[0]);
        return ZOL_ERROR;
    }
    int port;
    if (ZolGetPortFromString(interp, Zol_GetStringFromObj(objv[a], NULL),
                             "tcp", &port) != ZOL_OK) {
        return ZOL_ERROR;
    }

    Zol_Channel chan;
    if (script != NULL) {
        AcceptCallback *record = static_cast<AcceptCallback *>(
            Zol_AllocMemory(sizeof(AcceptCallback)));
        size_t length = std::strlen(script);
        record->script = static_cast<char *>(
            Zol_AllocMemory(static_cast<int>(length) + 1));
        std::memcpy(record->script, script, length + 1);
        record->interp = interp;
        record->registry = NULL;
        chan = ZolOpenTcpServer(interp, port, host, AcceptCallbackProc, record);
        if (chan == NULL) {
            Zol_FreeMemory(record->script);
            Zol_FreeMemory(record);
            return ZOL_ERROR;
        }
        RegisterTcpServerCleanup(interp, record);
        Zol_AddCloseHook(chan, TcpServerCloseProc, record);
    } else {
        chan = ZolOpenTcpClient(interp, port, host, myaddr, myport, async);
        if (chan == NULL) {
            return ZOL_ERROR;
        }
    }
    Zol_RegisterChannel(interp, chan);
    Zol_AppendResult(interp, Zol_ChannelName(chan), static_cast<char *>(NULL));
    return ZOL_OK;
}
