/*
 * Checks that a call comes from the app's own page, then passes it to an operation or a program
 * command.
 */
#include "router.h"

#include <utility>

#include "operations.h"

namespace framework {

void route_call(ApplicationCore& app, WindowCore& caller, BridgeMessage& msg, std::shared_ptr<Responder> responder) {
  const std::string& name = msg.name;
  if (msg.nonce != caller.nonce() || !caller.has_own_document()) {
    // Not the app's own page: nothing may run, whatever was asked.
    responder->reject("Command " + name + " not allowed by ACL");
    return;
  }
  if (!msg.refusal.empty()) {
    responder->reject(msg.refusal);
    return;
  }
  // The operation takes over the responder here, so this function must not answer afterwards.
  if (name.starts_with("plugin:")) {
    run_operation(app, caller, name, msg.bytes ? nullptr : &msg.args, std::move(responder));
    return;
  }
  // call.args points into msg, so it is valid only while msg lives.
  Invocation call;
  call.label = std::string(caller.label());
  call.name = name;
  call.responder = responder;
  call.bytes_payload = msg.bytes;
  if (!msg.bytes) call.args = &msg.args;
  if (!app.run_command(call)) responder->reject("Command " + name + " not found");
}

}  // namespace framework
