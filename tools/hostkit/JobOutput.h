// Where a host program puts the job it made. A regular file (or a name not
// yet taken) is written as a temporary file beside it and renamed over it
// once whole, so a failed or interrupted run leaves the old file or none;
// a symbolic link is followed to the file it names. A device, FIFO or
// socket is opened and written as it is: renaming over it would replace the
// device with a file. "-" is standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hostkit/LeftOvers.h"

class JobOutput {
 public:
  enum class Kind { File, Device, StandardOutput };

  JobOutput() = default;
  JobOutput(const JobOutput&) = delete;
  JobOutput& operator=(const JobOutput&) = delete;
  ~JobOutput() { Abort(); }

  // Opens the way to `path`, before the job is made, so an output that
  // cannot be written fails first. False with *error "cannot write the job
  // file PATH: why". A FIFO's open waits for its reader.
  bool Open(const std::string& path, std::string* error);
  // The whole job. False with *error as for Open.
  bool Write(const std::vector<uint8_t>& bytes, std::string* error);
  // A file takes its name (flushed first); a device or standard output is
  // flushed and let go. False with *error; nothing is left under the name.
  bool Commit(std::string* error);
  // Drops the temporary file; the target keeps what it held.
  void Abort();

  Kind kind() const { return kind_; }
  // The file the job lands in, links followed (File only); the path as given otherwise.
  const std::string& target() const { return target_; }

 private:
  bool failed(const std::string& why, std::string* error);

  Kind kind_ = Kind::File;
  std::string path_;     // as given
  std::string target_;
  std::string temp_;     // File: the temporary file beside the target
  LeftOver tempLeftOver_;
  int fd_ = -1;
};

// `path` with every symbolic link of its last component followed (at most
// 40); a link whose target does not exist yet gives that target.
std::string JobOutput_FollowLinks(const std::string& path);
