# Everything the Windows build (MinGW-w64, cmake/mingw-w64.cmake) does differently from the Linux one.
# Included in place of the Linux library search; the functions below are called where the Linux build
# defines its platform layer, program and tests.

# ---- header-only libraries ---------------------------------------------------------------------------
# nlohmann-json, fmt, spdlog and Boost serve both builds from Debian's headers. Only their own folders
# are offered to MinGW (a folder of links), never /usr/include itself, whose glibc headers would shadow
# MinGW's. They take the names the Linux build finds them under, so the targets link them the same way.
set(TALLOWMERE_MINGW_HEADERS ${CMAKE_BINARY_DIR}/mingw-include)
foreach(library boost fmt nlohmann spdlog)
  if(NOT IS_DIRECTORY /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/install-deps")
  endif()
  file(MAKE_DIRECTORY ${TALLOWMERE_MINGW_HEADERS})
  file(CREATE_LINK /usr/include/${library} ${TALLOWMERE_MINGW_HEADERS}/${library} SYMBOLIC)
endforeach()
foreach(target nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog_header_only Boost::headers)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${TALLOWMERE_MINGW_HEADERS}
                                             INTERFACE_INCLUDE_DIRECTORIES ${TALLOWMERE_MINGW_HEADERS})
endforeach()
# Debian builds fmt as a shared library for Linux only.
set_property(TARGET fmt::fmt PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
# Asio's sockets.
set_property(TARGET Boost::headers PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)

# ---- build tools -------------------------------------------------------------------------------------
# embed_files runs during the build, so it is built for this machine with its own compiler (at
# configure time, again whenever its source changes) and known to CMake under its usual target name.
find_program(TALLOWMERE_HOST_CXX NAMES g++ c++ REQUIRED)
set(TALLOWMERE_EMBED_FILES ${CMAKE_BINARY_DIR}/host-tools/embed_files)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/embed_files.cpp)
if(NOT EXISTS ${TALLOWMERE_EMBED_FILES} OR ${CMAKE_SOURCE_DIR}/cmake/embed_files.cpp IS_NEWER_THAN ${TALLOWMERE_EMBED_FILES})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-tools)
  execute_process(
    COMMAND ${TALLOWMERE_HOST_CXX} -std=c++20 -O2 -o ${TALLOWMERE_EMBED_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cpp
    RESULT_VARIABLE embed_files_failed)
  if(embed_files_failed)
    message(FATAL_ERROR "building the host tool embed_files failed")
  endif()
endif()
add_executable(embed_files IMPORTED)
set_target_properties(embed_files PROPERTIES IMPORTED_LOCATION ${TALLOWMERE_EMBED_FILES})

# ---- system libraries and Wine ------------------------------------------------------------------------
# What the Windows platform layer calls beyond MinGW's default set (kernel32, user32, shell32, ole32,
# advapi32, ...).
set(TALLOWMERE_WINDOWS_LIBRARIES bcrypt winhttp windowscodecs uuid)

# Test programs run under Wine, in a prefix of this build folder's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run --prefix ${CMAKE_BINARY_DIR}/wine)

# ---- the program ------------------------------------------------------------------------------------
enable_language(RC)

# A console program (the command line prints; serve runs in its console) with the manifest, the brand
# icon and the version in its resources.
function(tallowmere_windows_program)
  include(cmake/brand_icon.cmake)
  # The window host's drawing calls (the tray icon's bitmaps).
  target_link_libraries(tallowmere_hosts PRIVATE gdi32)
  set(resources ${CMAKE_SOURCE_DIR}/packaging/windows/tallowmere.rc)
  string(REPLACE "." "," version_numbers "${PROJECT_VERSION}.0")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/version.rc.h CONTENT
       "#define TALLOWMERE_VERSION_NUMBERS ${version_numbers}\n#define TALLOWMERE_VERSION_TEXT \"${PROJECT_VERSION}\"\n")
  set_source_files_properties(${resources} PROPERTIES
    INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/packaging/windows/tallowmere.manifest;${CMAKE_SOURCE_DIR}/icons/tallowmere.ico")
  add_executable(tallowmere src/app/main.cpp ${resources})
  target_compile_options(tallowmere PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TALLOWMERE_WARNINGS}>)
  target_link_libraries(tallowmere PRIVATE tallowmere_hosts)

  # The portable zip: the program alone. A tallowmere.portable file put beside it by the user keeps
  # settings and logs in data\ there (see README); it is not shipped, so an unpacked copy is a normal one.
  set(zip ${CMAKE_BINARY_DIR}/tallowmere-${PROJECT_VERSION}-windows-x64.zip)
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- $<TARGET_FILE_NAME:tallowmere>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS tallowmere
    COMMENT "Packing the portable zip")
  add_custom_target(package-windows DEPENDS ${zip})
endfunction()

