// The framework's "plugin:" operations: their tables, and running one under the grant.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "application_core.h"
#include "arguments.h"

namespace framework {

// The result of an operation: a value, or a refusal text.
struct OpResult {
  bool ok = true;
  nlohmann::json value;
  static OpResult refuse(std::string text) { return {false, std::move(text)}; }
};

// Operations that act for the calling window.
using Operation = OpResult (*)(ApplicationCore& app, WindowCore& caller, ArgReader& args);
// Operations on one window: the one the `label` argument names, else the caller's.
using WindowOperation = OpResult (*)(ApplicationCore& app, Window& target, ArgReader& args);

template <class Op>
using OperationTable = std::unordered_map<std::string_view, Op>;

// By "module|command".
const OperationTable<WindowOperation>& window_operations();
// The window module's operations on no particular window: the window list, monitors, the pointer.
const OperationTable<Operation>& desktop_operations();

// Operations that answer later, once, through the responder (from any thread). They read their
// arguments before they return.
using DeferredOperation = void (*)(ApplicationCore& app, WindowCore& caller, ArgReader& args,
                                   std::shared_ptr<Responder> responder);

// Adds the operations of a part built apart (the updater); they go before the tables above.
// Called before the application runs.
void add_deferred_operations(const OperationTable<DeferredOperation>& table);

// Runs one "plugin:" operation called from `caller`'s page, if the grant allows it there.
// `args` is null when the page sent raw bytes.
OpResult run_operation(ApplicationCore& app, WindowCore& caller, std::string_view name, const nlohmann::json* args);
// The same, answering through `responder`; deferred operations answer when they are done.
void run_operation(ApplicationCore& app, WindowCore& caller, std::string_view name, const nlohmann::json* args,
                   std::shared_ptr<Responder> responder);

}  // namespace framework
