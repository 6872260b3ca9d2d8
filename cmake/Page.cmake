# The page: built with npm into ${TIDLO_DIST_DIR}, then compiled into the executable by embedgen.
#
# Targets:
#   tidlo_page           builds the page (npm run build)
#   tidlo_embedded       tidlo_embedded_core (src/framework) plus framework::embedded_files() for the built page
# Uses the embedgen tool (tools/embedgen).
# Function:
#   tidlo_embed_folder(<library> <folder> SOURCE <out.cpp> [FUNCTION <name>] [DEPENDS <files>...])
#     a static library whose framework::<name>() (default embedded_files) returns <folder>'s files

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH TIDLO_SOURCE_ROOT)
set(TIDLO_WEB_DIR ${TIDLO_SOURCE_ROOT}/web)
set(TIDLO_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(TIDLO_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

function(tidlo_embed_folder library folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SOURCE;FUNCTION" "DEPENDS")
  if(NOT arg_SOURCE)
    message(FATAL_ERROR "tidlo_embed_folder(${library}): SOURCE is required")
  endif()
  if(NOT arg_FUNCTION)
    set(arg_FUNCTION embedded_files)
  endif()
  # embedgen rewrites the source only when its content changes; the stamp keeps the rule from
  # running again, so an unchanged page costs no recompilation.
  set(stamp ${arg_SOURCE}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${arg_SOURCE}
    COMMAND embedgen ${folder} ${arg_SOURCE} ${arg_FUNCTION}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS embedgen ${arg_DEPENDS}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_custom_target(${library}_source DEPENDS ${stamp})
  add_library(${library} STATIC ${arg_SOURCE})
  add_dependencies(${library} ${library}_source)
  # The table is data: debug information for it only costs link time.
  set_source_files_properties(${arg_SOURCE} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-g0")
  target_link_libraries(${library} PUBLIC tidlo_embedded_core)
endfunction()

find_program(TIDLO_NPM npm REQUIRED)
file(GLOB_RECURSE TIDLO_PAGE_SOURCES CONFIGURE_DEPENDS
  ${TIDLO_WEB_DIR}/src/*
  ${TIDLO_WEB_DIR}/public/*)
set(TIDLO_PAGE_STAMP ${CMAKE_BINARY_DIR}/page.stamp)
# The page is rebuilt when a build setting it carries changes.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/page-settings.txt
  CONTENT "version=${PROJECT_VERSION}\nserver=${TIDLO_SERVER_BASE}\n")
add_custom_command(
  OUTPUT ${TIDLO_PAGE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env TIDLO_DIST_DIR=${TIDLO_DIST_DIR} TIDLO_VERSION=${PROJECT_VERSION}
          TIDLO_SERVER_BASE=${TIDLO_SERVER_BASE}
          ${TIDLO_NPM} run build
  COMMAND ${CMAKE_COMMAND} -E touch ${TIDLO_PAGE_STAMP}
  WORKING_DIRECTORY ${TIDLO_WEB_DIR}
  DEPENDS
    ${CMAKE_BINARY_DIR}/page-settings.txt
    ${TIDLO_WEB_DIR}/index.html
    ${TIDLO_WEB_DIR}/vite.config.js
    ${TIDLO_WEB_DIR}/package.json
    ${TIDLO_WEB_DIR}/package-lock.json
    ${TIDLO_PAGE_SOURCES}
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(tidlo_page DEPENDS ${TIDLO_PAGE_STAMP})

tidlo_embed_folder(tidlo_embedded ${TIDLO_DIST_DIR}
  SOURCE ${TIDLO_EMBEDDED_SOURCE}
  DEPENDS ${TIDLO_PAGE_STAMP})
# One target runs npm; the embedding waits for it instead of running the rule a second time.
add_dependencies(tidlo_embedded_source tidlo_page)
