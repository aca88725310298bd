// Dynamic loading of modules by their Windows names (rules in winload.h).
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winstring.h"

// The record behind an HMODULE. The main program's record has an empty stem and is not in
// modules().
struct HINSTANCE__ {
  void* dl = nullptr;          // dlopen handle; the program's for the main record
  std::string hostPath;        // real path of the file
  std::u16string stem;         // name without directory and extension
  // One for each successful load; FreeLibrary unloads the module when it reaches 0.
  int refs = 0;
};

namespace {

using DllMainFn = BOOL (*)(HMODULE, DWORD, LPVOID);

// The module's entry point: "DllMain", or "DllInitialize" for a module
// linked with that entry name (the printer interface library's).
DllMainFn entryOf(void* dl) {
  if (auto f = reinterpret_cast<DllMainFn>(dlsym(dl, "DllMain"))) return f;
  return reinterpret_cast<DllMainFn>(dlsym(dl, "DllInitialize"));
}

// Recursive because entry points run while it is held, and an entry point may itself load a module
// or look up an export on the same thread.
std::recursive_mutex& lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Loaded modules in load order, guarded by lock().
std::vector<HINSTANCE__*>& modules() {
  static auto* v = new std::vector<HINSTANCE__*>;
  return *v;
}

HINSTANCE__* mainModule() {
  static HINSTANCE__* m = [] {
    auto* r = new HINSTANCE__;
    r->dl = dlopen(nullptr, RTLD_NOW);
    char buf[4096];
    // readlink adds no NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    r->hostPath = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/");
    r->refs = 1;
    return r;
  }();
  return m;
}

// Compares addresses without following the pointer, so a handle that was already freed can be
// tested. The caller holds the lock.
bool known(HMODULE m) {
  if (m == mainModule()) return true;
  for (auto* r : modules())
    if (r == m) return true;
  return false;
}

// b is expected to be resolved already; a is resolved only when the plain comparison fails, which
// covers symbolic links.
bool sameFile(const char* a, const std::string& b) {
  if (b == a) return true;
  char real[PATH_MAX];
  return realpath(a, real) && b == real;
}

// Name without directory and without its last extension.
std::u16string stemOf(std::u16string_view name) {
  // Both separators count: "C:\drv\Foo.dll" gives "Foo", and "a.b.dll" gives "a.b".
  size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
  size_t dot = name.find_last_of(u'.');
  // A dot in first place does not start an extension, so ".abc" stays whole.
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::u16string(name);
}

// Tries the exact spelling first, then scans the folder ignoring case, because Windows names
// ignore case and the host's file system may not. Returns an empty string when nothing matches.
std::string findInModuleDir(const std::u16string& stem) {
  std::string dir = tavo::ModuleDirectory();
  std::string exact = dir + "/" + tavo::ToUtf8(stem) + ".so";
  struct stat st;
  if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    std::u16string want = stem + u".so";
    while (dirent* e = readdir(d)) {
      if (tavo::EqualsNoCase(tavo::ToUtf16(e->d_name), want)) {
        found = dir + "/" + e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

// The last name asked for that did not load, for a host to name it.
std::u16string& lastFailure() {
  static auto* s = new std::u16string;
  return *s;
}

HMODULE loadModule(std::u16string_view name);

// Remembers the name as the caller wrote it. A later success does not erase it; only
// tavo_sim_ClearModuleLoadFailure does.
HMODULE load(std::u16string_view name) {
  HMODULE m = loadModule(name);
  if (m == nullptr) {
    std::lock_guard g(lock());
    lastFailure().assign(name);
  }
  return m;
}

HMODULE loadModule(std::u16string_view name) {
  std::u16string stem = stemOf(name);
  if (stem.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path;
  // A host path to a shared library is taken as it is (tools and tests).
  if (!name.empty() && name[0] == u'/' && name.size() > 3 && name.substr(name.size() - 3) == u".so") {
    path = tavo::ToUtf8(name);
    if (access(path.c_str(), R_OK) != 0) path.clear();
  } else {
    path = findInModuleDir(stem);
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  char real[PATH_MAX];
  // Resolved so that different routes to one file share a record; hostPath is compared as plain
  // text below.
  if (realpath(path.c_str(), real)) path = real;

  std::lock_guard g(lock());
  for (auto* r : modules()) {
    if (r->hostPath == path) {
      // A repeated load only adds a reference; the entry point is not run again.
      ++r->refs;
      return r;
    }
  }
  // RTLD_NOW makes a missing symbol fail here instead of at its first use, and RTLD_LOCAL keeps
  // the module's exports from resolving symbols of others.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::fprintf(stderr, "tavoplat: cannot load %s: %s\n", path.c_str(), dlerror());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto* r = new HINSTANCE__;
  r->dl = dl;
  r->hostPath = path;
  r->stem = stemOf(tavo::ToUtf16(path));  // the file's own spelling
  r->refs = 1;
  // Listed before the entry point runs, so that the module can already use its own handle there.
  modules().push_back(r);
  if (auto entry = entryOf(dl)) {
    if (!entry(r, DLL_PROCESS_ATTACH, nullptr)) {
      // Removed by value, since the entry point may have loaded further modules and the record
      // need not be last any more.
      std::erase(modules(), r);
      dlclose(dl);
      delete r;
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return r;
}

}  // namespace

namespace tavo {

// Looks at TAVO_MODULE_DIR first, then around this library's own folder, and finally uses the
// current directory. The result can contain "..", which loadModule resolves later.
std::string ModuleDirectory() {
  const char* env = std::getenv("TAVO_MODULE_DIR");
  if (env && *env) {
    std::string d = env;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  Dl_info info{};
  // The address of this very function tells dladdr which library file it was loaded from.
  if (dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) && info.dli_fname) {
    std::string f = info.dli_fname;
    size_t slash = f.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string own = slash == 0 ? "/" : f.substr(0, slash);
      // The build and install layout keep the package's modules in a
      // "modules" folder beside this library's own folder.
      const std::string beside = own + "/../modules";
      struct stat st{};
      if (::stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return beside;
      return own;
    }
  }
  return ".";
}

}  // namespace tavo

extern "C" {

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return load(name);
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return load(tavo::ToUtf16(name));
}

HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string wide = tavo::ToUtf16(name);
  return LoadLibraryExW(wide.c_str(), reserved, flags);
}

// The flags are ignored, so this loads exactly as LoadLibraryW does.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags) {
  if (reserved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(name);
}

// A null module means the main program.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  std::lock_guard g(lock());
  HINSTANCE__* m = module ? module : mainModule();
  if (!known(m)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // An ordinal is the export named "tavo_ordinal_<n>".
  std::string byOrdinal;
  // Must be tested before name is used as text: a value up to 0xFFFF is a number, not an address.
  // Ordinal 3 becomes "tavo_ordinal_3", and 0 is refused.
  if (reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF) {
    if (!name) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    byOrdinal = "tavo_ordinal_" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    name = byOrdinal.c_str();
  }
  void* p = dlsym(m->dl, name);
  // dlsym also searches what the module links against; an export belongs
  // to the module itself only.
  Dl_info info{};
  // The main program's handle searches everything loaded globally, so the ownership check does not
  // apply to it.
  if (p && m != mainModule() &&
      (!dladdr(p, &info) || !info.dli_fname || !sameFile(info.dli_fname, m->hostPath)))
    p = nullptr;
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
  std::unique_lock g(lock());
  if (!module || module == mainModule() || !known(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--module->refs > 0) return TRUE;
  // The order matters: the entry point needs its code still mapped and its handle still known, and
  // dlclose needs the record that is deleted last.
  if (auto entry = entryOf(module->dl))
    entry(module, DLL_PROCESS_DETACH, nullptr);
  std::erase(modules(), module);
  dlclose(module->dl);
  delete module;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::u16string path;
  {
    std::lock_guard g(lock());
    HINSTANCE__* m = module ? module : mainModule();
    if (!known(m)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (m == mainModule()) {
      path = tavo::ToWindowsPath(m->hostPath);
    } else {
      std::string file = m->hostPath;
      size_t slash = file.find_last_of('/');
      // Modules are reported under their Windows name, so foo.so appears as foo.dll in the
      // converted folder. For a file directly under the root, the "/" is kept.
      path = tavo::ToWindowsPath(file.substr(0, slash == 0 ? 1 : slash)) + u"\\" + m->stem + u".dll";
    }
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equal lengths are too long as well, because of the NUL: 10 characters with size 10 store 9
  // plus NUL and return 10.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(path.size());
}

// Directory and extension are ignored in the comparison. No reference is added, so the handle must
// not be given to FreeLibrary on account of this call.
HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return mainModule();
  std::u16string stem = stemOf(name);
  std::lock_guard g(lock());
  for (auto* r : modules())
    if (tavo::EqualsNoCase(r->stem, stem)) return r;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// Returns the full UTF-8 length without the NUL even when the copy was cut, so a buffer of that
// length plus one holds it all. 0 means no failure is recorded, and the buffer is left alone.
DWORD tavo_sim_GetModuleLoadFailure(LPSTR name, DWORD size) {
  std::string failed;
  {
    std::lock_guard g(lock());
    failed = tavo::ToUtf8(lastFailure());
  }
  if (failed.empty()) return 0;
  if (name && size) {
    size_t n = std::min<size_t>(failed.size(), size - 1);
    std::memcpy(name, failed.data(), n);
    name[n] = 0;
  }
  return static_cast<DWORD>(failed.size());
}

void tavo_sim_ClearModuleLoadFailure() {
  std::lock_guard g(lock());
  lastFailure().clear();
}
}
