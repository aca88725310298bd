// File calls over host descriptors; every handle lives in the kernel table.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "kernel/files_internal.h"
#include "kernel/kernel_object.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winstring.h"

using tavo::kobj::Kind;

namespace {

// Calls hold this object through a shared_ptr, so the descriptor closes when the last reference
// goes. A read in progress on one thread keeps its fd even if the handle is removed on another.
struct FileObject : tavo::kobj::Object {
  // -1 means no descriptor is held, and the destructor then skips close.
  int fd = -1;
  std::string path;  // host path, for delete-on-close
  bool deleteOnClose = false;
  FileObject() : Object(Kind::File) {}
  ~FileObject() {
    if (fd >= 0) close(fd);
    if (deleteOnClose) unlink(path.c_str());
  }
};

// A search is a snapshot: FindFirstFileW gathers and sorts the names once, and FindNextFileW only
// walks them. Files added later do not show up, and files removed later are skipped when fillFind
// cannot stat them.
struct FindObject : tavo::kobj::Object {
  std::string dir;                 // host folder searched
  std::vector<std::string> names;  // matching entries, in listing order
  // Index of the first entry not yet handed out; equal to names.size() when the search is used up.
  size_t next = 0;
  FindObject() : Object(Kind::Find) {}
};

// Returns false so that BOOL calls can return it directly. Calls with another failure value use
// the comma form, as in "return fail(e), INVALID_HANDLE_VALUE".
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Yields null with the last error already set, both for an unknown handle and for one of another
// kind, so callers just return their failure value.
std::shared_ptr<FileObject> fileOf(HANDLE h) {
  auto f = tavo::kobj::LookupAs<FileObject>(h, Kind::File);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Purely textual: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives "." for the current
// folder.
std::string parentOf(const std::string& p) {
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Uses stat, so a link to a folder counts as a folder; any stat failure counts as "not a folder".
bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing entry is "file not found" when its folder exists, else "path".
DWORD missingError(const std::string& host) {
  return isDir(parentOf(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// ENOENT alone needs the path, because the answer depends on whether the parent folder exists.
// With /x present, a missing /x/f gives ERROR_FILE_NOT_FOUND; with /x absent it gives
// ERROR_PATH_NOT_FOUND.
DWORD errorFor(int err, const std::string& host) {
  if (err == ENOENT) return missingError(host);
  return tavo::files::ErrorFromErrno(err);
}

std::string hostOf(LPCWSTR name) { return tavo::MapPath(name); }

// Sets the last error itself on a null or empty name. Must run before hostOf, which hands the
// pointer straight on.
bool validName(LPCWSTR name) {
  if (!name || !*name) return fail(ERROR_PATH_NOT_FOUND);
  return true;
}

// FILETIME units of a host time.
FILETIME fileTimeOf(const timespec& ts) {
  // FILETIME counts 100 ns steps from 1601, so the seconds are shifted from the 1970 epoch before
  // scaling, and nanoseconds are divided by 100. Host time 0 becomes 116444736000000000.
  ULONGLONG t = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  // The low half comes first in FILETIME; the cast to DWORD drops the upper 32 bits.
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

DWORD attributesOf(const struct stat& st, const std::string& name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(st.st_mode)) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  // Looks only at the owner's write bit, not at whether this process could really write the file.
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is used only when no other bit was set here.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Copies a path result under the GetTempPathW size rules.
DWORD putPath(const std::u16string& s, DWORD size, LPWSTR buffer) {
  // Two different results: too small a buffer returns the needed size with the terminator, success
  // returns the length without it. For the 19 units of "C:\Windows\System32", size 19 copies
  // nothing and returns 20, while size 20 copies and returns 19.
  if (!buffer || size <= s.size()) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(s.size());
}

// Windows-style wildcard match in any case: '*' any run, '?' one unit.
bool wildMatch(std::u16string_view pat, std::u16string_view name) {
  // Greedy matching with one point of return: star is the last '*' seen and mark is where its run
  // currently ends. For "a*b" against "aXbb", the first 'b' matches but leaves a unit over, so the
  // run grows to "Xb" and the second 'b' completes the match.
  size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == u'?' || tavo::FoldUpper(pat[p]) == tavo::FoldUpper(name[n]))) {
      ++p, ++n;
    } else if (p < pat.size() && pat[p] == u'*') {
      // The run starts out empty; matching goes on behind the '*' at the same unit of the name.
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      // On a mismatch the last '*' swallows one more unit and the rest of the pattern is tried
      // again. Earlier stars need no retry, since the latest one can absorb whatever they could
      // have.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  // The name is used up here, so the match holds only if nothing but trailing stars was left in
  // the pattern.
  return p == pat.size();
}

// Returns false without setting an error when the entry cannot be examined, for example when it
// has vanished or is a link with no target. Both find calls take that as "try the next name".
bool fillFind(const std::string& dir, const std::string& name, LPWIN32_FIND_DATAW data) {
  std::memset(data, 0, sizeof *data);
  struct stat st;
  if (stat((dir + "/" + name).c_str(), &st) != 0) return false;
  data->dwFileAttributes = attributesOf(st, name);
  // The host's status-change time stands in for the creation time, so it moves when the file's
  // metadata changes.
  data->ftCreationTime = fileTimeOf(st.st_ctim);
  data->ftLastAccessTime = fileTimeOf(st.st_atim);
  data->ftLastWriteTime = fileTimeOf(st.st_mtim);
  // Folders report size 0 rather than the host's own figure for the directory.
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  lstrcpynW(data->cFileName, tavo::ToUtf16(name).c_str(), MAX_PATH);
  return true;
}

// Copies src to a new file beside dst, then renames it into place.
bool copyInto(const std::string& src, const std::string& dst, bool replace) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errorFor(errno, src));
  struct stat st;
  fstat(in, &st);
  if (S_ISDIR(st.st_mode)) {
    close(in);
    return fail(ERROR_ACCESS_DENIED);
  }
  // The temporary file sits in the target's folder so that the final rename stays on one file
  // system. Until that rename, dst keeps its old content, and a failed copy does not leave it half
  // written.
  std::string tmp = dst + ".tavo-copy-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, terminated buffer; tmp
  // takes the result back for the rename and unlink below.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  int out = mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    // errno is saved first because close may overwrite it.
    int e = errno;
    close(in);
    return fail(errorFor(e, dst));
  }
  tmp = name.data();
  // mkostemp creates the file for its owner alone, so the source's permission bits are applied
  // explicitly.
  fchmod(out, st.st_mode & 0777);
  char buf[65536];
  bool ok = true;
  int err = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false, err = errno;
      break;
    }
    // write may take fewer bytes than asked, so the rest of the block is sent from where it
    // stopped. The break on error leaves only this inner loop; the check of ok below ends the
    // outer one.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false, err = errno;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  close(in);
  // The data is flushed before the rename, so that after a crash the new name does not stand for
  // content that never reached the disk.
  if (ok && fsync(out) != 0) ok = false, err = errno;
  // close can report a late write error. It runs in either case, but an earlier error is kept as
  // the one to report.
  if (close(out) != 0 && ok) ok = false, err = errno;
  if (ok) {
    // RENAME_NOREPLACE makes the existence check and the rename one step, so a target created
    // during the copy is refused instead of overwritten.
    int r = replace ? rename(tmp.c_str(), dst.c_str())
                    : renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (r != 0) {
      err = errno;
      ok = false;
      // Handled here because the general table would turn EEXIST into ERROR_ALREADY_EXISTS.
      if (err == EEXIST) {
        unlink(tmp.c_str());
        return fail(ERROR_FILE_EXISTS);
      }
    }
  }
  if (!ok) {
    unlink(tmp.c_str());
    return fail(errorFor(err, dst));
  }
  return true;
}

}  // namespace

// Works from the error number alone, so ENOENT is taken as a missing file; errorFor is the choice
// when the path is known. Callers that need a different code for one errno test for it before
// coming here.
DWORD tavo::files::ErrorFromErrno(int err) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_BUSY;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
  }
}

