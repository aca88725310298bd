#include "tools/hostkit/LeftOvers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Registry {
  std::mutex lock;
  std::map<uint64_t, std::function<void()>> undos;  // token order is registration order
  uint64_t next = 1;
};

// Never destroyed: the signal thread may still use it while the process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

int g_pipe[2] = {-1, -1};

void onSignal(int sig) {
  const int saved = errno;
  const unsigned char s = static_cast<unsigned char>(sig);
  if (g_pipe[1] >= 0) (void)::write(g_pipe[1], &s, 1);
  errno = saved;
}

size_t undoAllLocked(Registry& r) {
  size_t n = 0;
  for (auto it = r.undos.rbegin(); it != r.undos.rend(); ++it, ++n) it->second();
  r.undos.clear();
  return n;
}

// The undos run here, not in the handler: they remove files and folders,
// which a handler may not do safely. The lock stays held to the exit, so
// nothing registered after the sweep can be made and left.
void watch() {
  unsigned char sig = 0;
  for (;;) {
    const ssize_t n = ::read(g_pipe[0], &sig, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  Registry& r = registry();
  r.lock.lock();
  undoAllLocked(r);
  ::_exit(128 + sig);
}

}  // namespace

void LeftOvers_Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    std::thread(watch).detach();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
  });
}

uint64_t LeftOvers_Add(std::function<void()> undo) {
  Registry& r = registry();
  std::lock_guard g(r.lock);
  const uint64_t token = r.next++;
  r.undos.emplace(token, std::move(undo));
  return token;
}

uint64_t LeftOvers_AddFile(const std::string& path) {
  return LeftOvers_Add([path] { ::unlink(path.c_str()); });
}

uint64_t LeftOvers_AddFolder(const std::string& path) {
  return LeftOvers_Add([path] {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  });
}

void LeftOvers_Keep(uint64_t token) {
  if (token == 0) return;
  Registry& r = registry();
  std::lock_guard g(r.lock);
  r.undos.erase(token);
}

void LeftOvers_Undo(uint64_t token) {
  if (token == 0) return;
  Registry& r = registry();
  std::lock_guard g(r.lock);
  auto it = r.undos.find(token);
  if (it == r.undos.end()) return;
  it->second();
  r.undos.erase(it);
}

size_t LeftOvers_UndoAll() {
  Registry& r = registry();
  std::lock_guard g(r.lock);
  return undoAllLocked(r);
}
