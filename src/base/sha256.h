// SHA-256 and hexadecimal text, on libcrypto.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/sink.h"

namespace base {

// The 32 raw bytes of SHA-256 over `data`.
std::string Sha256(std::string_view data);

// Lowercase hexadecimal digits of `bytes`, two per byte, high half first.
std::string Hex(std::string_view bytes);

inline std::string Sha256Hex(std::string_view data) { return Hex(Sha256(data)); }

// SHA-256 over all that is written to it, so that a long text is hashed as it is
// made instead of being held whole.
class Sha256Sink : public Sink {
 public:
  Sha256Sink();
  ~Sha256Sink() override;
  Sha256Sink(const Sha256Sink&) = delete;
  Sha256Sink& operator=(const Sha256Sink&) = delete;

  bool Write(std::string_view data) override;
  // The 32 raw bytes over everything written; the sink is spent.
  std::string Finish();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace base
