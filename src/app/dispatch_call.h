// The answer side of command calls: encoding a body's result, and a call that a body answers later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/records.h"
#include "framework/application.h"
#include "framework/arguments.h"

namespace app {

// Ordered, so that records keep their members in their documented order.
using AnswerJson = nlohmann::ordered_json;

struct CommandReply {
  bool ok = true;  // false: a refusal whose value is the text
  AnswerJson value;
};

AnswerJson encode(std::nullptr_t);
AnswerJson encode(bool value);
AnswerJson encode(const std::string& text);
AnswerJson encode(const char*) = delete;  // would silently pick the bool overload
AnswerJson encode(const std::optional<std::string>& text);
AnswerJson encode(const std::optional<CursorPos>& pos);
AnswerJson encode(const std::optional<BallPosition>& ball);
AnswerJson encode(const std::optional<AuthCache>& cache);
AnswerJson encode(const std::vector<std::uint8_t>& bytes);
AnswerJson encode(const PackProgress& progress);

void deliver(framework::Responder& responder, const CommandReply& reply);

// A call whose body answers after the dispatch has returned, possibly from another thread.
// The payload is copied: the page's payload lives only as long as the dispatch. Copies share
// the payload and the responder, and the framework counts only the first answer.
class DeferredCall {
 public:
  explicit DeferredCall(const framework::Invocation& call);

  const std::string& command() const { return command_; }
  // Reads the arguments from the owned payload; the reader is valid while a copy of this call lives.
  framework::ArgReader arguments() const { return framework::ArgReader(command_, payload_.get()); }
  void answer(const CommandReply& reply) const;

 private:
  std::string command_;
  std::shared_ptr<const nlohmann::json> payload_;  // null: the page sent raw bytes
  std::shared_ptr<framework::Responder> responder_;
};

}  // namespace app
