# The brand icon (icons/tallowmere-512.png), compiled into the hosts like the page: the tray and the
# window show it on both systems.
set(TALLOWMERE_BRAND_ICON ${CMAKE_SOURCE_DIR}/icons/tallowmere-512.png)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/brand_icon.cpp
  COMMAND embed_files --file ${TALLOWMERE_BRAND_ICON} brand_icon_png ${CMAKE_BINARY_DIR}/generated/brand_icon.cpp
  DEPENDS embed_files ${TALLOWMERE_BRAND_ICON}
  COMMENT "Embedding the brand icon")
target_sources(tallowmere_hosts PRIVATE ${CMAKE_BINARY_DIR}/generated/brand_icon.cpp)