# ---- tests ------------------------------------------------------------------------------------------
# The suites whose files hold no Linux-only code run on Windows too; tests/windows/ holds the Windows
# platform layer's own. Linux-only cases of these suites live in *_linux_test.cpp files beside them.
# Not here: suites about Linux itself, those that start the program or read the fake opener's record
# (the POSIX helpers of test_support_posix), those whose Windows side tests/windows covers (file
# writes, the table reader on the NTFS fixtures).
set(TALLOWMERE_WINDOWS_PORTABLE_TESTS
  alert_engine_test config_test dedupe_command_test diagnostics_test duplicates_test history_test json_test
  large_memory_test log_test mft_boot_sector_test mft_reader_test parallel_test path_test png_test
  quit_test scan_session_test scan_tree_test sha256_test time_test url_test walk_test worker_test)

if(TALLOWMERE_TESTS)
  enable_testing()  # here, not in the function: ctest reads the file it writes at the top of the build
endif()

function(tallowmere_windows_tests)
  # GoogleTest from Debian's sources, built with MinGW like everything else here.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(sources)
  foreach(name IN LISTS TALLOWMERE_WINDOWS_PORTABLE_TESTS)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/${name}.cpp)
  endforeach()
  file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*.cpp)
  add_executable(tallowmere_tests ${sources} ${windows_sources}
    ${CMAKE_SOURCE_DIR}/tests/test_support.cpp ${CMAKE_SOURCE_DIR}/tests/test_support_windows.cpp
    ${CMAKE_SOURCE_DIR}/tests/test_support_http.cpp ${CMAKE_SOURCE_DIR}/tests/http_receiver.cpp)
  target_include_directories(tallowmere_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # At -O2 in a Release build, as the Linux tests build: test code gains nothing from -O3, compiles
  # faster without it, and GCC 12's -O3 inlining takes the suites' string and buffer building for
  # overlapping or overflowing copies (-Wrestrict, -Wstringop-overflow).
  target_compile_options(tallowmere_tests PRIVATE ${TALLOWMERE_WARNINGS} $<$<CONFIG:Release>:-O2>)
  # The Windows suites include platform/win headers, as the Linux ones include platform/linux ones.
  target_link_libraries(tallowmere_tests PRIVATE
    tallowmere_hosts tallowmere_platform_win GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # Listed when ctest runs, so a build never waits for Wine. The guard's message window needs a display:
  # its suites run one at a time inside a virtual one (scripts/wine-run's Xvfb mode), the rest as they are.
  set(windowed "WindowsInstanceWindow.*:WindowsGuard.*")
  # A time limit on each: a test that hangs under Wine fails instead of holding the whole run.
  gtest_discover_tests(tallowmere_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-${windowed}"
                       PROPERTIES TIMEOUT 180)
  gtest_discover_tests(tallowmere_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${windowed}"
                       PROPERTIES ENVIRONMENT TALLOWMERE_WINE_XVFB=1 RUN_SERIAL TRUE TIMEOUT 240)

  # The desktop program as a whole: it starts tallowmere.exe and a stand-in for the browser (both beside
  # it) and needs a display for its windows and the notification area.
  add_executable(browser_stand_in tests/windows/browser_stand_in/browser_stand_in.cpp)
  target_compile_options(browser_stand_in PRIVATE ${TALLOWMERE_WARNINGS})
  file(GLOB desktop_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/desktop/*.cpp)
  add_executable(tallowmere_desktop_tests ${desktop_sources})
  target_include_directories(tallowmere_desktop_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/windows)
  target_compile_options(tallowmere_desktop_tests PRIVATE ${TALLOWMERE_WARNINGS})
  target_link_libraries(tallowmere_desktop_tests PRIVATE tallowmere_hosts GTest::gtest GTest::gtest_main)
  add_dependencies(tallowmere_desktop_tests tallowmere browser_stand_in)
  # One at a time, in a Wine prefix of their own: a Wine session keeps the display it began with, so
  # two virtual displays in one session (or one that ended under a session that goes on) leave the
  # later programs without windows.
  set_target_properties(tallowmere_desktop_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run;--prefix;${CMAKE_BINARY_DIR}/wine-desktop")
  gtest_discover_tests(tallowmere_desktop_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT TALLOWMERE_WINE_XVFB=1 TIMEOUT 120 RUN_SERIAL TRUE)

  # The program itself under Wine, driven from Linux over 127.0.0.1; its scan is compared with the Linux
  # program's, so this test runs where a Linux build is named.
  set(TALLOWMERE_LINUX_BINARY "" CACHE FILEPATH "The Linux tallowmere, for the Wine process test")
  find_program(TALLOWMERE_NODE node)
  if(TALLOWMERE_LINUX_BINARY AND TALLOWMERE_NODE)
    add_test(NAME WineServe.ChineseNamesInScanCleanAndReport
             COMMAND ${TALLOWMERE_NODE} ${CMAKE_SOURCE_DIR}/tests/windows/serve_under_wine.mjs
                     $<TARGET_FILE:tallowmere> ${TALLOWMERE_LINUX_BINARY} ${CMAKE_BINARY_DIR}/wine-serve)
    set_tests_properties(WineServe.ChineseNamesInScanCleanAndReport PROPERTIES TIMEOUT 300)
  endif()
endfunction()
