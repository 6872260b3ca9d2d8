# The tray's menu, item ids, popover placement and shown-list rule: pure code, no display.
add_library(tidlo_tray_menu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tray_menu.cpp)
target_include_directories(tidlo_tray_menu PUBLIC ${CMAKE_SOURCE_DIR}/src)
