// The tray as a StatusNotifierItem of our own on the session bus, its menu exported with
// libdbusmenu-glib. With no bus or no status area the item just stays unseen.
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "app.gtk.h"
#include "gobject.gtk.h"

namespace framework::gtk {

namespace {

constexpr std::string_view kItemPath = "/StatusNotifierItem";
constexpr std::string_view kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Key under which each action entry carries its id as GObject data, set in append_items and read
// back in on_item_activated.
constexpr const char* kIdKey = "tidlo-item-id";

constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once and kept for the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // The interface belongs to the node, which is never released, so callers may keep the pointer
  // without a reference.
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// Straight-alpha RGBA rows to the item's ARGB32 in network byte order.
std::vector<std::uint8_t> argb32_network(const Icon& icon) {
  std::vector<std::uint8_t> out;
  out.reserve(icon.rgba.size());
  // Stops before an incomplete last pixel. Alpha moves to the front: the bytes 10 20 30 FF become
  // FF 10 20 30.
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out.push_back(icon.rgba[i + 3]);
    out.push_back(icon.rgba[i]);
    out.push_back(icon.rgba[i + 1]);
    out.push_back(icon.rgba[i + 2]);
  }
  return out;
}

// Menu labels treat "_" as a mnemonic marker; doubled, it shows as itself.
std::string menu_label(std::string_view text) {
  // For example "save_as" becomes "save__as".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// An empty array has no children to take its type from, so the element type is given explicitly.
// The result is a floating reference that the receiving call takes over.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

gint64 double_click_us() {
  // 400 ms stands when there are no default settings to ask. The result is in microseconds to
  // match g_get_monotonic_time: 400 becomes 400000.
  gint ms = 400;
  if (GtkSettings* s = gtk_settings_get_default()) g_object_get(s, "gtk-double-click-time", &ms, nullptr);
  return static_cast<gint64>(ms) * 1000;
}

// The first call gives 1, which numbered() and on_name_acquired treat specially. Numbers are not
// reused after a tray is destroyed, so a later tray gets a new bus name and new paths.
int next_serial() {
  static int serial = 0;
  return ++serial;
}

// Hosts look for the first item at the usual path; further ones get paths of their own.
std::string numbered(std::string_view path, int serial) {
  // Serial 1 keeps "/StatusNotifierItem", serial 2 gets "/StatusNotifierItem2".
  return serial == 1 ? std::string(path) : std::string(path) + std::to_string(serial);
}

}  // namespace

// Setup runs in stages: the constructor asks for the session bus, on_bus passes the connection to
// start(), which exports the item and menu and requests a name, and the name callbacks then lead
// to registration with the watcher. Callbacks that may arrive after destruction hold a Handle and
// check it for null; those given a raw pointer to the tray belong to registrations the destructor
// removes.
class StatusNotifierTray final : public Tray {
 public:
  // Members initialise in declaration order, and several depend on earlier ones: pixels_ reads
  // options_.icon, while the bus name and paths read serial_. Keep that order when adding or
  // moving fields. The icon's width and height stay in options_ after its pixels are dropped,
  // because pixmaps() still needs them.
  StatusNotifierTray(ApplicationCore& app, TrayOptions options)
      : app_(app),
        options_(std::move(options)),
        pixels_(argb32_network(options_.icon)),
        serial_(next_serial()),
        bus_name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial_)),
        item_path_(numbered(kItemPath, serial_)),
        menu_path_(numbered(kMenuPath, serial_)),
        life_(std::make_shared<Life>(Life{this})),
        cancel_(g_cancellable_new()) {
    options_.icon.rgba = {};  // the copy in pixels_ is what is served
    // The request completes later on the main loop, possibly after the tray is gone, so it carries
    // its own heap-allocated Handle, which on_bus frees.
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &StatusNotifierTray::on_bus, new Handle(life_));
  }

  ~StatusNotifierTray() override {
    // Cleared first, so a bus reply or a queued menu choice that still arrives finds null.
    // Cancelling alone would not do, since a cancelled request still calls its callback.
    life_->tray = nullptr;
    g_cancellable_cancel(cancel_.get());
    // Each id is 0 if setup never got that far, so a tray that never found a bus skips these
    // steps. The three registrations hold a raw pointer to this object and must end before its
    // memory does.
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (own_id_) g_bus_unown_name(own_id_);
    if (object_id_) g_dbus_connection_unregister_object(conn_.get(), object_id_);
  }

  std::string_view id() const override { return options_.id; }

  bool set_menu(const MenuModel& menu) override {
    options_.menu = menu;
    // Before the bus has answered there is no server; the stored model is then published by
    // start().
    if (server_) publish_menu();
    return true;
  }

 private:
  // What C callbacks hold: the tray, or null once it is gone.
  struct Life {
    // All handles share this one Life, so clearing the pointer once in the destructor reaches each
    // of them.
    StatusNotifierTray* tray;
  };
  using Handle = std::shared_ptr<Life>;
  // Shaped as a GClosureNotify, so GLib can call it when a menu item's signal connection is
  // destroyed. It frees one Handle; the shared Life goes with the last of them.
  static void drop_handle(gpointer data, GClosure* = nullptr) { delete static_cast<Handle*>(data); }

  static void on_bus(GObject*, GAsyncResult* res, gpointer data) {
    // Takes ownership at once, so the Handle is freed on the early return as well.
    std::unique_ptr<Handle> handle(static_cast<Handle*>(data));
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> conn(g_bus_get_finish(res, &raw));
    GErrorPtr err(raw);
    // No session bus: the program runs on without a tray.
    if (!conn || !(*handle)->tray) return;
    (*handle)->tray->start(std::move(conn));
  }

  // Runs at most once, from on_bus. The item object and the menu are exported before the name is
  // requested, so a host that reacts to the name finds both in place. If the object cannot be
  // registered, the method stops there and the tray stays without menu server or name.
  void start(GObjectPtr<GDBusConnection> conn) {
    conn_ = std::move(conn);
    // A bus that goes away takes the tray with it, not the program.
    g_dbus_connection_set_exit_on_close(conn_.get(), FALSE);
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierTray::on_method, &StatusNotifierTray::on_get_property, nullptr, {}};
    GDBusInterfaceInfo* iface = item_interface();
    if (!iface) return;
    object_id_ =
        g_dbus_connection_register_object(conn_.get(), item_path_.c_str(), iface, &vtable, this, nullptr, nullptr);
    if (!object_id_) return;
    // The menu server picks up the same shared session connection.
    server_.reset(dbusmenu_server_new(menu_path_.c_str()));
    publish_menu();
    // With DO_NOT_QUEUE a name that is already taken is reported through on_name_lost straight
    // away instead of waiting for its owner to leave. That callback then falls back to the object
    // path.
    own_id_ = g_bus_own_name_on_connection(conn_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                           &StatusNotifierTray::on_name_acquired, &StatusNotifierTray::on_name_lost,
                                           this, nullptr);
  }

  // Builds a complete new item tree each time and swaps the root, rather than editing the
  // published one. The server keeps its own reference to the root, so the local one may go at the
  // end of the scope.
  void publish_menu() {
    GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
    append_items(root.get(), options_.menu.items);
    dbusmenu_server_set_root(server_.get(), root.get());
  }

  // Calls itself for submenus, so the tree is as deep as the model. The parent is marked as having
  // a submenu even when items is empty, and the root gets the same mark.
  void append_items(DbusmenuMenuitem* parent, const std::vector<MenuItem>& items) {
    dbusmenu_menuitem_property_set(parent, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const MenuItem& item : items) {
      GObjectPtr<DbusmenuMenuitem> mi(dbusmenu_menuitem_new());
      if (item.kind == MenuItem::Kind::Separator) {
        dbusmenu_menuitem_property_set(mi.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(mi.get(), DBUSMENU_MENUITEM_PROP_LABEL, menu_label(item.text).c_str());
        dbusmenu_menuitem_property_set_bool(mi.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      }
      if (item.kind == MenuItem::Kind::Submenu) {
        append_items(mi.get(), item.children);
      } else if (item.kind == MenuItem::Kind::Action) {
        // The id is copied onto the entry, so a click doesn't depend on options_.menu, which
        // set_menu may have replaced by then.
        g_object_set_data_full(G_OBJECT(mi.get()), kIdKey, g_strdup(item.id.c_str()), g_free);
        // Each connection owns a separate Handle, freed together with the entry. Submenus and
        // separators get neither id nor handler, so choosing them does nothing here.
        g_signal_connect_data(mi.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                              G_CALLBACK(&StatusNotifierTray::on_item_activated), new Handle(life_),
                              &StatusNotifierTray::drop_handle, static_cast<GConnectFlags>(0));
      }
      // The parent takes its own reference, so the entry outlives mi.
      dbusmenu_menuitem_child_append(parent, mi.get());
    }
  }

  static void on_item_activated(DbusmenuMenuitem* mi, guint, gpointer data) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), kIdKey));
    if (!id) return;
    // Run outside the menu's own signal: the handler may replace the menu this item is in.
    Handle handle = *static_cast<Handle*>(data);
    // Both the id and the Handle are copied, because the originals belong to the menu item and go
    // when it does. The tray is tested twice: now, to reach app_, and again when the queued call
    // runs, since it may have been destroyed in between.
    std::string item_id = id;
    if (StatusNotifierTray* t = handle->tray)
      t->app_.dispatch([handle, item_id] {
        if (StatusNotifierTray* t = handle->tray) t->app_.menu_chosen(item_id);
      });
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    // Watchers know the first item by its name; the path form names the others.
    t->service_ = t->serial_ == 1 ? t->bus_name_ : t->item_path_;
    // On a first acquisition this starts the watch. If on_name_lost had already started it with
    // the path, the item is registered again under the service just chosen.
    t->watch_watcher();
  }

  static void on_name_lost(GDBusConnection* conn, const gchar*, gpointer self) {
    // A null connection means the bus itself is gone, so there is nobody to register with. A
    // service_ already set, or a running watch, means an identity was chosen earlier and is kept.
    auto* t = static_cast<StatusNotifierTray*>(self);
    // Without the well-known name the item is still reachable by our unique name and path.
    if (!conn || !t->service_.empty() || t->watch_id_) return;
    t->service_ = t->item_path_;
    t->watch_watcher();
  }

  void watch_watcher() {
    // The watch is created once; later calls only repeat the registration, since the appeared
    // callback would not fire again for a watcher that is already there.
    if (watch_id_) {
      register_with_watcher();
      return;
    }
    // Called now when a watcher is there, and again whenever one appears later.
    watch_id_ = g_bus_watch_name_on_connection(
        conn_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<StatusNotifierTray*>(self)->register_with_watcher();
        },
        nullptr, this, nullptr);
  }

  void register_with_watcher() {
    // service_ is filled by whichever name callback comes first; until then there is nothing to
    // announce.
    if (service_.empty()) return;
    g_dbus_connection_call(
        conn_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
        [](GObject* source, GAsyncResult* res, gpointer) {
          // A watcher that refuses leaves the item unseen; nothing to do.
          GError* raw = nullptr;
          // The result is collected even though it isn't used, so that the reply or the error is
          // freed. The callback gets no tray pointer and so may complete after destruction.
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw));
          GErrorPtr err(raw);
        },
        nullptr);
  }

  void raise(const TrayIconEvent& ev) {
    if (options_.on_icon) options_.on_icon(app_, ev);
  }

  // The first click of a pair is reported at once, so a double click arrives as Click followed by
  // DoubleClick. With a 400 ms limit, activations at 0, 300 and 500 ms give Click, DoubleClick,
  // Click: the pair resets last_activate_ to 0, which means no earlier click, so the third starts
  // afresh.
  void activated(double x, double y) {
    gint64 now = g_get_monotonic_time();
    // The item protocol has no double click: a second activation soon after the first is one.
    if (last_activate_ && now - last_activate_ <= double_click_us()) {
      last_activate_ = 0;
      raise({TrayIconEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up, x, y});
      return;
    }
    last_activate_ = now;
    raise({TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up, x, y});
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    std::string_view m = method;
    gint32 x = 0, y = 0;
    // Scroll takes an integer and a string, so unpacking it as two integers would not match; it is
    // answered and otherwise ignored. The parameters are read before the reply, because replying
    // gives up the invocation they came with.
    if (m != "Scroll") g_variant_get(params, "(ii)", &x, &y);
    // Answer first: what the click does may take a while and needs no reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
      t->activated(x, y);
    } else if (m == "SecondaryActivate") {
      t->raise({TrayIconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up, double(x), double(y)});
    } else if (m == "ContextMenu") {
      // The host opens the exported menu itself.
      t->raise({TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Up, double(x), double(y)});
    }
  }

  // GDBus takes over the returned value, or expects error to be set when it gets null. Each read
  // builds a fresh value from options_ and pixels_.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self) {
    auto* t = static_cast<StatusNotifierTray*>(self);
    std::string_view p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(t->options_.id.c_str());
    if (p == "Title") return g_variant_new_string(t->options_.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // The icon travels as pixels only; IconName and IconThemePath are served empty below.
    if (p == "IconPixmap") return t->pixmaps();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    // The "@" inserts an already built value. The fields are icon name, icon pixels, title and
    // text, so the tooltip appears as the title.
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), t->options_.tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(t->options_.menu_on_left_click);
    if (p == "Menu") return g_variant_new_object_path(t->menu_path_.c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  GVariant* pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    // An icon without pixels gives an empty array rather than one zero-length image.
    if (!pixels_.empty()) {
      // Copies the bytes, so the reply doesn't depend on pixels_ staying alive while it is being
      // sent. The builder then takes over the floating array.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels_.data(), pixels_.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", options_.icon.width, options_.icon.height, bytes);
    }
    return g_variant_builder_end(&b);
  }

  // A plain reference: the application must outlive the tray.
  ApplicationCore& app_;
  TrayOptions options_;
  std::vector<std::uint8_t> pixels_;
  int serial_;
  std::string bus_name_;
  std::string item_path_;
  std::string menu_path_;
  std::string service_;  // what the watcher is told: our well-known name, else our path
  std::shared_ptr<Life> life_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> conn_;
  GObjectPtr<DbusmenuServer> server_;
  // Zero means not registered; the destructor relies on this for all three ids.
  guint object_id_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  gint64 last_activate_ = 0;
};

// Returns before the bus has answered, so the tray exists before its item can be seen.
std::unique_ptr<Tray> GtkApp::make_tray(TrayOptions options) {
  return std::make_unique<StatusNotifierTray>(*this, std::move(options));
}

}  // namespace framework::gtk
