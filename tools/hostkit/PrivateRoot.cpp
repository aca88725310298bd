/*
 * Gives a run its own system root: Make creates a uniquely named folder, registers its removal and
 * hands it to the simulator. A non-empty TAVO_SYSTEM_ROOT skips all of it.
 */
#include "tools/hostkit/PrivateRoot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/tavo_sim.h"

bool PrivateRoot::Make(const char* program, std::string* error) {
  const char* shared = std::getenv("TAVO_SYSTEM_ROOT");
  if (shared != nullptr && *shared != '\0') return true;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string pattern = (tmp / (std::string(program) + "-system-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a system root in " + tmp.string() + ": " + std::strerror(errno);
    return false;
  }
  folder_ = pattern;
  // Registered before the simulator gets the folder, so a signal during that call still removes
  // it.
  leftOver_ = LeftOver(LeftOvers_AddFolder(folder_));
  if (!tavo_sim_SetSystemRoot(folder_.c_str())) {
    *error = "cannot use the system root " + folder_;
    leftOver_.Undo();
    folder_.clear();
    return false;
  }
  return true;
}
