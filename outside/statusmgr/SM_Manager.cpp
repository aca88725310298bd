// Status-manager stand-in. Items are byte blocks kept per printer name;
// "Port", "PrinterName" and "TerminateManager" start as the utility would
// have them for a printer nobody moved. Every UpdatePrinterStatusA is
// recorded, and a change of an item sets the events registered for it.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winsync.h"
#include "platform/wintypes.h"

namespace {

// Result codes of the exported calls. kTooSmall differs from the other negative ones in that the
// needed length has already been reported when it is returned.
constexpr LONG kOk = 0;
constexpr LONG kFailed = -1;
constexpr LONG kNoItem = -2;
constexpr LONG kBadHandle = -6;
constexpr LONG kTooSmall = -33;
// Unescaped, this is \\.\vuvara. OpenManagerExW compares the whole string, case included, so any
// other device name is refused.
constexpr char16_t kDevice[] = u"\\\\.\\vuvara";

using Bytes = std::vector<BYTE>;

// One accepted UpdatePrinterStatusA call. The value is a copy, so later changes of the item do not
// alter the record.
struct Update {
  std::string item;
  Bytes value;
};

// What is known of one printer: current item values, the updates received in order, and two
// switches that make calls fail on demand.
struct Printer {
  std::map<std::string, Bytes> items;
  std::vector<Update> updates;
  // Counts down by one with each refused update; 0 lets updates through.
  DWORD failUpdates = 0;
  bool refuseOpen = false;
};

// One registration. items and events run in parallel: events[i] is set when items[i] changes, so
// both must keep the same length.
struct Notification {
  DWORD cookie;
  std::vector<std::string> items;
  std::vector<HANDLE> events;
};

// An open manager handle. It refers to its printer by name, not by pointer, which is why a rename
// has to rewrite the name here.
struct Session {
  std::u16string printer;
  std::vector<Notification> notifications;
};

// All shared state. Each exported function that touches it holds lock, while the helpers taking a
// Store& expect the caller to hold it already. The mutex is not recursive, so no exported function
// may be called with it held.
struct Store {
  std::mutex lock;
  std::map<std::u16string, Printer> printers;
  std::map<HANDLE, Session> sessions;
  uintptr_t nextHandle = 0x5100;
  DWORD nextCookie = 1;
};

// The function-local static is built on first use, and the language makes that first call
// thread-safe.
Store& store() {
  static Store s;
  return s;
}

// Turns a wide item name into a map key. A unit of 0x80 or above becomes '?', and null gives an
// empty string.
std::string narrow(LPCWSTR w) {
  std::string s;
  for (; w && *w; ++w) s.push_back(static_cast<char>(*w < 0x80 ? *w : '?'));
  return s;
}

// Builds the 516-byte "Port" value: a flag at byte 0, the name from byte 4, the kind at byte 260.
// At most 127 units are copied, 254 bytes ending at 257, so the zeros at 258 and 259 still
// terminate the name.
Bytes portItem(const std::u16string& port, WORD kind) {
  Bytes b(516, 0);
  if (!port.empty()) {
    b[0] = 1;
    std::memcpy(b.data() + 4, port.data(), std::min<size_t>(port.size(), 127) * 2);
  }
  // Low byte first: kind 0x0102 is stored as 02 01.
  b[260] = static_cast<BYTE>(kind);
  b[261] = static_cast<BYTE>(kind >> 8);
  return b;
}

// 520 bytes hold 260 units; copying at most 259 leaves a zero unit as the terminator.
Bytes nameItem(const std::u16string& name) {
  Bytes b(520, 0);
  std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 259) * 2);
  return b;
}

// Finds a printer or creates it with its starting items, so merely asking about an unknown name
// adds it. The reference survives later insertions, as std::map does not move its elements, but
// not an erase of that printer.
Printer& printerOf(Store& s, const std::u16string& name) {
  auto it = s.printers.find(name);
  if (it != s.printers.end()) return it->second;
  Printer& p = s.printers[name];
  p.items["Port"] = portItem(u"", 0);
  p.items["PrinterName"] = nameItem(name);
  p.items["TerminateManager"] = Bytes(4, 0);
  return p;
}

// The events of every session of the printer that watch the item.
void notify(Store& s, const std::u16string& printer, const std::string& item) {
  for (auto& [handle, session] : s.sessions) {
    if (session.printer != printer) continue;
    for (const Notification& n : session.notifications)
      for (size_t i = 0; i < n.items.size(); ++i)
        if (n.items[i] == item) SetEvent(n.events[i]);
  }
}

// Stores a value and signals only if the bytes differ from before. The value is stored before the
// events are set. An item not yet present starts as an empty slot, so its first non-empty value
// counts as a change.
void putItem(Store& s, const std::u16string& printer, const std::string& item, const BYTE* value, DWORD size) {
  Bytes b(value, value + size);
  Bytes& slot = printerOf(s, printer).items[item];
  bool changed = slot != b;
  slot = std::move(b);
  if (changed) notify(s, printer, item);
}

