/*
 * tcpchan.h --
 *
 *	The "tcp" channel driver over BSD stream sockets: client connections
 *	(optionally asynchronous), listening server sockets whose accepted
 *	connections become new channels, sockets inherited as descriptors,
 *	and the socket command that makes them.
 */

#ifndef ZOL_TCPCHAN_H
#define ZOL_TCPCHAN_H

#include "core/zol.h"

/* Called for each connection a server socket accepts, with the new
 * channel, the peer's address in dotted form and the peer's port. */
typedef void(ZolTcpAcceptProc)(Zol_ClientData clientData, Zol_Channel chan,
                               char *address, int port);

/* The driver record of TCP channels. */
ZOL_INTERNAL extern const Zol_ChannelType zolTcpChannelType;

/*
 * A client channel "sock<fd>" connected to `host` (a name or a dotted
 * address) on `port`, bound first to `myaddr`/`myport` when either is
 * given.  With `async` the connection is only started; the first read or
 * write waits for it.  NULL with a message in the interpreter's result
 * (when one is given) on failure.
 */
ZOL_INTERNAL Zol_Channel ZolOpenTcpClient(Zol_Interp *interp, int port,
                                          const char *host,
                                          const char *myaddr, int myport,
                                          int async);

/*
 * A listening channel on `port` (0: a port the stack chooses) of the
 * address `myaddr` (NULL: any); every accepted connection is handed to
 * `acceptProc`.  The channel is neither readable nor writable.
 */
ZOL_INTERNAL Zol_Channel ZolOpenTcpServer(Zol_Interp *interp, int port,
                                          const char *myaddr,
                                          ZolTcpAcceptProc *acceptProc,
                                          Zol_ClientData acceptData);

/* A TCP channel over a connected stream socket that the program was
 * handed, or NULL. */
ZOL_INTERNAL Zol_Channel ZolpMakeTcpClientChannel(int fd);

/*
 * A port from its text: a service name known for `protocol`, or an
 * integer of at most 65535.  0 with the port in *portPtr, or 1 with a
 * message in the interpreter's result.
 */
ZOL_INTERNAL int ZolGetPortFromString(Zol_Interp *interp, const char *text,
                                      const char *protocol, int *portPtr);

/* Raises the socket's send and receive buffers to at least `size`. */
ZOL_INTERNAL void ZolSetMinSocketBuffers(int fd, int size);

/*
 * Waits until `fd` is ready for one of the events of `mask` (ZOL_READABLE,
 * ZOL_WRITABLE, ZOL_EXCEPTION), for at most `ms` milliseconds (0: look
 * once; below 0: no limit).  Answers the ready events of `mask`, 0 when
 * the time ran out.
 */
ZOL_INTERNAL int ZolWaitForFile(int fd, int mask, int ms);

ZOL_INTERNAL int Zol_SocketObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);

#endif
