// Internal: what the dialog manager asks of the resource area.
#pragma once
#include <cstddef>

namespace tavo::win {

// True when p lies inside a resource of a loaded module; *remaining gets
// the bytes from p to the end of that resource.
bool ResourceBytesFrom(const void* p, size_t* remaining);

}  // namespace tavo::win