LONG read(HANDLE manager, const std::string& item, LPVOID buffer, DWORD size, LPDWORD needed) {
  Store& s = store();
  std::lock_guard g(s.lock);
  auto session = s.sessions.find(manager);
  if (session == s.sessions.end()) return kBadHandle;
  Printer& p = printerOf(s, session->second.printer);
  auto it = p.items.find(item);
  if (it == p.items.end()) return kNoItem;
  // The length is reported before the room is checked, so a caller can pass a null buffer, get
  // kTooSmall with 516 for "Port", and call again with enough room.
  if (needed) *needed = static_cast<DWORD>(it->second.size());
  if (!buffer || size < it->second.size()) return kTooSmall;
  std::memcpy(buffer, it->second.data(), it->second.size());
  return kOk;
}

std::u16string wide(LPCWSTR w) { return w ? std::u16string(w) : std::u16string(); }

}  // namespace

// The library's own entry points.

TAVO_EXPORT LONG OpenManagerExW(LPCWSTR printer, LPCWSTR device, DWORD mode, HANDLE* manager) {
  if (!printer || !device || !manager || std::u16string_view(device) != kDevice) return kFailed;
  Store& s = store();
  std::lock_guard g(s.lock);
  // Checked at opening only; sessions that are already open keep working.
  if (printerOf(s, printer).refuseOpen) return kFailed;
  // The counter moves on by 4 before use, so the first handle is 0x5104.
  HANDLE h = reinterpret_cast<HANDLE>(s.nextHandle += 4);
  s.sessions[h] = Session{printer, {}};
  *manager = h;
  return kOk;
}

// Erasing the session drops its notifications too, but does not close their events. A second close
// of the same handle gives kBadHandle.
TAVO_EXPORT LONG CloseManager(HANDLE manager) {
  Store& s = store();
  std::lock_guard g(s.lock);
  return s.sessions.erase(manager) ? kOk : kBadHandle;
}

TAVO_EXPORT LONG GetPrinterStatusA(HANDLE manager, LPCSTR item, LPVOID buffer, DWORD size, LPDWORD needed) {
  if (!item) return kFailed;
  return read(manager, item, buffer, size, needed);
}

TAVO_EXPORT LONG GetPrinterStatusW(HANDLE manager, LPCWSTR item, LPVOID buffer, DWORD size, LPDWORD needed) {
  if (!item) return kFailed;
  return read(manager, narrow(item), buffer, size, needed);
}

TAVO_EXPORT LONG UpdatePrinterStatusA(HANDLE manager, LPCSTR item, const void* value, DWORD size) {
  // A null value is accepted only with size 0, which stores an empty item.
  if (!item || (!value && size)) return kFailed;
  Store& s = store();
  std::lock_guard g(s.lock);
  auto session = s.sessions.find(manager);
  if (session == s.sessions.end()) return kBadHandle;
  const std::u16string printer = session->second.printer;
  Printer& p = printerOf(s, printer);
  // A refused update is neither recorded nor stored. With failUpdates at 2, two calls fail and the
  // third succeeds.
  if (p.failUpdates) {
    --p.failUpdates;
    return kFailed;
  }
  const BYTE* bytes = static_cast<const BYTE*>(value);
  // Recorded even when the value equals the current one; only the signalling in putItem depends on
  // a change.
  p.updates.push_back({item, Bytes(bytes, bytes + size)});
  putItem(s, printer, item, bytes, size);
  return kOk;
}

// Registers count events against a list of item names separated by semicolons, the first name with
// events[0] and so on. The cookie is written only on success.
TAVO_EXPORT LONG SetNotificationEventExA(HANDLE manager, DWORD count, LPCSTR items, HANDLE* events, DWORD* cookie) {
  if (!items || !events || !cookie || !count) return kFailed;
  Store& s = store();
  std::lock_guard g(s.lock);
  auto session = s.sessions.find(manager);
  if (session == s.sessions.end()) return kBadHandle;
  Notification n{s.nextCookie++, {}, {}};
  std::string all = items;
  size_t at = 0;
  for (DWORD i = 0; i < count; ++i) {
    // For "Port;PrinterName" and count 2, end is 4 and gives "Port"; at becomes 5, no further
    // semicolon is found, and the rest is "PrinterName".
    size_t end = all.find(';', at);
    n.items.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    n.events.push_back(events[i]);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Fewer names than events fails the call before anything is registered.
  if (n.items.size() != count) return kFailed;
  *cookie = n.cookie;
  session->second.notifications.push_back(std::move(n));
  return kOk;
}

// The cookie is looked up in this session alone, so one from another session gives kFailed.
TAVO_EXPORT LONG KillNotificationEvent(HANDLE manager, DWORD cookie) {
  Store& s = store();
  std::lock_guard g(s.lock);
  auto session = s.sessions.find(manager);
  if (session == s.sessions.end()) return kBadHandle;
  auto& list = session->second.notifications;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->cookie == cookie) {
      list.erase(it);
      // Leaving at once matters, because the erase has invalidated the iterator.
      return kOk;
    }
  return kFailed;
}

