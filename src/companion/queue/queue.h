// The private queue: `Prepare` checks a candidate and keeps its recipe document
// under its digest; `Share` publishes a queued candidate through the client, once,
// guarded by an attempt marker before the run and recorded by a receipt after it.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::queue {

// Queue file names of the candidate with digest `digest`.
std::string CandidateFile(std::string_view digest);  // digest + ".json"
std::string MarkerFile(std::string_view digest);     // digest + ".attempt"
std::string ReceiptFile(std::string_view digest);    // digest + ".receipt"

inline constexpr std::string_view kMarkerText = "inspect registry before any manual recovery\n";
inline constexpr std::string_view kReceiptText = "published\n";

// Temporary names in the queue: hidden, and never taken for a candidate or a buffer.
inline constexpr base::TempName kQueueTemp{".tovo-agent-", ".tmp"};

// Checks `candidate`, queues its recipe document unless a private file with exactly
// its bytes is already there (anything else at the name is replaced, whole), and
// returns the prepare result. A refused candidate writes nothing.
base::Result<base::json::Value> Prepare(const core::App& app, const base::json::Value& candidate);

// Publishes the queued candidate `digest` (64 lowercase hexadecimal digits) after
// proving it unchanged and checking it again; returns the share result. The marker
// and the receipt appear only whole, or not at all; nothing in the queue is removed
// or rewritten on any path.
base::Result<base::json::Value> Share(const core::App& app, std::string_view digest);

}  // namespace companion::queue
