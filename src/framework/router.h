// Routes one call from a page: the trust check, then the program's commands or the operations.
#pragma once

#include <memory>

#include "application_core.h"
#include "bridge_message.h"

namespace framework {

// Answers every call once. A call that does not carry the window's nonce, or comes while the
// view shows a document of another origin, is refused whatever it asks, as an operation
// without a grant.
void route_call(ApplicationCore& app, WindowCore& caller, BridgeMessage& message, std::shared_ptr<Responder> responder);

}  // namespace framework
