// Windows paths onto the host file system (rules in winfile.h).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/files_internal.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winstring.h"

namespace {

constexpr std::u16string_view kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
// The same directory as kDriverDir, split for comparison in MapPath. Change both together, or
// paths built from DriverDirectory stop leading to the module directory.
const std::u16string_view kDriverParts[] = {u"Windows", u"System32", u"spool", u"drivers", u"x64", u"3"};

// Guards g_root; readers take a copy under the lock.
std::mutex g_rootLock;
std::string g_root;  // empty until first use

// A variable that is set but empty counts as unset. The fallback contains the user id, so users on
// one host get separate trees.
std::string defaultRoot() {
  const char* env = std::getenv("TAVO_SYSTEM_ROOT");
  if (env && *env) return env;
  return "/tmp/tavo-" + std::to_string(getuid()) + "/system";
}

std::string trimSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Creates each prefix in turn: "/a/b" tries "/a", then "/a/b". EEXIST also comes back for a plain
// file, so the stat at the end decides whether the path really is a directory.
bool tavo::files::MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    cur = path.substr(0, j);
    if (!cur.empty() && mkdir(cur.c_str(), 0775) != 0 && errno != EEXIST) return false;
    i = j + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool isSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Splits on both separators, drops "." and empty parts, resolves ".." within
// the path (never above its start) and trims trailing dots and spaces.
std::vector<std::u16string> components(std::u16string_view p) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !isSep(p[j])) ++j;
    std::u16string c(p.substr(i, j - i));
    i = j + 1;
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      // At the start of the path ".." is dropped, so the parts never climb above the base they are
      // appended to.
      if (!out.empty()) out.pop_back();
      continue;
    }
    while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.pop_back();
    // A part made only of dots and spaces is empty by now and disappears.
    if (!c.empty()) out.push_back(std::move(c));
  }
  return out;
}

// Appends components to a host base, taking an existing entry of any case.
std::string resolve(std::string base, const std::vector<std::u16string>& parts, size_t from) {
  // Once one part is missing, nothing below it can exist, so the remaining parts are appended as
  // given without more directory searches.
  bool exists = true;
  for (size_t k = from; k < parts.size(); ++k) {
    std::string name = tavo::ToUtf8(parts[k]);
    std::string exact = base + "/" + name;
    if (exists) {
      struct stat st;
      // The exact spelling is tried first, which avoids a scan and settles which entry wins when
      // names differ only in case. lstat also accepts a link whose target is gone.
      if (lstat(exact.c_str(), &st) != 0) {
        std::string found;
        if (DIR* d = opendir(base.c_str())) {
          while (dirent* e = readdir(d)) {
            if (tavo::EqualsNoCase(tavo::ToUtf16(e->d_name), parts[k])) {
              // Copied because the entry belongs to the directory stream and does not outlive it.
              found = e->d_name;
              break;
            }
          }
          closedir(d);
        }
        if (found.empty()) {
          exists = false;
        } else {
          exact = base + "/" + found;
        }
      }
    }
    base = std::move(exact);
  }
  return base;
}

std::string hostCwd() {
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return "/";
  return buf.data();
}

