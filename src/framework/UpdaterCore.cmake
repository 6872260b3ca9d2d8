# The updater's display-free core: release answers, version order and minisign verification.
if(NOT TARGET PkgConfig::SODIUM)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
add_library(tidlo_updater_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_release.cpp)
target_include_directories(tidlo_updater_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tidlo_updater_core PUBLIC nlohmann_json::nlohmann_json PkgConfig::SODIUM)
