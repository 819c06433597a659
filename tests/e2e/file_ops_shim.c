/* Test tool, loaded into the program with LD_PRELOAD: sees every call that changes a
 * file or folder under $KOVA_SHIM_ROOT.
 *
 * - With $KOVA_SHIM_LOG set, it appends each such change to that file as a record, so
 *   that a test can rebuild afterwards what the disk would hold after a power cut at
 *   any point of the run (power_cut.py reads the records).
 * - With $KOVA_SHIM_NO_LOCKS set, flock fails with ENOLCK, as on a file system that
 *   has no locks.
 * - With $KOVA_SHIM_KILL_BEFORE_RENAME set, the process kills itself (SIGKILL) just
 *   before it renames a file whose name contains that text: a crash at the one moment
 *   a temporary file is complete and not yet in place.
 *
 * Records, little-endian, each starting with one letter:
 *   C ino:u64 is_folder:u8 len:u16 path   a name now stands for a new file or folder
 *   O ino:u64 is_folder:u8 len:u16 path   an existing name was opened (binds the inode)
 *   W ino:u64 offset:u64 len:u32 bytes    bytes written at an offset
 *   T ino:u64 size:u64                    the file cut or grown to a size
 *   S ino:u64                             fsync or fdatasync of a file or folder
 *   R len:u16 from len:u16 to             a rename
 *   U len:u16 path                        a name removed (unlink, rmdir)
 * Files written through memory maps (SQLite's -shm index) are not seen, which is as
 * after a power cut: that index is rebuilt from the log.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kMaxFds = 65536, kUnknown = 0, kOutside = 1, kInside = 2 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static const char* root;
static size_t root_length;
static int log_fd = -1;
static const char* kill_pattern;
static unsigned char fd_state[kMaxFds];
static uint64_t fd_inode[kMaxFds];

#define REAL(name) static __typeof__(name)* real_##name;
REAL(open)
REAL(open64)
REAL(openat)
REAL(openat64)
REAL(close)
REAL(write)
REAL(pwrite)
REAL(pwrite64)
REAL(ftruncate)
REAL(ftruncate64)
REAL(fsync)
REAL(fdatasync)
REAL(rename)
REAL(renameat)
REAL(renameat2)
REAL(unlink)
REAL(unlinkat)
REAL(mkdir)
REAL(rmdir)
REAL(flock)
static int no_locks;

__attribute__((constructor)) static void shim_start(void) {
#define FIND(name) real_##name = (__typeof__(real_##name))dlsym(RTLD_NEXT, #name);
    FIND(open) FIND(open64) FIND(openat) FIND(openat64) FIND(close) FIND(write) FIND(pwrite) FIND(pwrite64)
    FIND(ftruncate) FIND(ftruncate64) FIND(fsync) FIND(fdatasync) FIND(rename) FIND(renameat) FIND(renameat2)
    FIND(unlink) FIND(unlinkat) FIND(mkdir) FIND(rmdir) FIND(flock)
    no_locks = getenv("KOVA_SHIM_NO_LOCKS") != NULL;
    root = getenv("KOVA_SHIM_ROOT");
    root_length = root ? strlen(root) : 0;
    kill_pattern = getenv("KOVA_SHIM_KILL_BEFORE_RENAME");
    const char* log_path = getenv("KOVA_SHIM_LOG");
    if (log_path) log_fd = real_open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

/* An absolute form of `path` (relative to the working folder), in `out`. */
static const char* absolute(const char* path, char* out) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX / 2];
    if (!getcwd(cwd, sizeof cwd)) return path;
    snprintf(out, PATH_MAX, "%s/%s", cwd, path);
    return out;
}

static int inside(const char* path) {
    return root && strncmp(path, root, root_length) == 0 && (path[root_length] == '/' || path[root_length] == 0);
}

static void put(const void* bytes, size_t size, char* buffer, size_t* used) {
    memcpy(buffer + *used, bytes, size);
    *used += size;
}

/* Writes one record made of `parts` (pairs of pointer and size, ended by NULL). */
static void record(const void* first, size_t first_size, ...) {
    if (log_fd < 0) return;
    static char buffer[1 << 20];
    size_t used = 0;
    va_list parts;
    va_start(parts, first_size);
    for (const void* part = first; part; part = va_arg(parts, const void*)) {
        size_t size = part == first ? first_size : va_arg(parts, size_t);
        if (used + size > sizeof buffer) break;
        put(part, size, buffer, &used);
    }
    va_end(parts);
    for (size_t done = 0; done < used;) {
        ssize_t n = real_write(log_fd, buffer + done, used - done);
        if (n <= 0) return;
        done += (size_t)n;
    }
}

