// Pictures of the pages' windows for a person to look at: written where
// TAVO_PICTURE_DIR names (kept), else into the test's own folder (removed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/tavo_sim_picture.h"
#include "platform/windows.h"

namespace pages_test {

class PictureFolder {
 public:
  PictureFolder() {
    if (const char* keep = std::getenv("TAVO_PICTURE_DIR"); keep != nullptr && *keep) {
      dir_ = keep;
      keep_ = true;
    } else {
      const char* tmp = std::getenv("TAVO_TEST_TMP");
      dir_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/pages_pictures_" + std::to_string(getpid()) + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this));
    }
    std::system(("mkdir -p '" + dir_ + "'").c_str());
  }
  ~PictureFolder() {
    if (!keep_) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;
  // Writes the window's picture as <name>.png; false when it cannot.
  bool Save(HWND window, const std::string& name) const {
    return tavo_sim_SaveWindowPng(window, (dir_ + "/" + name + ".png").c_str()) != FALSE;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool keep_ = false;
};

}  // namespace pages_test
