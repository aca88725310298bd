/*
 * Sets up and takes down the device object; its lock exists from construction until the workers
 * have been waited for and the retrieved handle has been given back.
 */
#include "devconfig/AdcDevice.h"

#include <cstring>

#include "devconfig/AdcProgressTask.h"
#include "platform/wininfo.h"

void AdcCopyText(char* out, size_t cap, const char* text) {
  if (!cap) return;
  // One byte is kept for the terminator: a cap of 4 turns "abcdef" into "abc". Null gives an empty
  // text.
  size_t n = text ? strnlen(text, cap - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

AdcDevice::AdcDevice(const char* portAddressLibrary, const char* discoveryLibrary)
    : resources(nullptr, GetUserDefaultLangID()), portAddress(portAddressLibrary), discovery(discoveryLibrary) {
  InitializeCriticalSection(&lock);
}

// Workers first: they may still be inside the discovery library and hold
// the device.
AdcDevice::~AdcDevice() {
  delete tasks;
  tasks = nullptr;
  if (retrieved) discovery.UnInit(retrieved);
  retrieved = nullptr;
  DeleteCriticalSection(&lock);
}

const char* AdcDevice_Community(const AdcDevice* d) { return d->community[0] ? d->community : "morvik"; }
