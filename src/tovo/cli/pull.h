// The bundle writer: a verified recipe graph as one canonical file per recipe
// under "recipes/" and the whole manifest in "tovo.lock.json".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "tovo/resolver/manifest.h"

namespace tovo::cli {

// Verifies the manifest (and, when `target` is given, that it answers that resolve
// request), checks every target, then writes the bundle into `dir` through
// directory descriptors that never follow a link: each file created exclusively,
// the lock file last, or with `force` every file first written to a temporary file,
// the old lock file taken away, each recipe file put in place and the new lock file
// last. A failure leaves the output as it was. A pull killed part-way leaves the old
// bundle, the new one, or recipe files without a lock file, and possibly temporary
// files, which the next pull with `force` removes.
base::Status Pull(std::string_view dir, bool force, const resolver::Manifest& m,
                  const base::json::Object* target = nullptr);

// Refuses a path with a ".." component or with a symbolic link on its absolute form,
// which it returns otherwise.
base::Result<std::string> SafePath(std::string_view path);

// The lock file's bytes: the manifest as printed, and a line feed.
std::string LockFileBytes(const resolver::Manifest& m);

}  // namespace tovo::cli
