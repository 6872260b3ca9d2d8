# The shell's local files: window state, sign-in cache, daily logs and the temporaries that cut
# short writes leave. Display-free and testable on their own.
add_library(tidlo_local_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/daily_logs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stale_temporaries.cpp)
target_include_directories(tidlo_local_files PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tidlo_local_files
  PUBLIC tidlo_framework_core
  PRIVATE nlohmann_json::nlohmann_json)