// Entries the monitor binds but does not call.
TAVO_EXPORT LONG SetReqPrinterStatusEventA() { return kFailed; }
TAVO_EXPORT LONG ResSetPrinterStatus() { return kFailed; }
TAVO_EXPORT LONG SetNotificationEventA() { return kFailed; }
TAVO_EXPORT LONG SetNotificationCallbackExA() { return kFailed; }
TAVO_EXPORT LONG KillNotificationCallback() { return kFailed; }

// Controls of the stand-in, standing for the status-monitor utility.

// Forgets every printer, update and session.
TAVO_EXPORT void KTSIM_Reset() {
  Store& s = store();
  std::lock_guard g(s.lock);
  s.printers.clear();
  s.sessions.clear();
}

// Sets an item of a printer as the utility would; a change sets the
// events registered for it.
TAVO_EXPORT void KTSIM_SetItem(LPCWSTR printer, LPCSTR item, const void* value, DWORD size) {
  Store& s = store();
  std::lock_guard g(s.lock);
  putItem(s, wide(printer), item, static_cast<const BYTE*>(value), size);
}
// "Port": a named port (kind 0 = a plain port name), or none for an empty name.
TAVO_EXPORT void KTSIM_SetPort(LPCWSTR printer, LPCWSTR port, WORD kind) {
  // Built without the lock, which KTSIM_SetItem takes itself.
  Bytes b = portItem(wide(port), kind);
  KTSIM_SetItem(printer, "Port", b.data(), static_cast<DWORD>(b.size()));
}
TAVO_EXPORT void KTSIM_SetPrinterName(LPCWSTR printer, LPCWSTR newName) {
  Bytes b = nameItem(wide(newName));
  KTSIM_SetItem(printer, "PrinterName", b.data(), static_cast<DWORD>(b.size()));
}
// A renamed printer keeps its items under the new name.
TAVO_EXPORT void KTSIM_RenamePrinter(LPCWSTR printer, LPCWSTR newName) {
  Store& s = store();
  std::lock_guard g(s.lock);
  // A copy, since the erase below destroys the original. It also carries the recorded updates and
  // failure switches, and lets a rename to the same name keep its items.
  Printer moved = printerOf(s, wide(printer));
  s.printers.erase(wide(printer));
  moved.items["PrinterName"] = nameItem(wide(newName));
  s.printers[wide(newName)] = std::move(moved);
  for (auto& [h, session] : s.sessions)
    if (session.printer == wide(printer)) session.printer = wide(newName);
  // Must follow the loop above, because notify matches sessions by their new name. It signals
  // without comparing old and new values.
  notify(s, wide(newName), "PrinterName");
}
TAVO_EXPORT void KTSIM_RefuseOpen(LPCWSTR printer, BOOL refuse) {
  Store& s = store();
  std::lock_guard g(s.lock);
  printerOf(s, wide(printer)).refuseOpen = refuse != FALSE;
}
// The next `count` updates of the printer fail.
TAVO_EXPORT void KTSIM_FailUpdates(LPCWSTR printer, DWORD count) {
  Store& s = store();
  std::lock_guard g(s.lock);
  // Replaces what is left of an earlier count; 0 ends the failures.
  printerOf(s, wide(printer)).failUpdates = count;
}
// How many updates of the item the printer received (every item for a null
// item); with a buffer the last one's bytes (*size in: room, out: length).
TAVO_EXPORT DWORD KTSIM_GetUpdates(LPCWSTR printer, LPCSTR item, void* last, DWORD* size) {
  Store& s = store();
  std::lock_guard g(s.lock);
  const Printer& p = printerOf(s, wide(printer));
  DWORD n = 0;
  const Update* found = nullptr;
  for (const Update& u : p.updates)
    if (!item || u.item == item) {
      ++n;
      found = &u;
    }
  if (size) {
    // The room is read before *size is overwritten with the full length. With room 4 and a
    // 516-byte value, 4 bytes are copied and *size becomes 516. A null size copies nothing.
    DWORD room = *size;
    *size = found ? static_cast<DWORD>(found->value.size()) : 0;
    if (found && last) std::memcpy(last, found->value.data(), std::min<size_t>(room, found->value.size()));
  }
  return n;
}
TAVO_EXPORT void KTSIM_ClearUpdates(LPCWSTR printer) {
  Store& s = store();
  std::lock_guard g(s.lock);
  // The item values stay; only the record of calls is emptied.
  printerOf(s, wide(printer)).updates.clear();
}
// Open sessions of a printer and the notification sets they hold.
TAVO_EXPORT DWORD KTSIM_Sessions(LPCWSTR printer, DWORD* notifications) {
  Store& s = store();
  std::lock_guard g(s.lock);
  DWORD n = 0, sets = 0;
  for (const auto& [h, session] : s.sessions)
    if (session.printer == wide(printer)) {
      ++n;
      sets += static_cast<DWORD>(session.notifications.size());
    }
  if (notifications) *notifications = sets;
  return n;
}
