// The updater's page operations (check, download and install, the restart into an installed update).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "framework/config.h"
#include "framework/updater.h"

namespace framework {

// How long the updater waits: for a connection, for a whole check, and for a download that stands still.
struct HttpTimeouts {
  long connect_seconds = 15;
  long check_seconds = 60;
  long stall_seconds = 60;
};

// The updater's client over the network: certificates and host names checked, redirects only to https.
std::unique_ptr<HttpClient> make_updater_http(bool allow_loopback_http, HttpTimeouts timeouts = {});

// The settings as the configuration holds them.
UpdaterSettings updater_settings(const UpdaterConfig& config);

// Registers plugin:updater|check, plugin:updater|download_and_install and a plugin:process|restart
// that starts an installed update. `executable` is the program's file as it was started; `target`
// is the platform asked for when the page names none. Before the application runs.
void enable_updater(const UpdaterConfig& config, std::filesystem::path executable, std::string target);

}  // namespace framework
