// The test registry's answer to POST "/imports": it validates the uploaded pack
// with the client's own checks and reports each item as imported (draft,
// publish) or planned (preview).
#pragma once

#include <optional>

#include "registry/registry.h"

namespace testing_support {

std::optional<Reply> ImportReply(const RecordedRequest& request);

}  // namespace testing_support
