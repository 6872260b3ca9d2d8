// Desktop notifications through the session bus's notification service, shown with libnotify.
#include <libnotify/notify.h>

#include <string_view>

#include "app.gtk.h"
#include "gobject.gtk.h"

namespace framework::gtk {

namespace {

bool notifications_ready() {
  static bool ready = notify_init("tidlo-app");
  return ready;
}

// Notifications can be shown only while some service owns the notification name on the session
// bus, or the bus can start one for it.
bool notification_service_present() {
  constexpr const char* kName = "org.freedesktop.Notifications";
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr bus_err(raw);
  if (!bus) return false;
  auto ask = [&](const char* method, GVariant* args, const GVariantType* type) {
    GError* call_raw = nullptr;
    GVariantPtr r(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE, 2000,
                                              nullptr, &call_raw));
    GErrorPtr call_err(call_raw);
    return r;
  };
  if (GVariantPtr r = ask("NameHasOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"))) {
    gboolean owned = FALSE;
    g_variant_get(r.get(), "(b)", &owned);
    if (owned) return true;
  }
  bool activatable = false;
  if (GVariantPtr r = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
    GVariantPtr names(g_variant_get_child_value(r.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, names.get());
    const char* name = nullptr;
    while (!activatable && g_variant_iter_next(&iter, "&s", &name)) activatable = std::string_view(name) == kName;
  }
  return activatable;
}

}  // namespace

bool GtkApp::notifications_available() { return notification_service_present(); }

std::string GtkApp::show_notification(const Notification& note) {
  if (!notifications_ready()) return "notifications are unavailable";
  // Some notification services read the body as markup; the text is shown as written.
  GCharPtr escaped(g_markup_escape_text(note.body.c_str(), -1));
  GObjectPtr<NotifyNotification> n(
      notify_notification_new(note.title.c_str(), note.body.empty() ? nullptr : escaped.get(), nullptr));
  notify_notification_set_app_name(n.get(), note.app_name.c_str());
  if (note.sound) notify_notification_set_hint_string(n.get(), "sound-name", note.sound->c_str());
  GError* raw = nullptr;
  if (!notify_notification_show(n.get(), &raw)) {
    GErrorPtr err(raw);
    return std::string("notification failed: ") + (err ? err->message : "unknown error");
  }
  return {};
}

}  // namespace framework::gtk
