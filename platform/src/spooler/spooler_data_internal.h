// Internal: helpers shared by the printer-data, printer-information, driver
// and forms sources of the spooler.
#pragma once
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winspool.h"
#include "spooler/spooler_internal.h"

namespace tavo::spool {

// Registry path (below HKLM) of a printer's key.
std::u16string PrinterKeyPath(const Printer& printer);

// Answers a printer-data value the printer's own data does not hold, as the
// port's language monitor would (GetPrinterDataFromPort). ERROR_FILE_NOT_FOUND
// when it has no such value. Installed by whoever attaches monitors; called
// without SpoolerMutex held.
using PortDataProvider = DWORD (*)(std::u16string_view printerName, std::u16string_view valueName, DWORD* type,
                                   BYTE* data, DWORD size, DWORD* needed);
void SetPortDataProvider(PortDataProvider provider);

// The printer's default device mode (empty when none is set) and the
// current user's own one. Caller holds SpoolerMutex.
std::vector<BYTE> DefaultDevMode(const Printer& printer);
std::vector<BYTE> UserDevMode(const Printer& printer);

// Lays out a record of fixed size followed by the strings and blocks its
// pointer members refer to, then copies it to the caller's buffer with the
// pointers made absolute.
class RecordPacker {
 public:
  explicit RecordPacker(size_t recordSize) : bytes_(recordSize, 0) {}
  // Appends a NUL-terminated text for the pointer at `field`; a null text
  // leaves the pointer null.
  void Text(size_t field, const std::u16string* text) {
    if (!text) return;
    Block(field, text->c_str(), (text->size() + 1) * sizeof(char16_t), 2);
  }
  void Text(size_t field, const std::u16string& text) { Text(field, &text); }
  void Narrow(size_t field, const std::string* text) {
    if (!text) return;
    Block(field, text->c_str(), text->size() + 1, 1);
  }
  void Block(size_t field, const void* data, size_t size, size_t align) {
    while (bytes_.size() % align) bytes_.push_back(0);
    fixups_.push_back({field, bytes_.size()});
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  template <typename T>
  void Put(size_t field, T value) {
    std::memcpy(bytes_.data() + field, &value, sizeof value);
  }
  size_t Size() const { return bytes_.size(); }
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  const std::vector<std::pair<size_t, size_t>>& Fixups() const { return fixups_; }  // (field, data offset)
  void CopyTo(BYTE* out) const {
    std::memcpy(out, bytes_.data(), bytes_.size());
    for (const auto& f : fixups_) {
      BYTE* target = out + f.second;
      std::memcpy(out + f.first, &target, sizeof target);
    }
  }

 private:
  std::vector<BYTE> bytes_;
  std::vector<std::pair<size_t, size_t>> fixups_;
};

// Copies several packed records (an array followed by their data) to the
// caller: FALSE with ERROR_INSUFFICIENT_BUFFER and *needed when it does not fit.
BOOL DeliverRecords(const std::vector<RecordPacker>& records, size_t recordSize, BYTE* buffer, DWORD size,
                    DWORD* needed);

}  // namespace tavo::spool
