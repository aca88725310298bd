/*
 * Carries one job to its destination through Open, Write and Commit, in that order. Open chooses
 * the kind and leaves a descriptor in fd_, Write appends to it, and Commit closes it and, for a
 * regular file, renames temp_ over target_. Each failure in these goes through failed, which calls
 * Abort, so the object must be opened again before more is written.
 */
#include "tools/hostkit/JobOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::string JobOutput_FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // Some file systems report size 0 for a link, hence the 4096 fallback.
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
    if (n <= 0) return p;
    to.resize(static_cast<size_t>(n));
    // A relative link counts from its own folder: "/d/link.prn" naming "real/target.prn" becomes
    // "/d/real/target.prn".
    if (to[0] != '/') {
      const std::filesystem::path parent = std::filesystem::path(p).parent_path();
      if (!parent.empty()) to = (parent / to).string();
    }
    p = to;
  }
  return p;
}

bool JobOutput::failed(const std::string& why, std::string* error) {
  *error = "cannot write the job file " + path_ + ": " + why;
  Abort();
  return false;
}

bool JobOutput::Open(const std::string& path, std::string* error) {
  Abort();
  path_ = path;
  target_ = path;
  if (path == "-") {
    kind_ = Kind::StandardOutput;
    fd_ = STDOUT_FILENO;
    return true;
  }
  target_ = JobOutput_FollowLinks(path);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failed(std::strerror(EISDIR), error);
  if (exists && !S_ISREG(st.st_mode)) {
    kind_ = Kind::Device;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0 ? true : failed(std::strerror(errno), error);
  }
  kind_ = Kind::File;
  // The replacement must be allowed where the file itself may not be written.
  if (exists && ::access(target_.c_str(), W_OK) != 0) return failed(std::strerror(errno), error);
  const std::filesystem::path p(target_);
  const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::string name = p.filename().string();
  name.insert(name.begin(), '.');  // (gcc 12 warns falsely on "." + name)
  name += ".XXXXXX";
  // The same folder means the same file system, which rename needs.
  temp_ = (dir / name).string();
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    const int e = errno;
    temp_.clear();
    return failed(std::strerror(e), error);
  }
  tempLeftOver_ = LeftOver(LeftOvers_AddFile(temp_));
  // mkstemp's 0600 would outlive the rename: an existing file keeps its
  // mode, a new one gets a file's usual mode.
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) return failed(std::strerror(errno), error);
  return true;
}

bool JobOutput::Write(const std::vector<uint8_t>& bytes, std::string* error) {
  if (fd_ < 0) return failed("not open", error);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(std::strerror(n < 0 ? errno : EIO), error);
    // A write may take only part of the bytes, so the next one starts after them.
    done += static_cast<size_t>(n);
  }
  return true;
}

bool JobOutput::Commit(std::string* error) {
  if (fd_ < 0) return failed("not open", error);
  if (kind_ == Kind::StandardOutput) {
    fd_ = -1;
    return true;
  }
  // Flushed before the rename, so the name never moves to data that failed to reach the disk.
  if (kind_ == Kind::File && ::fsync(fd_) != 0) return failed(std::strerror(errno), error);
  const int fd = fd_;
  // Cleared before the close, so that Abort after a failed close doesn't close the same number
  // twice.
  fd_ = -1;
  if (::close(fd) != 0) return failed(std::strerror(errno), error);
  if (kind_ == Kind::Device) return true;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed(std::strerror(errno), error);
  // Kept only after the rename; until then a failure or a signal still removes the temporary file.
  tempLeftOver_.Keep();
  temp_.clear();
  return true;
}

// Does nothing when repeated or after a Commit, so Open and the destructor can call it freely.
void JobOutput::Abort() {
  if (fd_ >= 0 && kind_ != Kind::StandardOutput) ::close(fd_);
  fd_ = -1;
  tempLeftOver_.Undo();
  temp_.clear();
}
