/*
 * Lets a page check for an update, install it and restart into it. A check stores the release it
 * finds under a number, the page hands that number back to install it, and a restart then runs the
 * replaced executable. Network and file work runs on detached threads, which share one service
 * object with the operations. Its mutex guards the offers and the install flags, while progress
 * and the final install answer pass through the application's main loop.
 */
#include "framework/updater_operations.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/bundle_archive.h"
#include "framework/operations.h"
#include "framework/process.h"

namespace framework {
namespace fs = std::filesystem;

namespace {

// Progress goes to the page in pieces of at least this much, so a large bundle is not thousands of events.
constexpr std::uint64_t kProgressStep = 64 * 1024;
// Offers the page may still install; older ones are forgotten.
constexpr std::size_t kKeptOffers = 8;

// The mutex covers the members declared after it. The four before it are filled in by
// enable_updater and read by the worker threads without a lock, so they must not change once the
// operations can be called.
struct Service {
  UpdaterSettings settings;
  fs::path executable;
  std::string target;
  std::unique_ptr<HttpClient> http;

  std::mutex mutex;
  std::map<int, Release> offers;
  int next_rid = 1;
  bool installing = false;
  bool installed = false;
};

Service& service() {
  static Service s;
  return s;
}

// The date becomes JSON null when the release has none, so the key is present either way.
nlohmann::ordered_json offer_json(int rid, const Release& r, std::string_view current) {
  nlohmann::ordered_json j;
  j["rid"] = rid;
  j["available"] = true;
  j["currentVersion"] = std::string(current);
  j["version"] = r.version;
  j["date"] = r.pub_date.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.pub_date);
  j["body"] = r.notes;
  return j;
}

void updater_check(ApplicationCore& app, WindowCore&, ArgReader& args, std::shared_ptr<Responder> responder) {
  auto target = args.optional_string("target");
  if (!args.ok()) return responder->reject(args.error());
  Service& s = service();
  // A missing target and an empty one both fall back to the platform set at start-up.
  std::string chosen = target && !target->empty() ? *target : s.target;
  std::string current(app.config().identity.version);
  // The requests block, so they run off the calling thread. The strings are moved in and the
  // responder is shared, so both outlast this call.
  std::thread([&s, chosen = std::move(chosen), current = std::move(current), responder] {
    CheckResult result = check_for_update(*s.http, s.settings, chosen, current);
    if (!result.error.empty()) return responder->reject(result.error);
    // A null answer tells the page that nothing newer exists; it is not an error.
    if (!result.update) return responder->resolve(nullptr);
    int rid;
    {
      std::lock_guard lock(s.mutex);
      // Numbers only grow and the map is ordered by them, so its first entry is the oldest offer.
      // With eight kept, storing number 9 drops number 1.
      rid = s.next_rid++;
      s.offers[rid] = *result.update;
      while (s.offers.size() > kKeptOffers) s.offers.erase(s.offers.begin());
    }
    responder->resolve(offer_json(rid, *result.update, current));
  }).detach();
}

// The progress length comes from `chunk`, not from the event, because the caller adds several
// pieces together before reporting them.
nlohmann::json event_json(const DownloadEvent& e, std::uint64_t chunk) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      return {{"event", "Started"},
              {"data", {{"contentLength", e.content_length ? nlohmann::json(*e.content_length) : nlohmann::json()}}}};
    case DownloadEvent::Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return {{"event", "Finished"}};
}

