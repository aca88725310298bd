// Windows build: the SDK's headers (see sdk.h), and the device requests the
// language monitor passes to the port monitor, which come from driver-kit
// headers Debian's mingw-w64 lacks (ntddpar.h) or cannot take alone
// (usbprint.h).
#pragma once
#include "platform/sdk.h"

#ifndef IOCTL_PAR_QUERY_DEVICE_ID
#define IOCTL_PAR_QUERY_DEVICE_ID 0x0016000C  // IEEE 1284 device ID, 2-byte big-endian length first
#define IOCTL_PAR_QUERY_RAW_DEVICE_ID 0x00160030
#endif
#ifndef IOCTL_USBPRINT_GET_LPT_STATUS
#define IOCTL_USBPRINT_GET_LPT_STATUS 0x00220030
#define IOCTL_USBPRINT_GET_1284_ID 0x00220034
#define IOCTL_USBPRINT_SOFT_RESET 0x00220040
#define IOCTL_USBPRINT_VENDOR_GET_COMMAND 0x00220414
#endif
