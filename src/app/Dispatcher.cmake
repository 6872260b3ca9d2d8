# The command dispatcher and its argument reader: pure code over nlohmann-json, no display.
add_library(tidlo_dispatcher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp)
target_include_directories(tidlo_dispatcher PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tidlo_dispatcher PUBLIC nlohmann_json::nlohmann_json)
