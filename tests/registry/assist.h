// The test registry's assistant (POST /assist): it runs no model. It picks the
// published recipes whose id, title or tags share words with the task, compiles
// their context with the request's options and answers with their steps.
#pragma once

#include "registry/catalogue.h"
#include "registry/registry.h"

namespace testing_support {

Reply AssistReply(const Catalogue& published, const RecordedRequest& request);

}  // namespace testing_support