extern "C" {

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  if (!validName(name)) return INVALID_HANDLE_VALUE;
  // The reads and writes here are synchronous, so overlapped handles are refused at open.
  if (flags & FILE_FLAG_OVERLAPPED) return fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  bool read = access & (GENERIC_READ | GENERIC_ALL);
  bool write = access & (GENERIC_WRITE | GENERIC_ALL);
  // With neither read nor write asked for, the file is opened read-only, since the host needs some
  // access mode.
  int oflags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Truncation changes the file, so it is refused without write access before the host file is
      // touched.
      if (!write) return fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
      oflags |= O_TRUNC;
      break;
    default: return fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  }
  std::string host = hostOf(name);
  struct stat st;
  // Taken before open, which may create the file; afterwards it would be too late to tell a new
  // file from an old one for the last error below.
  bool existed = stat(host.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS), INVALID_HANDLE_VALUE;
    // A folder opens only with backup semantics and without write access.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || write)
      return fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    // Replaces the flags built so far, because creation and truncation make no sense on a folder.
    oflags = O_CLOEXEC | O_RDONLY | O_DIRECTORY;
  }
  if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) oflags |= O_NOFOLLOW;
  // Files and folders the system creates are private to their owner, as under
  // the spooler's protected folders.
  int fd = open(host.c_str(), oflags, 0600);
  if (fd < 0) {
    int e = errno;
    // With O_EXCL an existing name fails with EEXIST, which CREATE_NEW reports as
    // ERROR_FILE_EXISTS rather than the table's ERROR_ALREADY_EXISTS.
    if (e == EEXIST) return fail(ERROR_FILE_EXISTS), INVALID_HANDLE_VALUE;
    return fail(errorFor(e, host)), INVALID_HANDLE_VALUE;
  }
  auto obj = std::make_shared<FileObject>();
  obj->fd = fd;
  obj->path = host;
  obj->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE h = tavo::kobj::Insert(obj);
  // Success sets the last error too: callers of CREATE_ALWAYS and OPEN_ALWAYS learn from
  // ERROR_ALREADY_EXISTS that the file was there before.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : NO_ERROR);
  return h;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  if (!name) return fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
  return CreateFileW(tavo::ToUtf16(name).c_str(), access, share, sa, disposition, flags, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  // Cleared before any check, so a failed call does not leave an old count behind.
  if (done) *done = 0;
  if (overlapped || (!buffer && size)) return fail(ERROR_INVALID_PARAMETER);
  auto f = fileOf(file);
  if (!f) return FALSE;
  DWORD total = 0;
  // Keeps reading until the request is filled or the file ends. Asking for 100 bytes with 30 left
  // returns TRUE with a count of 30, and the next call returns TRUE with 0.
  while (total < size) {
    ssize_t n = read(f->fd, static_cast<char*>(buffer) + total, size - total);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      // The handle was already found in the table, so EBADF here means the descriptor was not
      // opened for reading.
      return fail(errno == EBADF ? ERROR_ACCESS_DENIED : tavo::files::ErrorFromErrno(errno));
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  return TRUE;
}

namespace {
std::atomic<DWORD> g_failWrites{0};
std::atomic<DWORD> g_failWriteMax{0};
}  // namespace

void tavo_sim_FailFileWrite(DWORD count, DWORD maxBytes) {
  // The limit is stored before the count, so a write that sees the new count also sees its limit.
  g_failWriteMax = maxBytes;
  g_failWrites = count;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  if (overlapped || (!data && size)) return fail(ERROR_INVALID_PARAMETER);
  auto f = fileOf(file);
  if (!f) return FALSE;
  DWORD want = size;
  bool full = false;
  // Takes one unit of the failure count, if there is any. A failed exchange reloads left, so
  // parallel writes cannot use the same unit twice or push the count below zero.
  for (DWORD left = g_failWrites; left > 0;)
    if (g_failWrites.compare_exchange_weak(left, left - 1)) {
      const DWORD most = g_failWriteMax;
      // After a setting of count 2 and limit 100, a 300-byte write stores 100 bytes, reports 100
      // done and fails with ERROR_DISK_FULL. A 50-byte write fits the limit and succeeds, yet
      // still uses up one of the two.
      if (most < size) want = most, full = true;
      break;
    }
  DWORD total = 0;
  while (total < want) {
    ssize_t n = write(f->fd, static_cast<const char*>(data) + total, want - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return fail(errno == EBADF ? ERROR_ACCESS_DENIED : tavo::files::ErrorFromErrno(errno));
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  if (full) return fail(ERROR_DISK_FULL);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return fail(ERROR_INVALID_PARAMETER);
  // The start point is resolved to an absolute offset first, so that a target before the start of
  // the file gets its own error, ERROR_NEGATIVE_SEEK.
  off_t base = whence == SEEK_SET ? 0 : lseek(f->fd, 0, whence);
  if (base < 0) return fail(tavo::files::ErrorFromErrno(errno));
  if (distance.QuadPart < 0 && base + distance.QuadPart < 0) return fail(ERROR_NEGATIVE_SEEK);
  off_t pos = lseek(f->fd, base + distance.QuadPart, SEEK_SET);
  if (pos < 0) return fail(tavo::files::ErrorFromErrno(errno));
  if (newPosition) newPosition->QuadPart = pos;
  // SetFilePointer can return a valid low half equal to its failure value; a cleared last error
  // lets its caller tell the two apart.
  SetLastError(NO_ERROR);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
  LARGE_INTEGER d;
  // With high given, the two halves form one 64-bit distance, and the low half goes through DWORD
  // so its sign does not spill upward: high 0 and distance -1 mean 4294967295 forward. Without
  // high, distance is signed and -1 means one byte back.
  d.QuadPart = high ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*high)) << 32) |
                                            static_cast<DWORD>(distance))
                    : static_cast<LONGLONG>(distance);
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(file, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  // The limit is 0xFFFFFFFE because 0xFFFFFFFF is the failure value itself.
  if (!high && pos.QuadPart > 0xFFFFFFFELL) {
    // The position does not fit the 32-bit answer; the system refuses the
    // move in that case, so leave the file where it was.
    LARGE_INTEGER back;
    back.QuadPart = -d.QuadPart;
    SetFilePointerEx(file, back, nullptr, FILE_CURRENT);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (high) *high = static_cast<LONG>(pos.QuadPart >> 32);
  return static_cast<DWORD>(pos.QuadPart);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  if (!size) return fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return fail(tavo::files::ErrorFromErrno(errno));
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(file, &s)) return INVALID_FILE_SIZE;
  if (high) *high = static_cast<DWORD>(s.QuadPart >> 32);
  // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so the cleared error marks it as a real
  // size.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(s.QuadPart);
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  // fsync gives EINVAL for descriptors that do not support syncing, such as pipes; that counts as
  // success.
  if (fsync(f->fd) != 0 && errno != EINVAL) return fail(tavo::files::ErrorFromErrno(errno));
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  // Cuts or extends the file to the current position. ftruncate reports a descriptor not open for
  // writing as EBADF or EINVAL, hence the access error.
  if (pos < 0 || ftruncate(f->fd, pos) != 0)
    return fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : tavo::files::ErrorFromErrno(errno));
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!validName(name)) return FALSE;
  std::string host = hostOf(name);
  if (isDir(host)) return fail(ERROR_ACCESS_DENIED);
  if (unlink(host.c_str()) != 0) return fail(errorFor(errno, host));
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  if (!name) return fail(ERROR_PATH_NOT_FOUND);
  return DeleteFileW(tavo::ToUtf16(name).c_str());
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (!validName(existing) || !validName(target)) return FALSE;
  std::string from = hostOf(existing), to = hostOf(target);
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone can still be moved.
  if (lstat(from.c_str(), &st) != 0) return fail(errorFor(errno, from));
  bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  // An existing folder is not replaced, whatever the flags. The path comparison lets a folder be
  // renamed onto itself.
  if (isDir(to) && from != to) return fail(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
  int r = replace ? rename(from.c_str(), to.c_str())
                  : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r != 0) {
    int e = errno;
    if (e == EEXIST) return fail(ERROR_ALREADY_EXISTS);
    if (e == EXDEV) {
      // Across file systems a move becomes copy and delete, which needs the caller's consent and
      // is done for files only.
      if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) return fail(ERROR_NOT_SAME_DEVICE);
      if (!copyInto(from, to, replace)) return FALSE;
      // The source goes only after the finished copy stands under its new name.
      unlink(from.c_str());
      return TRUE;
    }
    // ENOENT can concern either path. If the source is still there, the target's folder must be
    // missing, so the error is worked out from the target.
    return fail(errorFor(e, e == ENOENT && access(from.c_str(), F_OK) == 0 ? to : from));
  }
  if (flags & MOVEFILE_WRITE_THROUGH) {
    // The rename is recorded in the target's folder, so that folder is synced. A failure here is
    // ignored, since the move itself has already happened.
    int d = open(parentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      fsync(d);
      close(d);
    }
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, 0); }

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  if (!validName(existing) || !validName(target)) return FALSE;
  std::string from = hostOf(existing), to = hostOf(target);
  if (isDir(to)) return fail(ERROR_ACCESS_DENIED);
  return copyInto(from, to, !failIfExists);
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
  if (!validName(name)) return FALSE;
  std::string host = hostOf(name);
  if (mkdir(host.c_str(), 0700) != 0) {
    int e = errno;
    if (e == EEXIST) return fail(ERROR_ALREADY_EXISTS);
    // mkdir gives ENOENT when a parent is missing, so this is a path error and not a missing file.
    if (e == ENOENT) return fail(ERROR_PATH_NOT_FOUND);
    return fail(tavo::files::ErrorFromErrno(e));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!validName(name)) return FALSE;
  std::string host = hostOf(name);
  if (rmdir(host.c_str()) != 0) {
    int e = errno;
    if (e == ENOTDIR) return fail(ERROR_DIRECTORY);
    // Hosts may report a folder with content as EEXIST or ENOTEMPTY; the table covers the second.
    if (e == EEXIST) return fail(ERROR_DIR_NOT_EMPTY);
    return fail(errorFor(e, host));
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  if (!validName(name)) return INVALID_FILE_ATTRIBUTES;
  std::string host = hostOf(name);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail(errorFor(errno, host)), INVALID_FILE_ATTRIBUTES;
  // A link reports what it points to, plus the reparse mark.
  struct stat target;
  DWORD link = S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
  // When the target is missing, st keeps the link's own data and the call still succeeds.
  if (link && stat(host.c_str(), &target) == 0) st = target;
  return attributesOf(st, host) | link;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::u16string temp = u"C:\\Windows\\Temp\\";
  // The folder is created even when the caller only asks for the needed size, so the path can be
  // used right away.
  tavo::files::MakeDirs(tavo::MapPath(temp));
  return putPath(temp, size, buffer);
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
  if (!path || !buffer) return fail(ERROR_INVALID_PARAMETER), 0;
  std::u16string dir = path;
  if (dir.empty()) dir = u".";
  if (dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  std::u16string pre;
  // Takes up to three units and leaves out separators and colons, so the prefix cannot lead into
  // another folder.
  for (const WCHAR* q = prefix; q && *q && pre.size() < 3; ++q)
    if (*q != u'\\' && *q != u'/' && *q != u':') pre.push_back(*q);
  auto nameFor = [&](UINT n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return dir + pre + tavo::ToUtf16(hex) + u".TMP";
  };
  auto put = [&](const std::u16string& s) {
    if (s.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE), false;
    std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    return true;
  };
  // A number from the caller only builds a name: no file is created and none is looked for.
  // 0x12345 is cut to 0x2345 and gives "2345.TMP" after the prefix.
  if (unique != 0) {
    unique &= 0xFFFF;
    return put(nameFor(unique)) ? unique : 0;
  }
  if (!isDir(tavo::MapPath(dir))) return fail(ERROR_DIRECTORY), 0;
  // Shared by all threads and started at random, so that separate processes are unlikely to try
  // the same names in step.
  static std::atomic<UINT> counter{static_cast<UINT>(std::random_device{}())};
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    UINT n = counter.fetch_add(1) & 0xFFFF;
    // 0 is the failure result, so it cannot serve as a number.
    if (n == 0) continue;
    std::u16string name = nameFor(n);
    if (name.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE), 0;
    std::string host = tavo::MapPath(name);
    // O_EXCL makes the test and the creation one step; the empty file then holds the name for the
    // caller. EEXIST moves on to the next number, any other error ends the search.
    int fd = open(host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0664);
    if (fd >= 0) {
      close(fd);
      put(name);
      return n;
    }
    if (errno != EEXIST) return fail(errorFor(errno, host)), 0;
  }
  return fail(ERROR_FILE_EXISTS), 0;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!data) return fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  if (!validName(pattern)) return INVALID_HANDLE_VALUE;
  std::u16string p = pattern;
  size_t sep = p.find_last_of(u"\\/");
  // The separator stays on the folder part, so "C:\*" searches "C:\" and not "C:".
  std::u16string dirPart = sep == std::u16string::npos ? u"." : p.substr(0, sep + 1);
  std::u16string mask = sep == std::u16string::npos ? p : p.substr(sep + 1);
  if (mask.empty()) return fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  // By Windows custom "*.*" also finds names without a dot, which the plain matcher would leave
  // out.
  if (mask == u"*.*") mask = u"*";
  bool drivePath = dirPart.size() >= 2 && dirPart[1] == u':';
  std::string dir = tavo::MapPath(dirPart);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  bool atRoot = drivePath && (dirPart.size() <= 3);  // "C:\"
  DIR* d = opendir(dir.c_str());
  if (!d) return fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
  auto obj = std::make_shared<FindObject>();
  obj->dir = dir;
  bool wild = mask.find_first_of(u"*?") != std::u16string::npos;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // "." and ".." appear only for wildcard searches below the drive root.
    if ((n == "." || n == "..") && (atRoot || !wild)) continue;
    if (wildMatch(mask, tavo::ToUtf16(n))) obj->names.push_back(n);
  }
  closedir(d);
  // Listing order of the host is arbitrary; the system lists by name.
  std::sort(obj->names.begin(), obj->names.end(), [](const std::string& a, const std::string& b) {
    return tavo::CompareNoCase(tavo::ToUtf16(a), tavo::ToUtf16(b)) < 0;
  });
  while (obj->next < obj->names.size() && !fillFind(dir, obj->names[obj->next], data)) ++obj->next;
  // No handle exists yet at this point, so the search object simply goes away with obj.
  if (obj->next >= obj->names.size()) return fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  // The first entry is already in data; FindNextFileW must start with the one after it.
  ++obj->next;
  return tavo::kobj::Insert(obj);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  auto f = tavo::kobj::LookupAs<FindObject>(find, Kind::Find);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!data) return fail(ERROR_INVALID_PARAMETER);
  while (f->next < f->names.size()) {
    // The index moves on before the entry is examined, so a vanished file is passed over once and
    // not tried again.
    if (fillFind(f->dir, f->names[f->next++], data)) return TRUE;
  }
  return fail(ERROR_NO_MORE_FILES);
}

