// A small tmpfs mounted at a directory for one test, to run a program out of space
// for real. It mounts only where the test may (as root, with the right to mount);
// elsewhere `mounted()` is false and the test chooses another fault.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

class SmallFs {
 public:
  // Mounts a tmpfs of `bytes` (a whole number of pages) with mode 0700 at `dir`,
  // which must exist.
  SmallFs(std::string dir, std::size_t bytes);
  ~SmallFs();  // unmounts, discarding what the file system holds
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool mounted() const { return mounted_; }
  // Changes the size in place, keeping the files (false when it cannot).
  bool Resize(std::size_t bytes);
  // Fills the space that is left with the file `name`, so that the next write fails.
  void Fill(const std::string& name) const;
  // The bytes that unprivileged writers may still use.
  std::size_t Available() const;

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace testing_support
