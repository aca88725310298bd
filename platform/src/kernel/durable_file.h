// Internal: whole-file replacement that a crash cannot tear. The new content
// goes to a temporary file beside the target, is flushed to disk, and is
// renamed over the target; the folder is flushed last. Readers therefore see
// the old file or the new one. Stores (registry hives, profile files) call
// this for every change; tests inject failures between the steps.
#pragma once
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace tavo::durable {

// Which store a failure injection aims at.
enum class Channel : int { Registry = 0, Profile = 1, Count = 2 };

// Writes `data` as the new content of `path` (its folder made first when
// makeFolder; otherwise a missing folder fails with ERROR_PATH_NOT_FOUND).
// false with *error (a system error number) when the file was not replaced;
// the old content is then intact. The temporary file ("<path>.new.<pid>.<n>")
// is this call's own; a crash may leave it, and readers ignore it. Callers
// that read, change and write a file shared by processes hold their own lock
// around all three.
bool Replace(const std::string& path, std::string_view data, Channel channel, bool makeFolder, DWORD* error);

// Reads a whole file; false when it does not exist or cannot be read.
bool ReadAll(const std::string& path, std::string* data);

// Makes the n-th next Replace on the channel fail at `step` (TAVO_SIM_STEP_*);
// n <= 0 switches it off.
void InjectFailure(Channel channel, int n, int step);

}  // namespace tavo::durable