BOOL FindClose(HANDLE find) {
  // Checks the kind first, so a file handle passed by mistake is refused and stays open.
  if (!tavo::kobj::LookupAs<FindObject>(find, Kind::Find)) return fail(ERROR_INVALID_HANDLE);
  tavo::kobj::Remove(find);
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (!name || !*name) return fail(ERROR_INVALID_NAME), 0;
  std::u16string n = name;
  std::u16string full;
  bool drive = n.size() >= 2 && n[1] == u':';
  if (drive || (n.size() >= 2 && n[0] == u'\\' && n[1] == u'\\')) {
    full = n;
  } else if (!n.empty() && n[0] == u'/') {
    full = tavo::ToWindowsPath(tavo::ToUtf8(n));
  } else if (!n.empty() && n[0] == u'\\') {
    full = u"C:" + n;
  } else {
    full = tavo::ToWindowsPath(".") + u"\\" + n;
  }
  // Lexical clean-up with the drive (or "\\server\share") kept as the root.
  std::u16string root;
  std::u16string rest;
  if (full.size() >= 2 && full[1] == u':') {
    root = full.substr(0, 2) + u"\\";
    rest = full.substr(2);
  } else {
    root = u"\\\\";
    rest = full.substr(2);
  }
  std::vector<std::u16string> parts;
  size_t i = 0;
  // The bound is inclusive so that i can step past the end after the last part. "C:\a\.\b\..\c"
  // collects a, then b, drops b at "..", adds c, and comes out as "C:\a\c".
  while (i <= rest.size()) {
    size_t j = rest.find_first_of(u"\\/", i);
    if (j == std::u16string::npos) j = rest.size();
    std::u16string c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      // At the root there is nothing to drop, so "C:\..\x" becomes "C:\x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  std::u16string out = root;
  // The root already ends in a separator, so one is added only from the second part on.
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? u"\\" : u"") + parts[k];
  // A closing separator is kept, except when only the root is left, which already has one.
  bool trailing = !n.empty() && (n.back() == u'\\' || n.back() == u'/') && !parts.empty();
  if (trailing) out += u'\\';
  DWORD r = putPath(out, size, buffer);
  // The same condition under which putPath copied; filePart points into buffer and would be
  // meaningless otherwise. A path ending in a separator has no file part and gives null.
  if (filePart && buffer && size > out.size()) {
    size_t slash = out.find_last_of(u'\\');
    *filePart = trailing || slash + 1 >= out.size() ? nullptr : buffer + slash + 1;
  }
  return r;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  return putPath(tavo::ToWindowsPath("."), size, buffer);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return static_cast<UINT>(putPath(u"C:\\Windows\\System32", size, buffer));
}

BOOL SetCurrentDirectoryW(LPCWSTR name) {
  if (!validName(name)) return FALSE;
  std::string host = hostOf(name);
  // chdir acts on the whole process, so relative names used by other threads change their meaning
  // too.
  if (chdir(host.c_str()) != 0) return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errorFor(errno, host));
  return TRUE;
}
}
