// Simulation controls of the devices behind local ports: what a USB printer
// class driver or a serial line would reach. A test or tool attaches a
// device (e.g. the simulated printer) under a port name; port monitors
// reach it through tavo_sim_Device* by that name. Calls to one device are
// not serialised by the platform. Detaching waits for calls in flight, so a
// device must not detach itself from inside a call.
#pragma once
#include "platform/wintypes.h"

struct TAVO_SIM_DEVICE {
  void* context;
  // Moves up to size bytes to the device: *moved = bytes taken; the result
  // is 0 or a Win32 error (bytes may have moved before it).
  DWORD (*write)(void* context, const BYTE* data, DWORD size, DWORD* moved);
  // Bytes the device has for the host: *got = bytes given (0: nothing now).
  DWORD (*read)(void* context, BYTE* buffer, DWORD size, DWORD* got);
  // Device requests (IOCTL_* of winmonitor.h): *returned = answer bytes.
  // ERROR_INVALID_FUNCTION for a request it does not know.
  DWORD (*control)(void* context, DWORD controlId, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                   DWORD* returned);
};

extern "C" {
// Attaches or replaces the device of a port name (any case).
WINAPI_EXPORT BOOL tavo_sim_AttachDevice(LPCWSTR port, const TAVO_SIM_DEVICE* device);
WINAPI_EXPORT void tavo_sim_DetachDevice(LPCWSTR port);
// The calls of a port monitor; ERROR_DEV_NOT_EXIST when nothing is attached.
WINAPI_EXPORT BOOL tavo_sim_DevicePresent(LPCWSTR port);
WINAPI_EXPORT DWORD tavo_sim_DeviceWrite(LPCWSTR port, const BYTE* data, DWORD size, DWORD* moved);
WINAPI_EXPORT DWORD tavo_sim_DeviceRead(LPCWSTR port, BYTE* buffer, DWORD size, DWORD* got);
WINAPI_EXPORT DWORD tavo_sim_DeviceControl(LPCWSTR port, DWORD controlId, const BYTE* in, DWORD inSize, BYTE* out,
                                           DWORD outSize, DWORD* returned);
}

#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55L
#endif
