// Internal helpers of the file area for other platform sources.
#pragma once
#include <string>

#include "platform/wintypes.h"

namespace tavo::files {
// mkdir -p; true when the folder exists afterwards.
bool MakeDirs(const std::string& hostPath);
// The system's error code for a host errno.
DWORD ErrorFromErrno(int err);
}  // namespace tavo::files