static void record_name(char kind, uint64_t inode, int folder, const char* path) {
    uint8_t is_folder = (uint8_t)folder;
    uint16_t length = (uint16_t)strlen(path);
    record(&kind, 1, &inode, (size_t)8, &is_folder, (size_t)1, &length, (size_t)2, path, (size_t)length, NULL);
}

static void record_path(char kind, const char* path) {
    uint16_t length = (uint16_t)strlen(path);
    record(&kind, 1, &length, (size_t)2, path, (size_t)length, NULL);
}

/* Whether `fd` is a file under the root; an fd opened where this shim did not see it
 * (inside the C library, as mkostemps does) is looked up once, and a file found under
 * the root then counts as created at that moment, which it was, empty. */
static int tracked(int fd) {
    if (fd < 0 || fd >= kMaxFds) return 0;
    if (fd_state[fd] == kUnknown) {
        char link[64], path[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, path, sizeof path - 1);
        struct stat info;
        fd_state[fd] = kOutside;
        if (n > 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            path[n] = 0;
            if (inside(path)) {
                fd_state[fd] = kInside;
                fd_inode[fd] = info.st_ino;
                record_name('C', info.st_ino, 0, path);
            }
        }
    }
    return fd_state[fd] == kInside;
}

static void opened(int fd, const char* path, int flags, int existed) {
    if (fd < 0 || fd >= kMaxFds) return;
    char full[PATH_MAX];
    path = absolute(path, full);
    fd_state[fd] = kOutside;
    if (!inside(path)) return;
    struct stat info;
    if (fstat(fd, &info) != 0) return;
    fd_state[fd] = kInside;
    fd_inode[fd] = info.st_ino;
    record_name(existed ? 'O' : 'C', info.st_ino, S_ISDIR(info.st_mode), path);
    if (existed && (flags & O_TRUNC) && S_ISREG(info.st_mode)) {
        char kind = 'T';
        uint64_t size = 0;
        record(&kind, 1, &fd_inode[fd], (size_t)8, &size, (size_t)8, NULL);
    }
}

static int exists(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0;
}

static int open_tracked(int (*call)(const char*, int, ...), const char* path, int flags, mode_t mode) {
    pthread_mutex_lock(&lock);
    int existed = exists(path);
    int fd = call(path, flags, mode);
    int err = errno;
    if (fd >= 0) opened(fd, path, flags, existed);
    pthread_mutex_unlock(&lock);
    errno = err;
    return fd;
}

