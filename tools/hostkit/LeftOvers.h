// What a host program must not leave behind when it stops early: files it
// is making (a job file's temporary copy, a picture being written), a folder
// of its own (a private system root) and children it started. Each is
// registered with the undo that removes it; a run that fails undoes them in
// its own cleanup, and SIGINT or SIGTERM runs every registered undo, newest
// first, on a thread of its own, then ends the process with 128 + signal.
// Thread-safe. An undo runs at most once and must not call back in here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Handlers for SIGINT and SIGTERM; SIGPIPE ignored, so a reader that goes
// away makes a write fail with EPIPE instead of ending the process with
// half a job written. Call once, early in main, before any thread starts.
void LeftOvers_Install();

// Registers an undo; the token forgets it again (LeftOvers_Keep) or runs it
// (LeftOvers_Undo). Tokens are never 0.
uint64_t LeftOvers_Add(std::function<void()> undo);
// A file that goes unless kept.
uint64_t LeftOvers_AddFile(const std::string& path);
// A folder that goes with everything in it unless kept.
uint64_t LeftOvers_AddFolder(const std::string& path);
// Forgets the undo: what it would remove is wanted now. 0 is ignored.
void LeftOvers_Keep(uint64_t token);
// Runs the undo now and forgets it. 0 is ignored.
void LeftOvers_Undo(uint64_t token);

// Test hook: runs every registered undo as a signal would, without ending
// the process; the number run.
size_t LeftOvers_UndoAll();

// A registered undo as a scope: undone when the scope ends, unless kept.
class LeftOver {
 public:
  LeftOver() = default;
  explicit LeftOver(uint64_t token) : token_(token) {}
  LeftOver(const LeftOver&) = delete;
  LeftOver& operator=(const LeftOver&) = delete;
  LeftOver(LeftOver&& o) noexcept : token_(o.token_) { o.token_ = 0; }
  LeftOver& operator=(LeftOver&& o) noexcept {
    if (this != &o) {
      Undo();
      token_ = o.token_;
      o.token_ = 0;
    }
    return *this;
  }
  ~LeftOver() { Undo(); }
  void Keep() {
    LeftOvers_Keep(token_);
    token_ = 0;
  }
  void Undo() {
    LeftOvers_Undo(token_);
    token_ = 0;
  }

 private:
  uint64_t token_ = 0;
};