// Lexical normalisation of an absolute host path.
std::string normalHost(std::string_view p) {
  // Works on the text alone and does not follow links: "/a/./b/../c" becomes "/a/c". Only the root
  // keeps a trailing slash, which below relies on.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string c(p.substr(i, j - i));
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(c));
  }
  std::string out;
  for (auto& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

// Rest of `path` below `dir` ("" for dir itself), or false.
bool below(const std::string& path, const std::string& dir, std::string* rest) {
  if (dir.empty() || path.compare(0, dir.size(), dir) != 0) return false;
  if (path.size() == dir.size()) {
    rest->clear();
    return true;
  }
  // A shared prefix is not enough: "/srv/ab" is not below "/srv/a". The root already ends in its
  // separator, hence its special case.
  if (path[dir.size()] != '/' && dir != "/") return false;
  *rest = path.substr(dir == "/" ? 1 : dir.size() + 1);
  return true;
}

std::u16string withBackslashes(std::string_view rest) {
  std::u16string w = tavo::ToUtf16(rest);
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

}  // namespace

namespace tavo {

std::string SystemRoot() {
  std::lock_guard g(g_rootLock);
  // The default is fixed at first use; later changes to the environment variable have no effect.
  if (g_root.empty()) g_root = trimSlash(defaultRoot());
  return g_root;
}

std::u16string DriverDirectory() { return std::u16string(kDriverDir); }

std::string MapPath(std::u16string_view w) {
  if (w.substr(0, 4) == u"\\\\?\\" || w.substr(0, 4) == u"\\\\.\\") w.remove_prefix(4);
  bool drive = w.size() >= 2 && w[1] == u':' &&
               ((w[0] >= u'a' && w[0] <= u'z') || (w[0] >= u'A' && w[0] <= u'Z'));
  // Must come before the single-backslash test, which would also match. "\\\\srv\\share\\f"
  // becomes unc/srv/share/f under the system root.
  if (!drive && w.size() >= 2 && isSep(w[0]) && isSep(w[1])) {
    return resolve(SystemRoot() + "/unc", components(w), 0);
  }
  if (!drive && !w.empty() && w[0] == u'\\') {
    // A path rooted without a drive belongs to C:. The added drive means the nested call cannot
    // come back here.
    return MapPath(u"C:" + std::u16string(w));
  }
  // Without a drive the text is taken as a host path: only backslashes change, so a relative path
  // stays relative to the process's current directory.
  if (!drive) {
    std::string s = ToUtf8(w);
    for (auto& c : s)
      if (c == '\\') c = '/';
    return s;
  }
  // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
  char letter = static_cast<char>(w[0] | 0x20);
  // The separator after the colon makes no difference, so "C:a" and "C:\\a" name the same file.
  auto parts = components(w.substr(2));
  // Drive Z: is the host's own root; the empty base makes the first part start with "/".
  if (letter == 'z') {
    std::string host = resolve("", parts, 0);
    return host.empty() ? "/" : host;
  }
  if (letter == 'c' && parts.size() >= std::size(kDriverParts)) {
    bool inDriverDir = true;
    for (size_t k = 0; k < std::size(kDriverParts); ++k)
      if (!EqualsNoCase(parts[k], kDriverParts[k])) inDriverDir = false;
    // Skips the six matched parts, so a file in the driver directory is looked up in the module
    // directory.
    if (inDriverDir) return resolve(ModuleDirectory(), parts, std::size(kDriverParts));
  }
  return resolve(SystemRoot() + "/" + letter, parts, 0);
}

std::u16string ToWindowsPath(std::string_view host) {
  std::string abs = host.empty() || host[0] != '/' ? hostCwd() + "/" + std::string(host) : std::string(host);
  abs = normalHost(abs);
  std::string rest;
  // Tested before the system root, so a module directory that lies inside that root still comes
  // back as the driver directory.
  if (below(abs, normalHost(ModuleDirectory()), &rest)) {
    return rest.empty() ? DriverDirectory() : DriverDirectory() + u"\\" + withBackslashes(rest);
  }
  std::string root = normalHost(SystemRoot());
  std::string sub;
  // The first part must be a single letter: "c/dir/f" becomes "C:\\dir\\f", while "unc/srv" fails
  // the test and is given as a Z: path.
  if (below(abs, root, &sub) && sub.size() >= 1 && sub[0] >= 'a' && sub[0] <= 'z' &&
      (sub.size() == 1 || sub[1] == '/')) {
    std::u16string out;
    out.push_back(static_cast<char16_t>(sub[0] - 'a' + 'A'));
    out += u":\\";
    if (sub.size() > 2) out += withBackslashes(sub.substr(2));
    return out;
  }
  return u"Z:\\" + withBackslashes(abs.substr(1));
}

}  // namespace tavo

extern "C" {

BOOL tavo_sim_SetSystemRoot(LPCSTR hostDir) {
  if (!hostDir || !*hostDir) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string root = trimSlash(hostDir);
  // The directory is made before the root is swapped, so a failure leaves the old root in force.
  if (!tavo::files::MakeDirs(root)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard g(g_rootLock);
  g_root = root;
  return TRUE;
}

DWORD tavo_sim_GetSystemRoot(LPSTR buffer, DWORD size) {
  std::string r = tavo::SystemRoot();
  // Too small a buffer yields the size needed with the terminator, success the length without it.
  // For a 10-character root, size 10 returns 11 and size 11 returns 10.
  if (!buffer || size <= r.size()) return static_cast<DWORD>(r.size() + 1);
  std::memcpy(buffer, r.c_str(), r.size() + 1);
  return static_cast<DWORD>(r.size());
}
}
