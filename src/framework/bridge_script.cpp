/*
 * Builds the JavaScript that links a page with the native side, plus two scripts that report what
 * has reached the screen. bridge_script sets per-page constants in front of a fixed body that uses
 * them by name, so `label`, `nonce` and `extra` must be spelled alike in both. Calls go out
 * through the `tidlo` handler and return as JSON text holding `ok` with a value or an error;
 * events enter through __TIDLO_DELIVER__. The two reporting scripts take nothing from C++ and post
 * to handlers of their own.
 */
#include "bridge_script.h"

#include <nlohmann/json.hpp>

namespace framework {

namespace {

// maxDepth and its message must match kMaxArgumentDepth and refusal_text. The root counts as level
// 1, and `seen` ends the walk on cycles. A typed view sends just its own window: 4 bytes over a
// 100-byte buffer give 4 numbers. Native registration is shared per event: two listeners on one
// event post a single listen, and only removing the last posts unlisten. deliver walks a copy of
// the set, so a listener may remove itself during delivery, and one that throws is logged without
// stopping the others.
constexpr std::string_view kBridgeBody = R"JS(
  const handler = window.webkit.messageHandlers.tidlo;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let nextId = 1;

  // The engine converts posted values recursively and dies on very deep ones, before the native
  // reader can refuse them: measure without recursion and refuse here with the reader's text.
  const maxDepth = 128;
  function tooDeep(root) {
    const seen = new Set();
    const stack = [[root, 1]];
    while (stack.length) {
      const [v, depth] = stack.pop();
      if (v === null || typeof v !== 'object' || seen.has(v)) continue;
      if (depth > maxDepth) return true;
      seen.add(v);
      for (const k of Object.keys(v)) stack.push([v[k], depth + 1]);
    }
    return false;
  }

  function invoke(cmd, args) {
    const msg = { n: nonce, cmd: String(cmd) };
    if (args !== null && typeof args === 'object' && !ArrayBuffer.isView(args) &&
        !(args instanceof ArrayBuffer) && tooDeep(args)) {
      return Promise.reject('Command ' + msg.cmd + ' refused: its arguments are nested more than ' +
                            maxDepth + ' levels deep');
    }
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      msg.bytes = Array.from(view);
    } else {
      msg.args = args === undefined ? {} : args;
    }
    return post(msg).then((text) => {
      const r = JSON.parse(text);
      if (r && r.ok === true) return r.value;
      throw r && 'error' in r ? r.error : 'no answer';
    });
  }

  function listen(event, fn) {
    const id = nextId++;
    let set = listeners.get(event);
    const first = !set;
    if (first) listeners.set(event, (set = new Map()));
    set.set(id, fn);
    const registered = first ? invoke('plugin:event|listen', { event }) : Promise.resolve();
    return registered.then(() => id, (err) => {
      set.delete(id);
      if (set.size === 0) listeners.delete(event);
      throw err;
    });
  }

  function unlisten(event, id) {
    const set = listeners.get(event);
    if (!set || !set.delete(id) || set.size > 0) return Promise.resolve();
    listeners.delete(event);
    return invoke('plugin:event|unlisten', { event });
  }

  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set) return;
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const [id, fn] of [...set]) {
      try { fn({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }

  function convertFileSrc(path) {
    return 'tidlo-asset://localhost/' + encodeURIComponent(path);
  }

  Object.defineProperty(window, '__TIDLO_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__TIDLO_BRIDGE__', {
    value: Object.freeze({ ...extra, label, invoke, listen, unlisten, convertFileSrc }),
  });
)JS";

}  // namespace

std::string bridge_script(std::string_view label, std::string_view nonce, std::string_view test_server_base) {
  // The wrapper keeps the constants out of the page's global scope; the nonce is not put on the
  // bridge object. The early return lets the script run twice in one window: the properties cannot
  // be redefined, so a second pass would throw.
  std::string s = "(function () {\n  'use strict';\n  if (window.__TIDLO_BRIDGE__) return;\n";
  // Dumping as JSON yields a quoted, escaped literal: a label a"b arrives as "a\"b". Input that is
  // not valid UTF-8 makes dump throw.
  s += "  const label = " + nlohmann::json(std::string(label)).dump() + ";\n";
  s += "  const nonce = " + nlohmann::json(std::string(nonce)).dump() + ";\n";
  // The body spreads `extra` before the bridge's own members, so nothing in it can replace them.
  // With no base it is an empty object and testServerBase does not exist.
  s += "  const extra = " +
       (test_server_base.empty() ? std::string("{}")
                                 : nlohmann::json{{"testServerBase", std::string(test_server_base)}}.dump()) +
       ";\n";
  s += kBridgeBody;
  s += "})();\n";
  return s;
}

// `buffered` also delivers a paint that happened before the observer was set up, and `sent` limits
// the script to one message.
std::string first_paint_script() {
  return R"JS(
(function () {
  var sent = false;
  function send() {
    if (sent) return;
    sent = true;
    window.webkit.messageHandlers.tidloPainted.postMessage('');
  }
  try {
    new PerformanceObserver(function (list) {
      if (list.getEntriesByName('first-contentful-paint').length) send();
    }).observe({ type: 'paint', buffered: true });
  } catch (e) {
    // without paint timing the shell's own waits decide
  }
})();
)JS";
}

// Posts a stage name and a time, such as "content 1700000000000", once per stage. Looking happens
// only on a document change, so the script has to be in place before the page fills its root.
// Observation ends when both stages are found or after 15 seconds; a stage missing by then goes
// unreported.
std::string first_frame_script() {
  // The moment (wall clock, ms) each stage of main's start is first on screen: "content" once the
  // root holds anything, "signed-in" once the signed-in frame shows its to-dos. A stage counts
  // when the rendering update that first holds it has run (the task after that frame's animation
  // callbacks). `window` is used only to reach the trace handler, so a harness may supply its own.
  return R"JS(
(function () {
  var stages = [['content', '#app > *'], ['signed-in', '.main-frame .todo-row']];
  var seen = {};
  var observer = null;
  function report(name) {
    requestAnimationFrame(function () {
      setTimeout(function () {
        window.webkit.messageHandlers.tidloTrace.postMessage(name + ' ' + Date.now());
      }, 0);
    });
  }
  function look() {
    var left = 0;
    for (var i = 0; i < stages.length; i++) {
      if (seen[stages[i][0]]) continue;
      if (document.querySelector(stages[i][1])) {
        seen[stages[i][0]] = true;
        report(stages[i][0]);
      } else {
        left++;
      }
    }
    if (!left && observer) observer.disconnect();
  }
  observer = new MutationObserver(look);
  observer.observe(document, { childList: true, subtree: true });
  setTimeout(function () { observer.disconnect(); }, 15000);
})();
)JS";
}

}  // namespace framework
