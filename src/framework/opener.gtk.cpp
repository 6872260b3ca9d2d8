// The system's opener: addresses to their default handler, files shown in the file manager.
#include "app.gtk.h"
#include "gobject.gtk.h"

namespace framework::gtk {

// Builds a context for one launch and applies user_env_ to it: an entry with a value is set, one
// without is removed. The changes reach the launched program, not this process's own environment.
GObjectPtr<GdkAppLaunchContext> GtkApp::launch_context() {
  GObjectPtr<GdkAppLaunchContext> ctx(gdk_display_get_app_launch_context(gdk_display_get_default()));
  for (const EnvChange& v : user_env_) {
    if (v.value)
      g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(ctx.get()), v.name.c_str(), v.value->c_str());
    else
      g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(ctx.get()), v.name.c_str());
  }
  return ctx;
}

std::string GtkApp::open_uri(const std::string& uri) {
  GError* raw = nullptr;
  GObjectPtr<GdkAppLaunchContext> ctx = launch_context();
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(ctx.get()), &raw)) {
    GErrorPtr err(raw);
    return "cannot open " + uri + ": " + (err ? err->message : "no handler");
  }
  return {};
}

// Asks the file manager on the bus first and otherwise opens the parent folder, so a failed bus
// call is not reported. Only a missing file or a failed fallback gives an error text.
std::string GtkApp::reveal_item(const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  // Without this test, a missing file could end in the fallback opening its folder and reporting
  // success.
  if (!g_file_query_exists(file.get(), nullptr)) return "no such file: " + path;
  GCharPtr uri(g_file_get_uri(file.get()));
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr bus_err(raw);
  if (bus) {
    // The ^as format reads up to a null pointer, so the array must end with one.
    const char* uris[] = {uri.get(), nullptr};
    raw = nullptr;
    // Blocks the calling thread for up to 3000 ms while it waits for the answer.
    GVariantPtr r(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw));
    GErrorPtr call_err(raw);
    if (r) return {};
  }
  // No file manager on the bus: open the folder that holds it.
  GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
  // The root folder has no parent, so it is opened itself.
  GCharPtr parent_uri(g_file_get_uri(parent ? parent.get() : file.get()));
  // GLib wants the error pointer null on entry, and the failed call above may have set it.
  raw = nullptr;
  GObjectPtr<GdkAppLaunchContext> ctx = launch_context();
  if (!g_app_info_launch_default_for_uri(parent_uri.get(), G_APP_LAUNCH_CONTEXT(ctx.get()), &raw)) {
    GErrorPtr err(raw);
    return "cannot reveal " + path + ": " + (err ? err->message : "no file manager");
  }
  return {};
}

}  // namespace framework::gtk
