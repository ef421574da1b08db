# Installing like any Linux desktop program, and the .deb that carries it (`make package`).

include(GNUInstallDirs)
install(TARGETS tallowmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window module, where the program looks for it: <prefix>/lib/tallowmere beside <prefix>/bin.
install(TARGETS tallowmere-window LIBRARY DESTINATION lib/tallowmere)
install(FILES packaging/com.temk.tallowmere.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/com.temk.tallowmere.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256 512)
  install(FILES icons/tallowmere-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.temk.tallowmere.png)
endforeach()
install(FILES icons/tallowmere.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME com.temk.tallowmere.svg)
# For monitored machines: the user unit running `serve` with the metrics listener, and Prometheus'
# side (scrape example, alerting rules and their tests).
install(FILES packaging/systemd/tallowmere.service DESTINATION lib/systemd/user)
install(FILES packaging/prometheus/prometheus.yml packaging/prometheus/tallowmere-rules.yml
              packaging/prometheus/tallowmere-rules.test.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tallowmere/prometheus)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Temk")
set(CPACK_PACKAGE_CONTACT "Tallowmere maintainers <tallowmere@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Disk space analyzer and safe cleaner")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows where a drive's space went, what can safely go (moved to the trash), what is stored twice, and how usage develops over time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the binary links (GTK, WebKitGTK, the tray, libspng, ...) become dependencies;
# xdg-utils opens links and folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