void updater_download_and_install(ApplicationCore& app, WindowCore& caller, ArgReader& args,
                                  std::shared_ptr<Responder> responder) {
  auto rid = args.int32("rid");
  if (!rid) return responder->reject(args.error());
  Service& s = service();
  Release release;
  {
    // The lookup, the refusals and setting `installing` share one lock, so two calls at the same
    // time cannot both start an install.
    std::lock_guard lock(s.mutex);
    auto it = s.offers.find(*rid);
    if (it == s.offers.end()) return responder->reject("The update is no longer known; check for updates again.");
    if (s.installed) return responder->reject("An update is installed already; restart the program to use it.");
    if (s.installing) return responder->reject("An update is being installed already.");
    // Refused before anything is downloaded or changed.
    if (std::string refusal = check_replaceable(s.executable); !refusal.empty()) return responder->reject(refusal);
    // Copied out, because later checks may drop this offer from the map while the download runs.
    release = it->second;
    s.installing = true;
  }
  std::string label(caller.label());
  std::string event = "tidlo://updater-progress/" + std::to_string(*rid);
  // The window is known here only by its copied label, as it may close during the download. The
  // application is held by reference and must outlive this thread.
  std::thread([&s, &app, release = std::move(release), label, event, responder] {
    // Everything goes through the main loop, in order, so the answer never overtakes an event.
    auto tell = [&](nlohmann::json payload) {
      app.dispatch([&app, label, event, payload = std::move(payload)] { app.emit_to(label, event, payload); });
    };
    std::uint64_t pending = 0;
    auto on_event = [&](const DownloadEvent& e) {
      if (e.kind == DownloadEvent::Kind::Progress) {
        // With pieces of 16 KiB, three are held back and the fourth brings the sum to 65536, which
        // goes out as one event.
        pending += e.chunk_length;
        if (pending < kProgressStep) return;
      } else if (e.kind == DownloadEvent::Kind::Finished && pending > 0) {
        // Sends the remainder below the step first, so the reported lengths add up to the whole
        // bundle by the time Finished arrives.
        tell(event_json({DownloadEvent::Kind::Progress, std::nullopt, pending}, pending));
      }
      tell(event_json(e, pending));
      pending = 0;
    };
    DownloadResult download = download_verified(*s.http, s.settings, release, s.executable, on_event);
    std::string error = download.error;
    Staged program;
    // Each step runs only if the ones before it left no error; the downloaded bundle is handed
    // over to be unpacked into `program`, which then replaces the executable.
    if (error.empty()) error = program_of_bundle(s.executable, std::move(download.bundle), program);
    if (error.empty()) error = replace_executable(s.executable, std::move(program));
    {
      // Both flags change together: a failure opens the way for another attempt, a success refuses
      // further installs until the restart.
      std::lock_guard lock(s.mutex);
      s.installing = false;
      s.installed = error.empty();
    }
    app.dispatch([responder, error] {
      if (error.empty())
        responder->resolve(nullptr);
      else
        responder->reject(error);
    });
  }).detach();
}

// Without an installed update the running program is simply started again. With one, the new file
// takes over this process, and the code after that call is reached only when it failed.
void process_restart(ApplicationCore& app, WindowCore&, ArgReader&, std::shared_ptr<Responder> responder) {
  Service& s = service();
  bool installed;
  {
    std::lock_guard lock(s.mutex);
    installed = s.installed;
  }
  if (!installed) {
    restart_process(app.args(), app.user_env());
    return responder->reject("The program could not be restarted.");
  }
  // The installed file, not the one this process runs from (that one is gone from the folder now).
  // exec keeps the pid and drops what is opened close-on-exec, so the new start takes the instance lock.
  exec_program(s.executable.c_str(), app.args(), app.user_env());
  // Read errno at once, before restoring the old file makes system calls that could overwrite it.
  std::string error = std::string("The update could not be started: ") + std::strerror(errno);
  if (std::string back = restore_previous(s.executable); back.empty()) {
    std::lock_guard lock(s.mutex);
    // With the old version back in place, an install may be tried again.
    s.installed = false;
    error += "; the previous version was put back.";
  } else {
    error += "; " + back + ".";
  }
  responder->reject(error);
}

}  // namespace

// Copies the configuration's texts into strings the settings own.
UpdaterSettings updater_settings(const UpdaterConfig& config) {
  UpdaterSettings settings;
  for (std::string_view e : config.endpoints) settings.endpoints.emplace_back(e);
  settings.pubkey = std::string(config.pubkey);
  settings.allow_loopback_http = config.allow_loopback_http;
  return settings;
}

// The service is filled in before the operations are registered, since they use its client and
// paths without checking them.
void enable_updater(const UpdaterConfig& config, fs::path executable, std::string target) {
  Service& s = service();
  s.settings = updater_settings(config);
  s.executable = std::move(executable);
  s.target = std::move(target);
  s.http = make_updater_http(config.allow_loopback_http);
  add_deferred_operations({
      {"updater|check", updater_check},
      {"updater|download_and_install", updater_download_and_install},
      {"process|restart", process_restart},
  });
}

}  // namespace framework
