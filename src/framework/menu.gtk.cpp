#include "menu.gtk.h"

#include <string>

namespace framework::gtk {

namespace {

constexpr const char* kIdKey = "tidlo-item-id";

void on_activate(GtkMenuItem* mi, gpointer data) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), kIdKey));
  if (!id) return;
  // Outside the menu's own signal: the handler may show or hide the window the menu belongs to.
  auto* app = static_cast<ApplicationCore*>(data);
  app->dispatch([app, item_id = std::string(id)] { app->menu_chosen(item_id); });
}

void append_items(ApplicationCore& app, GtkMenuShell* shell, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    GtkWidget* w = nullptr;
    if (item.kind == MenuItem::Kind::Separator) {
      w = gtk_separator_menu_item_new();
    } else {
      // Plain labels: an underscore is shown, not taken as a mnemonic.
      w = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(w, item.enabled);
    }
    if (item.kind == MenuItem::Kind::Submenu) {
      GtkWidget* sub = gtk_menu_new();
      append_items(app, GTK_MENU_SHELL(sub), item.children);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    } else if (item.kind == MenuItem::Kind::Action) {
      g_object_set_data_full(G_OBJECT(w), kIdKey, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(on_activate), &app);
    }
    gtk_widget_show(w);
    gtk_menu_shell_append(shell, w);
  }
}

}  // namespace

MenuPtr build_menu(ApplicationCore& app, const MenuModel& model) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  append_items(app, GTK_MENU_SHELL(menu), model.items);
  return MenuPtr(GTK_MENU(menu));
}

}  // namespace framework::gtk
