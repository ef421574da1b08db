# The desktop window host (GTK 3 + WebKitGTK 4.1, a StatusNotifier tray) and the PNG decoder behind
# platform/png.h. Included once the layers exist.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)

target_link_libraries(tallowmere_platform_linux PRIVATE PkgConfig::SPNG)
target_link_libraries(tallowmere_hosts PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR)

# The brand icon, compiled in like the page.
set(TALLOWMERE_BRAND_ICON ${CMAKE_SOURCE_DIR}/icons/tallowmere-512.png)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/brand_icon.cpp
  COMMAND embed_files --file ${TALLOWMERE_BRAND_ICON} brand_icon_png ${CMAKE_BINARY_DIR}/generated/brand_icon.cpp
  DEPENDS embed_files ${TALLOWMERE_BRAND_ICON}
  COMMENT "Embedding the brand icon")
target_sources(tallowmere_hosts PRIVATE ${CMAKE_BINARY_DIR}/generated/brand_icon.cpp)
