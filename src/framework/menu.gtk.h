// GTK backend: a menu model as a GtkMenu whose choices reach the application's menu handler.
#pragma once

#include <gtk/gtk.h>

#include "application_core.h"

namespace framework::gtk {

// A new GtkMenu for `model`, owned by the caller (its floating reference already sunk).
GtkMenu* build_menu(ApplicationCore& app, const MenuModel& model);

}  // namespace framework::gtk
