# Layers of the program, lowest first. Each layer is a static library that sees only its own headers
# and those of the layers it links, because its include root is a folder of links to its own source
# folders alone. A file that includes a header of a higher layer therefore fails to compile.
#
#   core            portable modules, no operating-system headers; the platform interface headers
#   platform_linux  the platform interface on Linux (src/platform/linux/)
#   platform_win    or, in a Windows build, on Windows (src/platform/win/)
#   commands        router, command table and bodies
#   cli             command-line tools
#   hosts           process start-up, quit, server and window hosts
#
# The executable's entry (app/main.cpp) sits above them all.

set(TALLOWMERE_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
if(WIN32)
  set(TALLOWMERE_PLATFORM_LAYER tallowmere_platform_win)
else()
  set(TALLOWMERE_PLATFORM_LAYER tallowmere_platform_linux)
endif()

# tallowmere_layer(<target> [FOLDERS <folder>...] [HEADERS <header>...] [EXCLUDE <regex>...])
# FOLDERS are taken whole (sources globbed recursively, linked as one folder); HEADERS are single
# files linked at the same relative place. Paths are relative to src/.
function(tallowmere_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "FOLDERS;HEADERS;EXCLUDE")
  set(root ${TALLOWMERE_LAYER_ROOT}/${target})
  set(sources)
  foreach(folder IN LISTS layer_FOLDERS)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(header IN LISTS layer_HEADERS)
    get_filename_component(parent ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  foreach(pattern IN LISTS layer_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  target_compile_options(${target} PRIVATE ${TALLOWMERE_WARNINGS})
endfunction()
