// The YAML 1.2 reader: a scanner turns the text into tokens and a parser turns the
// tokens into the events of one stream, handed to a sink as they are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tovo::recipe::internal {

enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// What a node carries besides its content: an anchor, and its explicit tag resolved
// to a full tag ("tag:yaml.org,2002:str", "!local", "!" for the non-specific tag).
struct NodeProperties {
  bool anchored = false;
  bool tagged = false;
  std::string tag;
};

// Receives the events in reading order. Each call returns false to end the reading
// there, which is no error.
class YamlEventSink {
 public:
  virtual ~YamlEventSink() = default;
  virtual bool DocumentStart() = 0;
  virtual bool DocumentEnd() = 0;
  virtual bool Scalar(const NodeProperties& properties, ScalarStyle style, std::string text) = 0;
  virtual bool Alias() = 0;
  virtual bool CollectionStart(const NodeProperties& properties, bool mapping, bool flow) = 0;
  virtual bool CollectionEnd() = 0;
};

// Reads `text` (valid UTF-8) as a YAML 1.2 stream into `sink`. A syntax error fails
// with "line L, column C: what went wrong" (1-based, columns in code points).
base::Status ParseYaml(std::string_view text, YamlEventSink& sink);

}  // namespace tovo::recipe::internal
