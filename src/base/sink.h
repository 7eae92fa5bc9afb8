// Where a command writes its output: a file descriptor, or a string in tests.
#pragma once

#include <string>
#include <string_view>

namespace base {

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes all of `data`; false when the write failed.
  virtual bool Write(std::string_view data) = 0;
};

class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(std::string_view data) override;

 private:
  int fd_;
};

class StringSink : public Sink {
 public:
  bool Write(std::string_view data) override {
    text.append(data);
    return true;
  }
  std::string text;
};

}  // namespace base
