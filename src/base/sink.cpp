/*
 * Writes go through WriteAll; false when it returns no value.
 */
#include "base/sink.h"

#include "base/file.h"

namespace base {

bool FdSink::Write(std::string_view data) { return WriteAll(fd_, data).has_value(); }

}  // namespace base
