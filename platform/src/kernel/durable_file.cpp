/*
 * Carries out file replacement in four stages, create, write, sync and rename, each of which a
 * test can make fail. The target is touched only by the rename, so an earlier failure just removes
 * the temporary file and reports a system error code. Pending failures are kept per channel under
 * one mutex and are consumed at the start of Replace.
 */
#include "kernel/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <mutex>

#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"

namespace tavo::durable {
namespace {

struct Injection {
  int countdown = 0;  // 0: off
  int step = 0;
};

std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

Injection g_injections[static_cast<int>(Channel::Count)];
// Together with the process id this separates the temporary names of threads and processes.
std::atomic<unsigned> g_tempCount{0};

// The step at which this Replace must fail, 0 for none.
int takeInjection(Channel channel) {
  std::lock_guard g(lock());
  Injection& in = g_injections[static_cast<int>(channel)];
  if (in.countdown <= 0) return 0;
  // With n = 3 two calls pass and the third fails; the countdown is then 0, so the failure happens
  // once.
  if (--in.countdown > 0) return 0;
  return in.step;
}

// Creates missing parents first, by recursion. A path that exists but is no folder fails.
bool makeDirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
  // EEXIST is accepted because another thread or process may create the folder after the stat
  // above.
  return ::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

DWORD fromErrno(int e) {
  switch (e) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_WRITE_FAULT;
}

// write may accept only part: if 4096 of 10000 bytes go through, the next round offers the
// remaining 5904.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool Replace(const std::string& path, std::string_view data, Channel channel, bool makeFolder, DWORD* error) {
  // Counted before anything else, so a call that fails for a real reason uses up a count too.
  int fail = takeInjection(channel);
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (fail == TAVO_SIM_STEP_CREATE || (makeFolder && !makeDirs(dir))) {
    *error = fail ? ERROR_WRITE_FAULT : ERROR_PATH_NOT_FOUND;
    return false;
  }
  // A name of this write's own: processes and threads writing the same
  // file at once must never write into one temporary file.
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(g_tempCount.fetch_add(1));
    // O_EXCL refuses a name left by an earlier crash, and the loop moves on to the next number.
    // The target ends up as this new file, so it does not keep the old file's mode.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = fromErrno(errno);
    return false;
  }
  // The error arrives as a value, so errno has been read before unlink can change it.
  auto dropped = [&](DWORD e) {
    *error = e;
    ::unlink(temp.c_str());
    return false;
  };
  // An injected write failure stops half way, as a crash would.
  size_t n = fail == TAVO_SIM_STEP_WRITE ? data.size() / 2 : data.size();
  if (!writeAll(fd, data.data(), n) || fail == TAVO_SIM_STEP_WRITE) {
    // Taken before close, which may overwrite errno.
    const DWORD e = fail ? ERROR_WRITE_FAULT : fromErrno(errno);
    ::close(fd);
    return dropped(e);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (::fsync(fd) != 0 || fail == TAVO_SIM_STEP_SYNC) {
    const DWORD e = fail ? ERROR_WRITE_FAULT : fromErrno(errno);
    ::close(fd);
    return dropped(e);
  }
  if (::close(fd) != 0) return dropped(fromErrno(errno));
  if (fail == TAVO_SIM_STEP_RENAME || ::rename(temp.c_str(), path.c_str()) != 0)
    return dropped(fail ? ERROR_WRITE_FAULT : fromErrno(errno));
  // Flushing the folder makes the rename itself durable. Its failure is not reported, since the
  // target has already been replaced.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// *data stays untouched when the file cannot be opened, but may hold a partial result after a read
// error.
bool ReadAll(const std::string& path, std::string* data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data->clear();
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    data->append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return true;
}

void InjectFailure(Channel channel, int n, int step) {
  std::lock_guard g(lock());
  // Overwrites an injection still pending on the channel.
  g_injections[static_cast<int>(channel)] = {n > 0 ? n : 0, step};
}

}  // namespace tavo::durable

extern "C" {
void tavo_sim_FailRegistryWrite(int n, int step) {
  tavo::durable::InjectFailure(tavo::durable::Channel::Registry, n, step);
}
void tavo_sim_FailProfileWrite(int n, int step) {
  tavo::durable::InjectFailure(tavo::durable::Channel::Profile, n, step);
}
}
