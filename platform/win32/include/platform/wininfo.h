// Windows build: the SDK's headers (see sdk.h).
#pragma once
#include "platform/sdk.h"
