// The YAML node list: the parser's events for one document, recorded as the flat
// node list that the tree walk takes, stopping early where the walk is bound to fail.

#include "tovo/recipe/yaml_events.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovo/recipe/yaml_parser.h"

namespace tovo::recipe::internal {

namespace {

// Past this nesting, or this many entries in one list or object, the walk is bound to
// fail where the reading already got, so the parser is not run further.
constexpr std::size_t kStopDepth = 64;
constexpr std::uint32_t kStopEntries = 8192;

base::Status Invalid(std::string_view detail) {
  std::string text = "/: invalid YAML/JSON: ";
  text += detail;
  return base::Fail(std::move(text));
}

base::Status OneDocument() { return base::Fail("/: exactly one document is required"); }

class NodeRecorder : public YamlEventSink {
 public:
  explicit NodeRecorder(std::vector<YamlNode>& nodes) : nodes_(nodes) {}

  // The outcome once the parser is done: its own failure, or what was recorded.
  base::Status Finish(base::Status parsed) {
    if (!status_) return status_;
    if (stopped_) {
      // Close what is open; the walk fails inside it.
      for (const Open& o : open_) nodes_[o.index].end = static_cast<std::uint32_t>(nodes_.size());
      return {};
    }
    if (!parsed) {
      // Text after the root that does not parse is text after the first document.
      if (root_done_) return OneDocument();
      return Invalid(parsed.error().text);
    }
    if (!document_seen_) return Invalid("EOF");
    return {};
  }

  bool DocumentStart() override {
    if (document_seen_) return Refuse(OneDocument());
    document_seen_ = true;
    return true;
  }
  bool DocumentEnd() override { return true; }

  bool Scalar(const NodeProperties& p, ScalarStyle style, std::string text) override {
    YamlNode n;
    n.type = YamlNodeType::Scalar;
    n.plain = style == ScalarStyle::Plain;
    n.text = std::move(text);
    return Add(p, std::move(n), false);
  }
  bool Alias() override {
    YamlNode n;
    n.type = YamlNodeType::Alias;
    return Add(NodeProperties{}, std::move(n), false);
  }
  bool CollectionStart(const NodeProperties& p, bool mapping, bool) override {
    YamlNode n;
    n.type = mapping ? YamlNodeType::Mapping : YamlNodeType::Sequence;
    return Add(p, std::move(n), true);
  }
  bool CollectionEnd() override {
    if (!skipped_.empty()) {
      skipped_.pop_back();
      return true;
    }
    nodes_[open_.back().index].end = static_cast<std::uint32_t>(nodes_.size());
    open_.pop_back();
    if (open_.empty()) root_done_ = true;
    return true;
  }

 private:
  struct Open {
    std::uint32_t index;
    bool mapping;
    std::uint32_t seen = 0;  // entries read, recorded or not
  };

  bool Refuse(base::Status st) {
    status_ = std::move(st);
    return false;
  }
  bool Stop() {
    stopped_ = true;
    return false;
  }

  bool Add(const NodeProperties& p, YamlNode n, bool starts) {
    if (root_done_) return Refuse(OneDocument());
    auto absurd = [](std::uint32_t count) { return count > kStopEntries; };
    // Once nesting or the entries of one collection are far past the limits, the walk
    // is bound to fail where it already can see, so the rest is not read.
    if (!skipped_.empty()) {
      if (absurd(++skipped_.back())) return Stop();
      if (starts) {
        skipped_.push_back(0);
        if (open_.size() + skipped_.size() > kStopDepth) return Stop();
      }
      return true;
    }
    if (!open_.empty()) {
      Open& o = open_.back();
      YamlNode& parent = nodes_[o.index];
      if (absurd(++o.seen)) return Stop();
      // Entries past the limit, and nodes below the depth limit, are left out: the
      // walk stops above them.
      if (!doomed_ && parent.count >= (o.mapping ? 2 * kMaxKeys : kMaxItems)) {
        parent.oversized = true;
        doomed_ = true;
      }
      if (doomed_ || open_.size() > kMaxDepth + 1) {
        if (starts) skipped_.push_back(0);
        return true;
      }
      const bool key = o.mapping && parent.count % 2 == 0;
      ++parent.count;
      // The walk looks at a key's kind and tag only; a value or item this deep fails.
      if (!key && open_.size() == kMaxDepth + 1) doomed_ = true;
    }
    n.anchored = p.anchored;
    if (p.tagged) {
      n.tagged = true;
      n.tag = ExplicitTag(p.tag);
    }
    nodes_.push_back(std::move(n));
    nodes_.back().end = static_cast<std::uint32_t>(nodes_.size());
    if (starts) {
      open_.push_back(Open{static_cast<std::uint32_t>(nodes_.size() - 1),
                           nodes_.back().type == YamlNodeType::Mapping});
    } else if (open_.empty()) {
      root_done_ = true;
    }
    return true;
  }

  std::vector<YamlNode>& nodes_;
  std::vector<Open> open_;
  // Entries so far of each open collection inside a subtree that is left out.
  std::vector<std::uint32_t> skipped_;
  // Set once a node is recorded at which the walk is bound to fail (a value below the
  // depth limit, a list or object past its size limit): the walk never looks past it,
  // so the rest of the document is only parsed, not recorded.
  bool doomed_ = false;
  bool document_seen_ = false, root_done_ = false, stopped_ = false;
  base::Status status_;
};

}  // namespace

base::Status ReadYaml(std::string_view bytes, std::vector<YamlNode>& nodes) {
  NodeRecorder recorder(nodes);
  base::Status parsed = ParseYaml(bytes, recorder);
  return recorder.Finish(std::move(parsed));
}

}  // namespace tovo::recipe::internal
