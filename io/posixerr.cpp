/*
 * posixerr.cpp --
 *
 *	Symbolic names and messages of system error numbers and signals.
 *	The rows are keyed by name; the numbers are the host's.  Where two
 *	names share one number on this host (EAGAIN and EWOULDBLOCK, EDEADLK
 *	and EDEADLOCK), the row that comes first answers.  Names the host
 *	does not have are left out.
 */

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/zol.h"

namespace {
// Turns errno values and signal numbers into symbolic names and English messages for error
// reports. Two constant tables go through one linear search, and the four lookups built on it
// differ in the table they search, the column they return and their answer when no row matches.
// Zol_SetPosixErrorCode combines the two errno lookups and stores their answers in the
// interpreter's errorCode. Part of the input is errno itself, so these calls belong directly after
// the failed system call, before anything else can change it.
struct NameRow {
    // The search key. It need not be unique within a table, which makes row order significant.
    int number;
    // The macro's spelling, which stays the same on hosts whose numbers differ.
    const char *name;
    // A string literal like the name, so a pointer to it stays valid for the whole run and is not
    // freed.
    const char *message;
};
}

// Each row has its own #ifdef, so a macro missing on the host drops that row alone. On Linux
// EAGAIN and EWOULDBLOCK are both 11, so errno 11 answers "EAGAIN" with "resource temporarily
// unavailable"; moving the EWOULDBLOCK row above it would change both texts.
static const NameRow errorRows[] = {
#ifdef EDOM
    {EDOM, "EDOM", "math argument out of range"},
#endif
#ifdef ERANGE
    {ERANGE, "ERANGE", "math result unrepresentable"},
#endif
#ifdef E2BIG
    {E2BIG, "E2BIG", "argument list too long"},
#endif
#ifdef EACCES
    {EACCES, "EACCES", "permission denied"},
#endif
#ifdef EAGAIN
    {EAGAIN, "EAGAIN", "resource temporarily unavailable"},
#endif
#ifdef EBADF
    {EBADF, "EBADF", "bad file number"},
#endif
#ifdef EBUSY
    {EBUSY, "EBUSY", "file busy"},
#endif
#ifdef ECHILD
    {ECHILD, "ECHILD", "no children"},
#endif
#ifdef EDEADLK
    {EDEADLK, "EDEADLK", "resource deadlock avoided"},
#endif
#ifdef EEXIST
    {EEXIST, "EEXIST", "file already exists"},
#endif
#ifdef EFAULT
    {EFAULT, "EFAULT", "bad address in system call argument"},
#endif
#ifdef EFBIG
    {EFBIG, "EFBIG", "file too large"},
#endif
#ifdef EINTR
    {EINTR, "EINTR", "interrupted system call"},
#endif
#ifdef EINVAL
    {EINVAL, "EINVAL", "invalid argument"},
#endif
#ifdef EIO
    {EIO, "EIO", "I/O error"},
#endif
#ifdef EISDIR
    {EISDIR, "EISDIR", "illegal operation on a directory"},
#endif
#ifdef EMFILE
    {EMFILE, "EMFILE", "too many open files"},
#endif
#ifdef EMLINK
    {EMLINK, "EMLINK", "too many links"},
#endif
#ifdef ENAMETOOLONG
    {ENAMETOOLONG, "ENAMETOOLONG", "file name too long"},
#endif
#ifdef ENFILE
    {ENFILE, "ENFILE", "file table overflow"},
#endif
#ifdef ENODEV
    {ENODEV, "ENODEV", "no such device"},
#endif
#ifdef ENOENT
    {ENOENT, "ENOENT", "no such file or directory"},
#endif
#ifdef ENOEXEC
    {ENOEXEC, "ENOEXEC", "exec format error"},
#endif
#ifdef ENOLCK
    {ENOLCK, "ENOLCK", "no locks available"},
#endif
#ifdef ENOMEM
    {ENOMEM, "ENOMEM", "not enough memory"},
#endif
#ifdef ENOSPC
    {ENOSPC, "ENOSPC", "no space left on device"},
#endif
#ifdef ENOSYS
    {ENOSYS, "ENOSYS", "function not implemented"},
#endif
#ifdef ENOTDIR
    {ENOTDIR, "ENOTDIR", "not a directory"},
#endif
#ifdef ENOTEMPTY
    {ENOTEMPTY, "ENOTEMPTY", "directory not empty"},
#endif
#ifdef ENOTTY
    {ENOTTY, "ENOTTY", "inappropriate device for ioctl"},
#endif
#ifdef ENXIO
    {ENXIO, "ENXIO", "no such device or address"},
#endif
#ifdef EPERM
    {EPERM, "EPERM", "not owner"},
#endif
#ifdef EPIPE
    {EPIPE, "EPIPE", "broken pipe"},
#endif
#ifdef EROFS
    {EROFS, "EROFS", "read-only file system"},
#endif
#ifdef ESPIPE
    {ESPIPE, "ESPIPE", "invalid seek"},
#endif
#ifdef ESRCH
    {ESRCH, "ESRCH", "no such process"},
#endif
#ifdef EXDEV
    {EXDEV, "EXDEV", "cross-domain link"},
#endif
#ifdef EWOULDBLOCK
    {EWOULDBLOCK, "EWOULDBLOCK", "operation would block"},
#endif
#ifdef EINPROGRESS
    {EINPROGRESS, "EINPROGRESS", "operation now in progress"},
#endif
#ifdef EALREADY
    {EALREADY, "EALREADY", "operation already in progress"},
#endif
#ifdef ENOTSOCK
    {ENOTSOCK, "ENOTSOCK", "socket operation on non-socket"},
#endif
#ifdef EDESTADDRREQ
    {EDESTADDRREQ, "EDESTADDRREQ", "destination address required"},
#endif
#ifdef EMSGSIZE
    {EMSGSIZE, "EMSGSIZE", "message too long"},
#endif
#ifdef EPROTOTYPE
    {EPROTOTYPE, "EPROTOTYPE", "protocol wrong type for socket"},
#endif
#ifdef ENOPROTOOPT
    {ENOPROTOOPT, "ENOPROTOOPT", "bad protocol option"},
#endif
#ifdef EPROTONOSUPPORT
    {EPROTONOSUPPORT, "EPROTONOSUPPORT", "protocol not suppored"},
#endif
#ifdef ESOCKTNOSUPPORT
    {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT", "socket type not supported"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "EOPNOTSUPP", "operation not supported on socket"},
#endif
#ifdef EPFNOSUPPORT
    {EPFNOSUPPORT, "EPFNOSUPPORT", "protocol family not supported"},
#endif
#ifdef EAFNOSUPPORT
    {EAFNOSUPPORT, "EAFNOSUPPORT", "address family not supported by protocol family"},
#endif
#ifdef EADDRINUSE
    {EADDRINUSE, "EADDRINUSE", "address already in use"},
#endif
#ifdef EADDRNOTAVAIL
    {EADDRNOTAVAIL, "EADDRNOTAVAIL", "can't assign requested address"},
#endif
#ifdef ENETDOWN
    {ENETDOWN, "ENETDOWN", "network is down"},
#endif
#ifdef ENETUNREACH
    {ENETUNREACH, "ENETUNREACH", "network is unreachable"},
#endif
#ifdef ENETRESET
    {ENETRESET, "ENETRESET", "network dropped connection on reset"},
#endif
#ifdef ECONNABORTED
    {ECONNABORTED, "ECONNABORTED", "software caused connection abort"},
#endif
#ifdef ECONNRESET
    {ECONNRESET, "ECONNRESET", "connection reset by peer"},
#endif
#ifdef ENOBUFS
    {ENOBUFS, "ENOBUFS", "no buffer space available"},
#endif
#ifdef EISCONN
    {EISCONN, "EISCONN", "socket is already connected"},
#endif
#ifdef ENOTCONN
    {ENOTCONN, "ENOTCONN", "socket is not connected"},
#endif
#ifdef ESHUTDOWN
    {ESHUTDOWN, "ESHUTDOWN", "can't send afer socket shutdown"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, "ETIMEDOUT", "connection timed out"},
#endif
#ifdef ECONNREFUSED
    {ECONNREFUSED, "ECONNREFUSED", "connection refused"},
#endif
#ifdef EHOSTDOWN
    {EHOSTDOWN, "EHOSTDOWN", "host is down"},
#endif
#ifdef EHOSTUNREACH
    {EHOSTUNREACH, "EHOSTUNREACH", "host is unreachable"},
#endif
#ifdef ESTALE
    {ESTALE, "ESTALE", "stale remote file handle"},
#endif
#ifdef EREMOTE
    {EREMOTE, "EREMOTE", "pathname hit remote file system"},
#endif
#ifdef EBADRPC
    {EBADRPC, "EBADRPC", "RPC structure is bad"},
#endif
#ifdef ERPCMISMATCH
    {ERPCMISMATCH, "ERPCMISMATCH", "RPC version is wrong"},
#endif
#ifdef EPROGUNAVAIL
    {EPROGUNAVAIL, "EPROGUNAVAIL", "RPC program not available"},
#endif
#ifdef EPROGMISMATCH
    {EPROGMISMATCH, "EPROGMISMATCH", "program version wrong"},
#endif
#ifdef EPROCUNAVAIL
    {EPROCUNAVAIL, "EPROCUNAVAIL", "bad procedure for program"},
#endif
#ifdef EDEADLOCK
    {EDEADLOCK, "EDEADLOCK", "resource deadlock avoided"},
#endif
#ifdef ETXTBSY
    {ETXTBSY, "ETXTBSY", "text file or pseudo-device busy"},
#endif
#ifdef ENOTBLK
    {ENOTBLK, "ENOTBLK", "block device required"},
#endif
#ifdef EUCLEAN
    {EUCLEAN, "EUCLEAN", "structure needs cleaning"},
#endif
#ifdef ETOOMANYREFS
    {ETOOMANYREFS, "ETOOMANYREFS", "too many references: can't splice"},
#endif
#ifdef ELOOP
    {ELOOP, "ELOOP", "too many levels of symbolic links"},
#endif
#ifdef EPROCLIM
    {EPROCLIM, "EPROCLIM", "too many processes"},
#endif
#ifdef EUSERS
    {EUSERS, "EUSERS", "too many users"},
#endif
#ifdef EDQUOT
    {EDQUOT, "EDQUOT", "disk quota exceeded"},
#endif
};

// Signals without a row, such as SIGBUS, get the fallback text from both signal lookups. The
// message for SIGABRT is its own name, so an aborted child is reported as "child killed: SIGABRT".
static const NameRow signalRows[] = {
#ifdef SIGABRT
    {SIGABRT, "SIGABRT", "SIGABRT"},
#endif
#ifdef SIGFPE
    {SIGFPE, "SIGFPE", "floating-point exception"},
#endif
#ifdef SIGILL
    {SIGILL, "SIGILL", "illegal instruction"},
#endif
#ifdef SIGSEGV
    {SIGSEGV, "SIGSEGV", "segmentation violation"},
#endif
#ifdef SIGTERM
    {SIGTERM, "SIGTERM", "software termination signal"},
#endif
#ifdef SIGALRM
    {SIGALRM, "SIGALRM", "alarm clock"},
#endif
#ifdef SIGHUP
    {SIGHUP, "SIGHUP", "hangup"},
#endif
#ifdef SIGINT
    {SIGINT, "SIGINT", "interrupt"},
#endif
#ifdef SIGKILL
    {SIGKILL, "SIGKILL", "kill signal"},
#endif
#ifdef SIGPIPE
    {SIGPIPE, "SIGPIPE", "write on pipe with no readers"},
#endif
#ifdef SIGQUIT
    {SIGQUIT, "SIGQUIT", "quit signal"},
#endif
#ifdef SIGUSR1
    {SIGUSR1, "SIGUSR1", "user-defined signal 1"},
#endif
#ifdef SIGUSR2
    {SIGUSR2, "SIGUSR2", "user-defined signal 2"},
#endif
#ifdef SIGTRAP
    {SIGTRAP, "SIGTRAP", "trace trap"},
#endif
#ifdef SIGPROF
    {SIGPROF, "SIGPROF", "profiling alarm"},
#endif
};

// Taking the array by reference lets N be deduced from the table, so rows can be added or dropped
// by the #ifdefs with no count or end marker to maintain.
template <size_t N>
static const NameRow *FindRow(const NameRow (&rows)[N], int number)
{
    // The row must stay a reference: its address is returned, and a copy would be gone once the
    // function ends.
    for (const NameRow &row : rows) {
        if (row.number == number) {
            return &row;
        }
    }
    // Reached for a number with no row, 0 included; each caller tests for NULL before reading a
    // column.
    return NULL;
}

// Reads the current errno, unlike Zol_ErrnoText, which is given its code.
const char *Zol_ErrnoSymbol(void)
{
    const NameRow *row = FindRow(errorRows, errno);
    return row != NULL ? row->name : "unknown error";
}

// The table's wording wins over the host's, so EPERM gives "not owner" whatever strerror would
// say.
const char *Zol_ErrnoText(int code)
{
    const NameRow *row = FindRow(errorRows, code);
    // Only a code without a row reaches strerror. Its text may sit in a buffer that a later
    // strerror call overwrites, so use or copy it before then.
    return row != NULL ? row->message : std::strerror(code);
}

// ZolCleanupChildren passes the number from WTERMSIG and puts the answer into the CHILDKILLED
// errorCode.
const char *Zol_SignalSymbol(int signalNumber)
{
    const NameRow *row = FindRow(signalRows, signalNumber);
    return row != NULL ? row->name : "unknown signal";
}

// The readable half of the pair: SIGKILL gives "kill signal", which ZolCleanupChildren reports as
// "child killed: kill signal".
const char *Zol_SignalText(int signalNumber)
{
    const NameRow *row = FindRow(signalRows, signalNumber);
    return row != NULL ? row->message : "unknown signal";
}

/* Sets errorCode to {POSIX name message} for the current errno and returns
 * the message, which the caller puts into its own. */
const char *Zol_SetPosixErrorCode(Zol_Interp *interp)
{
    // Saved first, because the calls below may change errno.
    int code = errno;
    // Takes no code and reads errno itself, so it has to run before Zol_ErrnoText, whose strerror
    // fallback may set errno.
    const char *name = Zol_ErrnoSymbol();
    const char *message = Zol_ErrnoText(code);
    // For ENOENT the words are POSIX, ENOENT and "no such file or directory"; the NULL ends the
    // argument list.
    Zol_SetErrorCode(interp, "POSIX", name, message, NULL);
    // Puts the value back, so the caller can still test errno after reporting it.
    errno = code;
    return message;
}

// errno is kept per thread, so this answers for the calling thread only.
int Zol_ErrnoValue(void)
{
    return errno;
}

// The counterpart of Zol_ErrnoValue: a value read there can be put back here after calls that may
// disturb errno.
void Zol_StoreErrno(int code)
{
    errno = code;
}
