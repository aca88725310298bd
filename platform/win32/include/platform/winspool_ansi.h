// Windows build: the SDK's headers (see sdk.h).
#pragma once
#include "platform/sdk.h"

// Bytes the ANSI public part is shorter than the wide one.
#define DEVMODE_ANSI_SHRINK (sizeof(DEVMODEW) - sizeof(DEVMODEA))
