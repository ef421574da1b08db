# The desktop window host (GTK 3 + WebKitGTK 4.1, a StatusNotifier tray) and the PNG decoder behind
# platform/png.h. Included once the layers exist.
#
# The window host is a module (tallowmere-window.so) that the program loads only when a window opens:
# linked into the program, GTK and WebKit brought about 190 shared libraries into every command-line
# scan's start-up. The module holds only the host's own code; everything else it calls comes from the
# program, which exports its symbols and carries its layers whole, whatever the program itself uses.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)

target_link_libraries(tallowmere_platform_linux PRIVATE PkgConfig::SPNG)

file(GLOB TALLOWMERE_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/desktop/gtk/*.cpp)
# Compiled once, for the module and for the window tests; the hosts layer gives only its headers here.
add_library(tallowmere_window_gtk OBJECT ${TALLOWMERE_WINDOW_SOURCES})
set_target_properties(tallowmere_window_gtk PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(tallowmere_window_gtk PRIVATE ${TALLOWMERE_WARNINGS})
target_include_directories(tallowmere_window_gtk PRIVATE
  $<TARGET_PROPERTY:tallowmere_hosts,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::GTK3,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::WEBKIT,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::APPINDICATOR,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(tallowmere_window_gtk PRIVATE
  $<TARGET_PROPERTY:tallowmere_hosts,INTERFACE_COMPILE_DEFINITIONS>)
target_compile_options(tallowmere_window_gtk PRIVATE
  $<TARGET_PROPERTY:PkgConfig::GTK3,INTERFACE_COMPILE_OPTIONS>
  $<TARGET_PROPERTY:PkgConfig::WEBKIT,INTERFACE_COMPILE_OPTIONS>)
add_dependencies(tallowmere_window_gtk tallowmere_hosts)

add_library(tallowmere-window MODULE $<TARGET_OBJECTS:tallowmere_window_gtk>)
set_target_properties(tallowmere-window PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(tallowmere-window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR)

include(cmake/brand_icon.cmake)

# The program carries its layers whole and exports its symbols, so that the module finds whatever it calls.
# (ENABLE_EXPORTS is set where the program is defined.)
function(tallowmere_link_layers_whole target)
  set(whole)
  foreach(layer tallowmere_hosts tallowmere_cli tallowmere_commands tallowmere_core tallowmere_platform_linux)
    list(APPEND whole $<TARGET_FILE:${layer}>)
  endforeach()
  target_link_options(${target} PRIVATE -Wl,--whole-archive ${whole} -Wl,--no-whole-archive)
  add_dependencies(${target} tallowmere-window)
endfunction()
