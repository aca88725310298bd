/*
 * Implements the Win32 registry calls over three hives, each held in memory as a tree of keys and
 * stored as one checksummed file under the system root. A typical call takes the process mutex,
 * turns its handle into a key through resolve, which first picks up changes made by other
 * processes, and then reads or edits the tree. Writers also open a WriteScope for the
 * cross-process lock, log undo steps while editing, and finish in commit, which rewrites the whole
 * hive and raises the shared change count. The mutex must be taken before the WriteScope, whose
 * constructor and destructor touch shared state.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/durable_file.h"
#include "kernel/files_internal.h"
#include "kernel/nls_internal.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winreg.h"
#include "platform/winstring.h"

namespace {

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  // Raw bytes in the form the wide calls use: string types hold UTF-16, and the ANSI calls convert
  // on the way in and out.
  std::vector<BYTE> data;
};

// Ownership runs downward through subkeys, while parent is a plain back pointer, so there are no
// reference cycles. An open handle also owns its key, which is why a removed key can outlive its
// place in the tree.
struct Key {
  std::u16string name;
  std::vector<std::shared_ptr<Key>> subkeys;  // creation order
  std::vector<Value> values;                  // creation order
  // Null marks a hive root; RegDeleteKeyW relies on this to refuse deleting one.
  Key* parent = nullptr;
  // Index into kHiveFiles, copied to each new child so that commit knows which file to rewrite.
  int hive = 0;
  // Set on a whole subtree when it leaves the tree, so that handles still pointing into it get
  // ERROR_KEY_DELETED from resolve.
  bool deleted = false;
  // Children of a volatile key are volatile too, so skipping one such key when storing skips its
  // whole subtree.
  bool isVolatile = false;
};
using KeyPtr = std::shared_ptr<Key>;

enum Hive { kHKLM = 0, kHKCU = 1, kHKU = 2, kHiveCount = 3 };
// Indexed by Hive, so the order here must match the enum.
const char* const kHiveFiles[kHiveCount] = {"HKLM.hive", "HKCU.hive", "HKU.hive"};

struct OpenKey {
  KeyPtr key;
  REGSAM access = 0;
};

// Every process of one system root shares its hive files. A change is a
// read-modify-write of a whole hive, so it is made under an exclusive lock
// on "<root>/registry/.lock", on the hives as they are on disk then; the
// lock file's first 8 bytes count the changes stored, so a process sees
// that another one changed the hives and reads them again.
struct Registry {
  // Recursive because tavo_sim_ClearRegistry calls tavo_sim_ReloadRegistry while already holding
  // it.
  std::recursive_mutex lock;
  std::string root;  // system root the hives were read from; empty: not read
  KeyPtr hives[kHiveCount];
  std::map<std::uintptr_t, OpenKey> handles;
  // Only grows, by 4 per handle, even across a reload. A stale handle value is therefore reported
  // as invalid and does not come to name another key.
  std::uintptr_t nextHandle = 0x1000;
  int lockFd = -1;       // "<root>/registry/.lock", opened by this process
  pid_t lockPid = 0;     // a forked child opens its own: flock is shared across fork
  uint64_t seen = 0;     // the change count the hives in memory hold
  int writeDepth = 0;    // nested write scopes of this thread hold the lock once
};

// The object is never destroyed, so registry calls made during static destruction still find it.
Registry& reg() {
  static Registry* r = new Registry;
  return *r;
}

// Undo actions of one call, run newest first when the change cannot be stored.
using UndoLog = std::vector<std::function<void()>>;

// Newest first matters because the undo steps hold vector indexes, or assume their entry is the
// last one. Each step is valid only once the later changes have been taken back.
void rollback(UndoLog& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) (*it)();
  log.clear();
}

// ---- hive files ----------------------------------------------------------

constexpr char kMagic[8] = {'T', 'V', 'R', 'E', 'G', 1, 0, 0};

// Table-driven CRC-32 with the reflected polynomial 0xEDB88320. The text "123456789" gives
// 0xCBF43926, and zero bytes of input give 0. The table is filled once, by the initializer of a
// function-local static, which C++ runs under its own guard when threads race.
DWORD crc32(const char* p, size_t n) {
  static DWORD table[256];
  static bool ready = [] {
    for (DWORD i = 0; i < 256; ++i) {
      DWORD c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  DWORD c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ static_cast<BYTE>(p[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
// Reader::u32 reverses this.
void put32(std::string& out, DWORD v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// The length prefix counts UTF-16 units, not bytes, and no terminator is written. "AB" takes 8
// bytes: 02 00 00 00 41 00 42 00.
void putText(std::string& out, const std::u16string& s) {
  put32(out, static_cast<DWORD>(s.size()));
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
}

// Depth-first layout: name, value count, values, subkey count, then each subkey in the same form.
// parseKey reads the fields in exactly this order, so both must change together.
void serializeKey(std::string& out, const Key& k) {
  putText(out, k.name);
  put32(out, static_cast<DWORD>(k.values.size()));
  for (const Value& v : k.values) {
    putText(out, v.name);
    put32(out, v.type);
    put32(out, static_cast<DWORD>(v.data.size()));
    out.append(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  }
  // The count has to leave out volatile keys, because the reader expects exactly that many subkey
  // records to follow.
  DWORD n = 0;
  for (const KeyPtr& s : k.subkeys) n += s->isVolatile ? 0 : 1;
  put32(out, n);
  for (const KeyPtr& s : k.subkeys)
    if (!s->isVolatile) serializeKey(out, *s);
}

// Bounds-checked cursor over [pos, end), with pos never beyond end. Once ok turns false it stays
// false, so a caller may do several reads and test it once afterwards.
struct Reader {
  const std::string& in;
  size_t pos;
  size_t end;
  bool ok = true;
  DWORD u32() {
    if (end - pos < 4) {
      ok = false;
      return 0;
    }
    const BYTE* p = reinterpret_cast<const BYTE*>(in.data() + pos);
    pos += 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
  }
  std::u16string text() {
    DWORD n = u32();
    // Comparing with half of the remaining bytes avoids multiplying an unchecked length. With 7
    // bytes left, at most 3 characters are accepted.
    if (!ok || n > (end - pos) / 2) {
      ok = false;
      return {};
    }
    std::u16string s(n, u'\0');
    for (DWORD i = 0; i < n; ++i)
      s[i] = static_cast<char16_t>(static_cast<BYTE>(in[pos + 2 * i]) | (static_cast<BYTE>(in[pos + 2 * i + 1]) << 8));
    pos += 2 * n;
    return s;
  }
};

// Fills `k` from the reader and returns false on the first inconsistency, leaving `k` half filled;
// loadHive then drops the whole tree. Children keep a raw pointer to `k`, so `k` must not move
// afterwards.
bool parseKey(Reader& r, Key& k, int hive, int depth) {
  // Bounds the recursion, so that a file with extreme nesting is rejected and cannot exhaust the
  // stack.
  if (depth > 512) return false;
  k.name = r.text();
  k.hive = hive;
  DWORD nv = r.u32();
  // A record takes at least one byte, so a count above the number of remaining bytes cannot be
  // genuine and is refused before the loop starts.
  if (!r.ok || nv > r.end - r.pos) return false;
  for (DWORD i = 0; i < nv && r.ok; ++i) {
    Value v;
    v.name = r.text();
    v.type = r.u32();
    DWORD n = r.u32();
    if (!r.ok || n > r.end - r.pos) return false;
    v.data.assign(r.in.begin() + r.pos, r.in.begin() + r.pos + n);
    r.pos += n;
    k.values.push_back(std::move(v));
  }
  DWORD ns = r.u32();
  if (!r.ok || ns > r.end - r.pos) return false;
  for (DWORD i = 0; i < ns; ++i) {
    auto child = std::make_shared<Key>();
    child->parent = &k;
    if (!parseKey(r, *child, hive, depth + 1)) return false;
    k.subkeys.push_back(std::move(child));
  }
  return r.ok;
}

std::string hivePath(const std::string& root, int hive) { return root + "/registry/" + kHiveFiles[hive]; }

// Gives a usable root in each case: the parsed tree, or an empty key when the file cannot be read
// or fails a check. Parsing goes into a separate key, so a failure halfway leaves nothing behind
// in the result.
KeyPtr loadHive(const std::string& root, int hive) {
  auto k = std::make_shared<Key>();
  k->hive = hive;
  std::string path = hivePath(root, hive);
  std::string data;
  if (!tavo::durable::ReadAll(path, &data)) return k;
  // The size test comes first because the subtractions of 4 below would wrap on a tiny file. An
  // empty hive as written by persist is 24 bytes: 8 of magic, three zero counts of 4, and 4 of
  // checksum.
  bool good = data.size() >= 16 && std::memcmp(data.data(), kMagic, 8) == 0;
  if (good) {
    // The checksum is the last 4 bytes and covers everything before them, the magic included.
    Reader crc{data, data.size() - 4, data.size()};
    good = crc.u32() == crc32(data.data(), data.size() - 4);
  }
  if (good) {
    Reader r{data, 8, data.size() - 4};
    auto parsed = std::make_shared<Key>();
    // Requiring the parse to end exactly at the checksum also rejects a file with extra bytes
    // after the root key.
    if (parseKey(r, *parsed, hive, 0) && r.pos == r.end) return parsed;
  }
  // A damaged hive is kept aside for inspection, never overwritten silently.
  ::rename(path.c_str(), (path + ".damaged").c_str());
  return k;
}

void countChange(Registry& r);

// Writes the whole hive, not just the changed key. The caller must hold a WriteScope; otherwise a
// change stored by another process in the meantime would be overwritten.
LONG persist(int hive) {
  Registry& r = reg();
  std::string out(kMagic, 8);
  serializeKey(out, *r.hives[hive]);
  put32(out, crc32(out.data(), out.size()));
  DWORD error = 0;
  if (!tavo::durable::Replace(hivePath(r.root, hive), out, tavo::durable::Channel::Registry, true, &error))
    return ERROR_REGISTRY_IO_FAILED;
  // Counted only after the file is in place. In the other order a reader without the lock could
  // see the new count, load the old file and take it for current.
  countChange(r);
  return ERROR_SUCCESS;
}

// Stores the hive of `k` unless the key lives in memory only; undoes the
// call's changes when it cannot.
LONG commit(const Key& k, UndoLog& log) {
  // An empty log means that nothing changed, for example when RegCreateKeyExW found every key
  // already there, so the file is not rewritten.
  if (log.empty() || k.isVolatile) return ERROR_SUCCESS;
  LONG e = persist(k.hive);
  if (e != ERROR_SUCCESS) rollback(log);
  return e;
}

std::string lockPath(const std::string& root) { return root + "/registry/.lock"; }

// A descriptor inherited through fork is only forgotten here, not closed, because lockPid names
// the parent.
void closeLock(Registry& r) {
  if (r.lockFd >= 0 && r.lockPid == ::getpid()) ::close(r.lockFd);
  r.lockFd = -1;
  r.lockPid = 0;
}

// The lock file of the current root, opened once per process; -1 when it
// cannot be made (the registry then works as one process's alone).
int lockFile(Registry& r) {
  if (r.lockFd >= 0 && r.lockPid == ::getpid()) return r.lockFd;
  // A failed open leaves -1 here, so the next call tries again.
  r.lockFd = -1;
  tavo::files::MakeDirs(r.root + "/registry");
  r.lockFd = ::open(lockPath(r.root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  r.lockPid = ::getpid();
  return r.lockFd;
}

// Reads the counter low byte first: 2C 01 followed by six zero bytes is 0x012C, or 300. A new,
// short or unreadable lock file counts as 0.
uint64_t storedChanges(Registry& r) {
  const int fd = lockFile(r);
  unsigned char b[8] = {};
  if (fd < 0 || ::pread(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

// The read, the increment and the write are separate steps, so callers hold the exclusive file
// lock to keep two processes from storing the same number.
void countChange(Registry& r) {
  const uint64_t v = storedChanges(r) + 1;
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  const int fd = lockFile(r);
  // Recording the new count as seen stops this process from reloading a hive that it has just
  // written itself.
  if (fd >= 0 && ::pwrite(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b)) r.seen = v;
}

KeyPtr childPtr(const Key& k, std::u16string_view name);
void markDeleted(Key& k, bool deleted);

// Brings a key in memory to what the hive file holds, keeping the records
// of keys that stay (open handles point at them) and the volatile keys,
// which live in this process only. Keys gone from the file are deleted.
void syncKey(Key& have, Key& fresh) {
  // Values are not referenced from outside the tree, so they are replaced wholesale; only the key
  // records need to keep their identity.
  have.values = std::move(fresh.values);
  std::vector<KeyPtr> kids;
  for (KeyPtr& f : fresh.subkeys) {
    // Names match without regard to case, so a key that differs only in case keeps its record and
    // its open handles.
    KeyPtr h = childPtr(have, f->name);
    if (h && h->isVolatile) continue;  // this process's volatile key wins
    if (h) {
      syncKey(*h, *f);
      kids.push_back(h);
    } else {
      // The adopted key was parsed under a temporary root that is about to go away, so its parent
      // must point at the lasting record.
      f->parent = &have;
      kids.push_back(f);
    }
  }
  // Stored keys end up in file order with the volatile ones after them, so enumeration indexes can
  // shift when another process has made a change.
  for (const KeyPtr& h : have.subkeys) {
    if (h->isVolatile) {
      kids.push_back(h);
    } else if (std::find(kids.begin(), kids.end(), h) == kids.end()) {
      markDeleted(*h, true);
    }
  }
  have.subkeys = std::move(kids);
}

// Called through resolve before a handle is used. It has three outcomes: nothing to do, a merge
// through syncKey that keeps handles valid, or a full load when the system root differs or nothing
// is loaded yet.
void ensureLoaded() {
  Registry& r = reg();
  std::string root = tavo::SystemRoot();
  if (root == r.root && r.hives[0]) {
    const uint64_t stored = storedChanges(r);
    if (stored == r.seen) return;
    for (int h = 0; h < kHiveCount; ++h) {
      KeyPtr fresh = loadHive(root, h);
      syncKey(*r.hives[h], *fresh);
    }
    // Uses the count read before the files. If another process stores a change while they are
    // being loaded, the count on disk is already higher and the next call loads again.
    r.seen = stored;
    return;
  }
  // Handles belong to the old root's keys, so they become invalid, and volatile keys are lost with
  // the old trees.
  r.handles.clear();
  // Must come before storedChanges, which would otherwise read the counter from the old root's
  // open lock file.
  closeLock(r);
  r.root = root;
  r.seen = storedChanges(r);
  for (int h = 0; h < kHiveCount; ++h) r.hives[h] = loadHive(root, h);
}

// A call that may change a hive: the hives are brought up to date under the
// lock, and the lock is held until the change is stored.
class WriteScope {
 public:
  WriteScope() {
    Registry& r = reg();
    // Runs before locking because lockFile depends on the current root, and a change of root
    // closes the lock file.
    ensureLoaded();
    // Only the outermost scope takes the lock; a nested one leaves fd_ at -1.
    if (r.writeDepth++ == 0) {
      fd_ = lockFile(r);
      if (fd_ >= 0) {
        // flock can be interrupted by a signal while it waits, so it is repeated on EINTR.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
      // Another process may have stored a change while this one waited for the lock. Editing the
      // older tree and writing it out would lose that change.
      ensureLoaded();
    }
  }
  ~WriteScope() {
    Registry& r = reg();
    if (--r.writeDepth == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  int fd_ = -1;
};

// ---- keys ----------------------------------------------------------------

Key* findChild(const Key& k, std::u16string_view name, size_t* index = nullptr) {
  for (size_t i = 0; i < k.subkeys.size(); ++i)
    if (tavo::EqualsNoCase(k.subkeys[i]->name, name)) {
      if (index) *index = i;
      return k.subkeys[i].get();
    }
  return nullptr;
}

// Unlike findChild, returns an owning pointer, so the key stays alive even if it is taken out of
// the tree.
KeyPtr childPtr(const Key& k, std::u16string_view name) {
  for (const KeyPtr& s : k.subkeys)
    if (tavo::EqualsNoCase(s->name, name)) return s;
  return nullptr;
}

Value* findValue(Key& k, std::u16string_view name, size_t* index = nullptr) {
  for (size_t i = 0; i < k.values.size(); ++i)
    if (tavo::EqualsNoCase(k.values[i].name, name)) {
      if (index) *index = i;
      return &k.values[i];
    }
  return nullptr;
}

// Splits a subkey path; false for a path that starts with a backslash or has
// a component longer than 255 characters.
bool splitPath(LPCWSTR path, std::vector<std::u16string>* parts) {
  // Empty components are skipped, so "A\\B\" with a doubled and a trailing backslash gives A and
  // B. For "Software\App" the search stops at 8 and then at the end, 12, giving two parts. A null
  // or empty path gives no parts and counts as valid, meaning the starting key itself.
  parts->clear();
  if (!path) return true;
  std::u16string_view p(path);
  if (!p.empty() && p[0] == u'\\') return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t bs = p.find(u'\\', start);
    if (bs == std::u16string_view::npos) bs = p.size();
    if (bs > start) {
      if (bs - start > 255) return false;
      parts->emplace_back(p.substr(start, bs - start));
    }
    start = bs + 1;
  }
  return true;
}

// Adds the specific rights that generic ones stand for, since resolveWith tests only specific
// bits. The generic bits stay set.
REGSAM mapAccess(REGSAM a) {
  if (a & (MAXIMUM_ALLOWED | GENERIC_ALL)) a |= KEY_ALL_ACCESS;
  if (a & GENERIC_READ) a |= KEY_READ;
  if (a & GENERIC_WRITE) a |= KEY_WRITE;
  if (a & GENERIC_EXECUTE) a |= KEY_EXECUTE;
  return a;
}

// HKEY_CLASSES_ROOT has no hive of its own: it is Software\Classes below the HKLM root.
KeyPtr classesRoot() {
  Registry& r = reg();
  KeyPtr k = r.hives[kHKLM];
  for (const char16_t* part : {u"Software", u"Classes"}) {
    KeyPtr c = childPtr(*k, part);
    if (!c) {  // made on first use; stored with the next change of HKLM
      // The hive field keeps its default 0, which is kHKLM, so a change below this key is stored
      // in the right file.
      c = std::make_shared<Key>();
      c->name = part;
      c->parent = k.get();
      k->subkeys.push_back(c);
    }
    k = c;
  }
  return k;
}

// The open key behind a handle (predefined keys included).
LONG resolve(HKEY h, OpenKey* out) {
  // Every lookup passes through here, which is how read-only calls notice changes of other
  // processes without taking the file lock.
  ensureLoaded();
  Registry& r = reg();
  if (h == HKEY_LOCAL_MACHINE) *out = {r.hives[kHKLM], KEY_ALL_ACCESS};
  else if (h == HKEY_CURRENT_USER) *out = {r.hives[kHKCU], KEY_ALL_ACCESS};
  else if (h == HKEY_USERS) *out = {r.hives[kHKU], KEY_ALL_ACCESS};
  else if (h == HKEY_CLASSES_ROOT) *out = {classesRoot(), KEY_ALL_ACCESS};
  else {
    auto it = r.handles.find(reinterpret_cast<std::uintptr_t>(h));
    // Unknown handles fail here, and so do handles that were dropped by RegCloseKey, a reload or a
    // change of root.
    if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
    *out = it->second;
  }
  // The copy in `out` shares ownership of the key, so the caller can use it for the rest of the
  // call.
  return out->key->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Every bit in `need` must have been granted: a handle opened with only KEY_QUERY_VALUE fails a
// request for KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS.
LONG resolveWith(HKEY h, REGSAM need, OpenKey* out) {
  LONG e = resolve(h, out);
  if (e != ERROR_SUCCESS) return e;
  return (out->access & need) == need ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HKEY newHandle(const KeyPtr& k, REGSAM access) {
  Registry& r = reg();
  std::uintptr_t v = r.nextHandle;
  r.nextHandle += 4;
  r.handles[v] = {k, mapAccess(access)};
  return reinterpret_cast<HKEY>(v);
}

// The whole subtree is marked because handles may point at any level of it. Removed keys are no
// longer in subkeys, so clearing the flag again on undo cannot revive a key deleted earlier.
void markDeleted(Key& k, bool deleted) {
  k.deleted = deleted;
  for (const KeyPtr& s : k.subkeys) markDeleted(*s, deleted);
}

// Mutations that record their undo.
void setValue(Key& k, std::u16string_view name, DWORD type, std::vector<BYTE> data, UndoLog& log) {
  // Replacing a value keeps its position and the spelling of its existing name; a new one goes to
  // the end.
  size_t i = 0;
  if (Value* v = findValue(k, name, &i)) {
    Value old = *v;
    v->type = type;
    v->data = std::move(data);
    // The undo keeps the index and not the pointer `v`, because a later push_back can move the
    // vector's elements. `k` is captured by reference and must live as long as the log.
    log.push_back([&k, i, old] { k.values[i] = old; });
  } else {
    k.values.push_back({std::u16string(name), type, std::move(data)});
    log.push_back([&k] { k.values.pop_back(); });
  }
}

void removeValueAt(Key& k, size_t i, UndoLog& log) {
  Value old = std::move(k.values[i]);
  k.values.erase(k.values.begin() + i);
  log.push_back([&k, i, old] { k.values.insert(k.values.begin() + i, old); });
}

KeyPtr createChild(Key& k, std::u16string_view name, bool isVolatile, UndoLog& log) {
  auto c = std::make_shared<Key>();
  c->name = name;
  c->parent = &k;
  c->hive = k.hive;
  // A child of a volatile key is volatile whatever the caller asked for, because its parent is not
  // in the file.
  c->isVolatile = isVolatile || k.isVolatile;
  k.subkeys.push_back(c);
  // Popping the last child is correct only because rollback has already undone anything added
  // after it.
  log.push_back([&k, c] {
    c->deleted = true;
    k.subkeys.pop_back();
  });
  return c;
}

void removeChildAt(Key& k, size_t i, UndoLog& log) {
  KeyPtr c = k.subkeys[i];
  k.subkeys.erase(k.subkeys.begin() + i);
  markDeleted(*c, true);
  // Holding `c` keeps the removed subtree alive until the log is destroyed, so the undo can put
  // the same records back at the same position.
  log.push_back([&k, i, c] {
    markDeleted(*c, false);
    k.subkeys.insert(k.subkeys.begin() + i, c);
  });
}

// With no parts the result is `from` itself, so opening a null or empty subkey gives a second
// handle to the same key.
KeyPtr walk(const KeyPtr& from, const std::vector<std::u16string>& parts) {
  KeyPtr k = from;
  for (const auto& p : parts) {
    k = childPtr(*k, p);
    if (!k) return nullptr;
  }
  return k;
}

// The key that `subKey` names below `from`; null for a malformed path or
// one that names no key.
KeyPtr walkPath(const KeyPtr& from, LPCWSTR subKey) {
  std::vector<std::u16string> parts;
  if (!splitPath(subKey, &parts)) return nullptr;
  return walk(from, parts);
}

template <typename Ch>
LONG copyName(const std::basic_string<Ch>& name, Ch* out, LPDWORD size) {
  // The size passed in counts the terminator, while the size passed back does not. For "abc" the
  // buffer needs 4 characters and 3 is reported, whether or not the copy was made.
  if (!size) return ERROR_INVALID_PARAMETER;
  if (!out || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Without a data buffer this is a size query and succeeds. With one that is too small it stores
// the needed size, copies nothing and returns ERROR_MORE_DATA. The type is set in all these cases.
LONG copyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = v.type;
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(v.data.size());
  if (!data) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  std::copy(v.data.begin(), v.data.end(), data);
  *size = need;
  return ERROR_SUCCESS;
}

bool isStringType(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ; }

std::u16string wideOf(LPCSTR s) { return s ? tavo::nls::FromAnsi(s) : std::u16string(); }

// Narrow form of a value: string types in the ANSI code page.
Value narrowed(const Value& v) {
  if (!isStringType(v.type)) return v;
  // An odd trailing byte is dropped: 5 bytes of data give 2 characters.
  std::u16string w(v.data.size() / 2, u'\0');
  std::memcpy(w.data(), v.data.data(), w.size() * 2);
  std::string a = tavo::nls::ToAnsi(w);
  return {v.name, v.type, std::vector<BYTE>(a.begin(), a.end())};
}

// Merges into `dst`: values of the same name are overwritten, existing subkeys are reused and
// everything else there stays. Copies are not volatile unless the destination is, even when the
// source key was.
void copyTree(const Key& src, Key& dst, UndoLog& log) {
  for (const Value& v : src.values) setValue(dst, v.name, v.type, v.data, log);
  for (const KeyPtr& s : src.subkeys) {
    KeyPtr d = childPtr(dst, s->name);
    if (!d) d = createChild(dst, s->name, false, log);
    copyTree(*s, *d, log);
  }
}

}  // namespace

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard g(reg().lock);
  OpenKey from;
  LONG e = resolve(key, &from);
  if (e != ERROR_SUCCESS) return e;
  KeyPtr k = walkPath(from.key, subKey);
  if (!k) return ERROR_FILE_NOT_FOUND;
  *result = newHandle(k, access);
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  std::u16string w = wideOf(subKey);
  return RegOpenKeyExW(key, subKey ? w.c_str() : nullptr, options, access, result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard g(reg().lock);
  WriteScope w;
  OpenKey from;
  LONG e = resolve(key, &from);
  if (e != ERROR_SUCCESS) return e;
  std::vector<std::u16string> parts;
  if (!subKey || !splitPath(subKey, &parts)) return ERROR_BAD_PATHNAME;
  UndoLog log;
  KeyPtr k = from.key;
  for (const auto& p : parts) {
    KeyPtr c = childPtr(*k, p);
    if (!c) {
      if (log.empty() && !(from.access & KEY_CREATE_SUB_KEY) && k == from.key) return ERROR_ACCESS_DENIED;
      c = createChild(*k, p, options & REG_OPTION_VOLATILE, log);
    }
    k = c;
  }
  bool created = !log.empty();
  // The keys created by one call are all volatile or all stored, so testing the last one in commit
  // speaks for all of them.
  e = commit(*k, log);
  if (e != ERROR_SUCCESS) return e;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = newHandle(k, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  std::u16string w = wideOf(subKey);
  return RegCreateKeyExW(key, subKey ? w.c_str() : nullptr, reserved, nullptr, options, access, security, result,
                         disposition);
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard g(reg().lock);
  // Predefined keys are not in the handle table, so closing one succeeds without effect. The
  // lookup does not go through resolve, so a handle to a deleted key can still be closed.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS || key == HKEY_CLASSES_ROOT)
    return ERROR_SUCCESS;
  return reg().handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY key) {
  std::lock_guard g(reg().lock);
  OpenKey k;
  // Writers store their change through commit before they return, so only the handle is checked
  // here.
  return resolve(key, &k);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_QUERY_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  // A null name means the key's default value, which is stored under the empty name.
  Value* v = findValue(*k.key, name ? name : u"");
  if (!v) return ERROR_FILE_NOT_FOUND;
  return copyData(*v, type, data, size);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_QUERY_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  Value* v = findValue(*k.key, wideOf(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  // Narrowing happens before the copy, so the sizes reported and compared are ANSI byte counts and
  // not those of the stored UTF-16.
  return copyData(narrowed(*v), type, data, size);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  if (name && std::char_traits<char16_t>::length(name) > 16383) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(reg().lock);
  WriteScope w;
  OpenKey k;
  LONG e = resolveWith(key, KEY_SET_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  UndoLog log;
  setValue(*k.key, name ? name : u"", type, std::vector<BYTE>(data, data + size), log);
  return commit(*k.key, log);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::u16string w = wideOf(name);
  if (!isStringType(type)) return RegSetValueExW(key, w.c_str(), reserved, type, data, size);
  std::u16string text = tavo::nls::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  // The stored size is twice the number of UTF-16 units and generally differs from the byte count
  // the caller passed.
  return RegSetValueExW(key, w.c_str(), reserved, type, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * 2));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard g(reg().lock);
  WriteScope w;
  OpenKey k;
  LONG e = resolveWith(key, KEY_SET_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  size_t i = 0;
  if (!findValue(*k.key, name ? name : u"", &i)) return ERROR_FILE_NOT_FOUND;
  UndoLog log;
  removeValueAt(*k.key, i, log);
  return commit(*k.key, log);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  std::u16string w = wideOf(name);
  return RegDeleteValueW(key, w.c_str());
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR className,
                      LPDWORD classSize, FILETIME* lastWrite) {
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_ENUMERATE_SUB_KEYS, &k);
  if (e != ERROR_SUCCESS) return e;
  // The index is a position in the current list. Deleting entry 0 moves entry 1 into its place, so
  // a caller that deletes while counting upward skips entries.
  if (index >= k.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  e = copyName(k.key->subkeys[index]->name, name, nameSize);
  if (e != ERROR_SUCCESS) return e;
  if (className && classSize && *classSize) className[0] = 0;
  if (classSize) *classSize = 0;
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                      LPDWORD classSize, FILETIME* lastWrite) {
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_ENUMERATE_SUB_KEYS, &k);
  if (e != ERROR_SUCCESS) return e;
  if (index >= k.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  // Does not forward to the wide call, because the caller's buffer size counts ANSI characters.
  e = copyName(tavo::nls::ToAnsi(k.key->subkeys[index]->name), name, nameSize);
  if (e != ERROR_SUCCESS) return e;
  if (className && classSize && *classSize) className[0] = 0;
  if (classSize) *classSize = 0;
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_QUERY_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  if (index >= k.key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = k.key->values[index];
  LONG en = copyName(v.name, name, nameSize);
  // When the name does not fit, the data buffer is left alone, but the type and the needed data
  // size are still reported. One failed call thus tells the caller both sizes.
  LONG ed = en == ERROR_SUCCESS ? copyData(v, type, data, dataSize) : copyData(v, type, nullptr, dataSize);
  return en != ERROR_SUCCESS ? en : ed;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_QUERY_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  if (index >= k.key->values.size()) return ERROR_NO_MORE_ITEMS;
  Value v = narrowed(k.key->values[index]);
  LONG en = copyName(tavo::nls::ToAnsi(v.name), name, nameSize);
  LONG ed = en == ERROR_SUCCESS ? copyData(v, type, data, dataSize) : copyData(v, type, nullptr, dataSize);
  return en != ERROR_SUCCESS ? en : ed;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(reg().lock);
  WriteScope w;
  OpenKey from;
  LONG e = resolve(key, &from);
  if (e != ERROR_SUCCESS) return e;
  // An empty, non-null subkey names the handle's own key, so that key is what gets deleted.
  KeyPtr k = walkPath(from.key, subKey);
  if (!k) return ERROR_FILE_NOT_FOUND;
  if (!k->parent) return ERROR_ACCESS_DENIED;  // a hive root
  // Only a key without subkeys can go this way; RegDeleteTreeW removes whole subtrees.
  if (!k->subkeys.empty()) return ERROR_ACCESS_DENIED;
  Key& parent = *k->parent;
  size_t i = 0;
  if (!findChild(parent, k->name, &i)) return ERROR_FILE_NOT_FOUND;
  UndoLog log;
  removeChildAt(parent, i, log);
  return commit(parent, log);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::u16string w = wideOf(subKey);
  return RegDeleteKeyW(key, w.c_str());
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  std::lock_guard g(reg().lock);
  WriteScope w;
  OpenKey from;
  LONG e = resolve(key, &from);
  if (e != ERROR_SUCCESS) return e;
  std::vector<std::u16string> parts;
  if (!splitPath(subKey, &parts)) return ERROR_FILE_NOT_FOUND;
  KeyPtr k = walk(from.key, parts);
  if (!k) return ERROR_FILE_NOT_FOUND;
  UndoLog log;
  // Without a subkey the key is emptied but stays, so its handles remain valid. Entries go from
  // the end, so rollback inserts them at ascending positions and restores the order.
  if (!subKey || parts.empty()) {
    while (!k->values.empty()) removeValueAt(*k, k->values.size() - 1, log);
    while (!k->subkeys.empty()) removeChildAt(*k, k->subkeys.size() - 1, log);
    return commit(*k, log);
  }
  // At least one path component was followed, so `k` lies below another key and its parent is not
  // null.
  Key& parent = *k->parent;
  size_t i = 0;
  if (!findChild(parent, k->name, &i)) return ERROR_FILE_NOT_FOUND;
  removeChildAt(parent, i, log);
  return commit(parent, log);
}

LSTATUS RegCopyTreeW(HKEY source, LPCWSTR subKey, HKEY dest) {
  std::lock_guard g(reg().lock);
  WriteScope w;
  OpenKey src, dst;
  LONG e = resolveWith(source, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &src);
  if (e == ERROR_SUCCESS) e = resolveWith(dest, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &dst);
  if (e != ERROR_SUCCESS) return e;
  KeyPtr k = walkPath(src.key, subKey);
  if (!k) return ERROR_FILE_NOT_FOUND;
  // Copy from a snapshot so a destination inside the source cannot recurse.
  Key snapshot;
  // Never run; it only satisfies copyTree. Its entries refer to `snapshot` and the keys below it.
  UndoLog none;
  copyTree(*k, snapshot, none);
  UndoLog log;
  copyTree(snapshot, *dst.key, log);
  return commit(*dst.key, log);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWrite) {
  std::lock_guard g(reg().lock);
  OpenKey k;
  LONG e = resolveWith(key, KEY_QUERY_VALUE, &k);
  if (e != ERROR_SUCCESS) return e;
  const Key& n = *k.key;
  DWORD maxSub = 0, maxName = 0, maxData = 0;
  // Name lengths are in UTF-16 units without the terminator, so callers add one when sizing a
  // buffer; the data maximum is in bytes.
  for (const KeyPtr& s : n.subkeys) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(s->name.size()));
  for (const Value& v : n.values) {
    maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
    maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
  }
  if (className && classSize && *classSize) className[0] = 0;
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(n.subkeys.size());
  if (maxSubKeyLen) *maxSubKeyLen = maxSub;
  if (maxClassLen) *maxClassLen = 0;
  if (values) *values = static_cast<DWORD>(n.values.size());
  if (maxValueNameLen) *maxValueNameLen = maxName;
  if (maxValueLen) *maxValueLen = maxData;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

void tavo_sim_ReloadRegistry() {
  Registry& r = reg();
  std::lock_guard g(r.lock);
  r.handles.clear();
  // Clearing the root and the hives makes the next ensureLoaded do a full load. Handles and
  // volatile keys do not survive this.
  r.root.clear();
  closeLock(r);
  for (auto& h : r.hives) h.reset();
}

void tavo_sim_ClearRegistry() {
  Registry& r = reg();
  std::lock_guard g(r.lock);
  {
    // The scope ends before the reload below, which closes the lock file; the destructor still
    // needs that descriptor to unlock.
    WriteScope w;
    const std::string folder = r.root + "/registry";
    // The hives and any temporary file a stopped write left.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Matching by prefix also catches names that extend a hive's name, while ".lock" does not
        // match and ".damaged" copies are kept.
        for (const char* hive : kHiveFiles)
          if (name.rfind(hive, 0) == 0 && name.find(".damaged") == std::string::npos) names.push_back(name);
      }
      ::closedir(d);
    }
    for (const std::string& name : names) ::unlink((folder + "/" + name).c_str());
    // Makes other processes reload; they find no files and mark their stored keys as deleted.
    countChange(r);
  }
  tavo_sim_ReloadRegistry();
}

}  // extern "C"