static mode_t mode_argument(int flags, va_list args) {
    return ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_tracked(real_open, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_tracked(real_open64, path, flags, mode);
}

static int openat_tracked(int (*call)(int, const char*, int, ...), int dir, const char* path, int flags, mode_t mode) {
    if (dir != AT_FDCWD && path[0] != '/') return call(dir, path, flags, mode);
    pthread_mutex_lock(&lock);
    int existed = exists(path);
    int fd = call(dir, path, flags, mode);
    int err = errno;
    if (fd >= 0) opened(fd, path, flags, existed);
    pthread_mutex_unlock(&lock);
    errno = err;
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return openat_tracked(real_openat, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return openat_tracked(real_openat64, dir, path, flags, mode);
}

int close(int fd) {
    pthread_mutex_lock(&lock);
    if (fd >= 0 && fd < kMaxFds) fd_state[fd] = kUnknown;
    pthread_mutex_unlock(&lock);
    return real_close(fd);
}

static void record_write(int fd, const void* data, ssize_t written, uint64_t offset) {
    if (written <= 0) return;
    char kind = 'W';
    uint32_t length = (uint32_t)written;
    record(&kind, 1, &fd_inode[fd], (size_t)8, &offset, (size_t)8, &length, (size_t)4, data, (size_t)written, NULL);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (fd == log_fd) return real_write(fd, data, size);
    pthread_mutex_lock(&lock);
    ssize_t n = real_write(fd, data, size);
    int err = errno;
    if (n > 0 && tracked(fd)) record_write(fd, data, n, (uint64_t)(lseek(fd, 0, SEEK_CUR) - n));
    pthread_mutex_unlock(&lock);
    errno = err;
    return n;
}

static ssize_t pwrite_tracked(ssize_t (*call)(int, const void*, size_t, off_t), int fd, const void* data, size_t size,
                              off_t offset) {
    pthread_mutex_lock(&lock);
    ssize_t n = call(fd, data, size, offset);
    int err = errno;
    if (n > 0 && tracked(fd)) record_write(fd, data, n, (uint64_t)offset);
    pthread_mutex_unlock(&lock);
    errno = err;
    return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return pwrite_tracked(real_pwrite, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    return pwrite_tracked(real_pwrite64, fd, data, size, offset);
}

static int truncate_tracked(int (*call)(int, off_t), int fd, off_t size) {
    pthread_mutex_lock(&lock);
    int rc = call(fd, size);
    int err = errno;
    if (rc == 0 && tracked(fd)) {
        char kind = 'T';
        uint64_t length = (uint64_t)size;
        record(&kind, 1, &fd_inode[fd], (size_t)8, &length, (size_t)8, NULL);
    }
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int ftruncate(int fd, off_t size) { return truncate_tracked(real_ftruncate, fd, size); }
int ftruncate64(int fd, off_t size) { return truncate_tracked(real_ftruncate64, fd, size); }

static int sync_tracked(int (*call)(int), int fd) {
    pthread_mutex_lock(&lock);
    int rc = call(fd);
    int err = errno;
    if (rc == 0 && tracked(fd)) {
        char kind = 'S';
        record(&kind, 1, &fd_inode[fd], (size_t)8, NULL);
    }
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int fsync(int fd) { return sync_tracked(real_fsync, fd); }
int fdatasync(int fd) { return sync_tracked(real_fdatasync, fd); }

/* Kills the process before a rename of a file whose name holds the pattern. */
static void maybe_die(const char* from) {
    if (!kill_pattern) return;
    const char* name = strrchr(from, '/');
    if (strstr(name ? name + 1 : from, kill_pattern)) raise(SIGKILL);
}

static void record_rename(const char* from, const char* to) {
    char full_from[PATH_MAX], full_to[PATH_MAX];
    from = absolute(from, full_from);
    to = absolute(to, full_to);
    if (!inside(from) && !inside(to)) return;
    char kind = 'R';
    uint16_t from_length = (uint16_t)strlen(from), to_length = (uint16_t)strlen(to);
    record(&kind, 1, &from_length, (size_t)2, from, (size_t)from_length, &to_length, (size_t)2, to, (size_t)to_length,
           NULL);
}

int rename(const char* from, const char* to) {
    maybe_die(from);
    pthread_mutex_lock(&lock);
    int rc = real_rename(from, to);
    int err = errno;
    if (rc == 0) record_rename(from, to);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    maybe_die(from);
    pthread_mutex_lock(&lock);
    int rc = real_renameat(from_dir, from, to_dir, to);
    int err = errno;
    if (rc == 0 && from_dir == AT_FDCWD && to_dir == AT_FDCWD) record_rename(from, to);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    maybe_die(from);
    pthread_mutex_lock(&lock);
    int rc = real_renameat2(from_dir, from, to_dir, to, flags);
    int err = errno;
    if (rc == 0 && from_dir == AT_FDCWD && to_dir == AT_FDCWD) record_rename(from, to);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

static void record_removal(const char* path) {
    char full[PATH_MAX];
    path = absolute(path, full);
    if (inside(path)) record_path('U', path);
}

int unlink(const char* path) {
    pthread_mutex_lock(&lock);
    int rc = real_unlink(path);
    int err = errno;
    if (rc == 0) record_removal(path);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int unlinkat(int dir, const char* path, int flags) {
    pthread_mutex_lock(&lock);
    int rc = real_unlinkat(dir, path, flags);
    int err = errno;
    if (rc == 0 && (dir == AT_FDCWD || path[0] == '/')) record_removal(path);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int rmdir(const char* path) {
    pthread_mutex_lock(&lock);
    int rc = real_rmdir(path);
    int err = errno;
    if (rc == 0) record_removal(path);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int mkdir(const char* path, mode_t mode) {
    pthread_mutex_lock(&lock);
    int rc = real_mkdir(path, mode);
    int err = errno;
    char full[PATH_MAX];
    const char* whole = absolute(path, full);
    struct stat info;
    if (rc == 0 && inside(whole) && stat(path, &info) == 0) record_name('C', info.st_ino, 1, whole);
    pthread_mutex_unlock(&lock);
    errno = err;
    return rc;
}

int flock(int fd, int operation) {
    if (no_locks) {
        errno = ENOLCK;
        return -1;
    }
    return real_flock(fd, operation);
}
