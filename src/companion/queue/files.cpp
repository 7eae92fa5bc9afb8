// Names of the queue files that belong to one candidate.
#include <string>

#include "companion/queue/queue.h"

namespace companion::queue {

std::string CandidateFile(std::string_view digest) { return std::string(digest) + ".json"; }
std::string MarkerFile(std::string_view digest) { return std::string(digest) + ".attempt"; }
std::string ReceiptFile(std::string_view digest) { return std::string(digest) + ".receipt"; }

}  // namespace companion::queue
