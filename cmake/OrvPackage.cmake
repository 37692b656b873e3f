# Installation and the Debian package.
#
# cmake --install puts the programs in bin, the sample catalogue in share/orvcfg (where the
# programs look for it after the working directory), and the desktop entry and the icon in their
# XDG places. cpack builds a .deb whose dependencies are read from the libraries the programs link
# (dpkg-shlibdeps) and whose postinst grants the programs cap_net_bind_service.
include(GNUInstallDirs)

install(TARGETS OrvCfg orvctl orvsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ORV_CATALOGUE_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/orvcfg)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orvcfg.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orvcfg.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvcfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "OrvCfg developers")
set(CPACK_PACKAGE_CONTACT "OrvCfg developers <orvcfg@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for serial-to-Ethernet modules")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds serial-to-Ethernet modules, reads and writes their parameters with AT commands over a\nserial line or UDP, and upgrades their firmware. Includes the command-line tool orvctl and the\nmodule simulator orvsim.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window also needs Qt's platform plugins, which it loads rather than links; setcap comes from
# libcap2-bin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcap2-bin")

set(ORV_PKG_BINDIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/postinst.in ${PROJECT_BINARY_DIR}/package/postinst
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
