/* Makes one system call of the exporter fail, for the fault tests.

   TARNWELL_FAULT_DIR   only descriptors of files below this folder count
   TARNWELL_FAULT       "pwrite:N", "fsync:N" or "close:N" fails the Nth such
                        call with EIO ("close" only counts regular files and
                        still closes); "notmpfile" refuses O_TMPFILE as a file
                        system without it does
                        system without it does; "mkdiropen" fails (EIO) the
                        opening of each folder just made by mkdirat
   TARNWELL_FAULT_COUNT a file that receives "pwrite P fsync F close C" at exit
   TARNWELL_PAUSE_LINK  "N": before the Nth linkat, create the file named by
                        TARNWELL_PAUSE_MARK and sleep TARNWELL_PAUSE_SECONDS
                        (default 5), so that a test can signal the process
                        at that moment
*/
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum
{
    opPwrite,
    opFsync,
    opClose,
    numOps
};
static const char* const opNames[numOps] = { "pwrite", "fsync", "close" };
static int counts[numOps];

/* Read once before any thread of the program runs. */
static const char* folder;
static const char* fault;
static const char* countFile;
static int pauseAtLink;
static const char* pauseMark;
static int pauseSeconds = 5;
static int linkCount;
static int justMadeFolder;

__attribute__ ((constructor)) static void readOrders (void)
{
    folder = getenv ("TARNWELL_FAULT_DIR"); /* NOLINT(concurrency-mt-unsafe) */
    fault = getenv ("TARNWELL_FAULT"); /* NOLINT(concurrency-mt-unsafe) */
    countFile = getenv ("TARNWELL_FAULT_COUNT"); /* NOLINT(concurrency-mt-unsafe) */
    const char* pause = getenv ("TARNWELL_PAUSE_LINK"); /* NOLINT(concurrency-mt-unsafe) */
    const char* seconds = getenv ("TARNWELL_PAUSE_SECONDS"); /* NOLINT(concurrency-mt-unsafe) */
    pauseAtLink = pause != NULL ? atoi (pause) : 0;
    pauseMark = getenv ("TARNWELL_PAUSE_MARK"); /* NOLINT(concurrency-mt-unsafe) */
    if (seconds != NULL)
        pauseSeconds = atoi (seconds);
}

static int underFolder (int fd, int regularOnly)
{
    char link[64], path[PATH_MAX];
    struct stat info;

    if (folder == NULL || fstat (fd, &info) != 0 || (regularOnly && ! S_ISREG (info.st_mode)))
        return 0;

    snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink (link, path, sizeof (path) - 1);

    if (n <= 0)
        return 0;

    path[n] = 0;
    return strncmp (path, folder, strlen (folder)) == 0;
}

/* True when this call is the one to fail. */
static int shouldFail (int op, int fd)
{
    if (! underFolder (fd, op == opClose))
        return 0;

    /* The two files are written on two threads. */
    const int n = __atomic_add_fetch (&counts[op], 1, __ATOMIC_SEQ_CST);
    const size_t length = strlen (opNames[op]);

    return fault != NULL && strncmp (fault, opNames[op], length) == 0 && fault[length] == ':' && atoi (fault + length + 1) == n;
}

__attribute__ ((destructor)) static void reportCounts (void)
{
    FILE* out = countFile != NULL ? fopen (countFile, "w") : NULL;

    if (out != NULL)
    {
        fprintf (out, "pwrite %d fsync %d close %d\n", counts[opPwrite], counts[opFsync], counts[opClose]);
        fclose (out);
    }
}

#define REAL(name) ((__typeof__ (&name)) dlsym (RTLD_NEXT, #name)) /* NOLINT(bugprone-macro-parentheses) */

ssize_t pwrite (int fd, const void* data, size_t n, off_t at)
{
    if (shouldFail (opPwrite, fd))
    {
        errno = EIO;
        return -1;
    }

    return REAL (pwrite) (fd, data, n, at);
}

ssize_t pwrite64 (int fd, const void* data, size_t n, off_t at)
{
    if (shouldFail (opPwrite, fd))
    {
        errno = EIO;
        return -1;
    }

    return REAL (pwrite64) (fd, data, n, at);
}

int fsync (int fd)
{
    if (shouldFail (opFsync, fd))
    {
        errno = EIO;
        return -1;
    }

    return REAL (fsync) (fd);
}

int close (int fd)
{
    const int fail = shouldFail (opClose, fd);
    const int result = REAL (close) (fd);

    if (fail)
    {
        errno = EIO;
        return -1;
    }

    return result;
}

static int openatWith (int (*real) (int, const char*, int, ...), int folder, const char* path, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg (args, int) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && fault != NULL && strcmp (fault, "notmpfile") == 0)
    {
        errno = EOPNOTSUPP;
        return -1;
    }

    if ((flags & O_DIRECTORY) && __atomic_exchange_n (&justMadeFolder, 0, __ATOMIC_SEQ_CST))
    {
        errno = EIO;
        return -1;
    }

    return real (folder, path, flags, mode);
}

int openat (int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const int result = openatWith (REAL (openat), folder, path, flags, args);
    va_end (args);
    return result;
}

int openat64 (int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const int result = openatWith (REAL (openat64), folder, path, flags, args);
    va_end (args);
    return result;
}

int mkdirat (int folder, const char* path, mode_t mode)
{
    const int result = REAL (mkdirat) (folder, path, mode);

    if (result == 0 && fault != NULL && strcmp (fault, "mkdiropen") == 0)
        __atomic_store_n (&justMadeFolder, 1, __ATOMIC_SEQ_CST);

    return result;
}

int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    const int n = __atomic_add_fetch (&linkCount, 1, __ATOMIC_SEQ_CST);

    if (pauseAtLink > 0 && n == pauseAtLink)
    {
        if (pauseMark != NULL)
        {
            const int mark = open (pauseMark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (mark >= 0)
                REAL (close) (mark);
        }

        /* Signals come to the program's watcher thread; this one sleeps on. */
        struct timespec left = { pauseSeconds, 0 };
        while (nanosleep (&left, &left) != 0 && errno == EINTR)
        {
        }
    }

    return REAL (linkat) (fromFolder, from, toFolder, to, flags);
}
