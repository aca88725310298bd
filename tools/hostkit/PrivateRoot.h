// The simulated system (registry, spooler, spool and temporary folders) a
// host program runs in. Two runs sharing one would see each other's
// printers and settings, so each run gets a system root of its own in the
// host's temporary folder, removed when the run ends, even by SIGINT or
// SIGTERM (LeftOvers). TAVO_SYSTEM_ROOT, when set, names a shared root
// instead, which is kept.
#pragma once

#include <string>

#include "tools/hostkit/LeftOvers.h"

class PrivateRoot {
 public:
  PrivateRoot() = default;
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;
  ~PrivateRoot() = default;  // the LeftOver removes the folder

  // Makes and sets the private root for `program` unless TAVO_SYSTEM_ROOT is
  // set; false with *error when it cannot be made. Call before any registry
  // or spooler call.
  bool Make(const char* program, std::string* error);
  // The folder made, empty with a shared root.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  LeftOver leftOver_;
};
