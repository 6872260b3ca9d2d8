// GTK backend: a menu model as a GtkMenu whose choices reach the application's menu handler.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "application_core.h"

namespace framework::gtk {

// A menu lives in a popup window of its own: letting go takes it down and destroys it as well.
struct MenuRelease {
  void operator()(GtkMenu* menu) const {
    gtk_menu_popdown(menu);
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
  }
};
using MenuPtr = std::unique_ptr<GtkMenu, MenuRelease>;

MenuPtr build_menu(ApplicationCore& app, const MenuModel& model);

}  // namespace framework::gtk
