# Installation and the Debian package.
#
# cmake --install puts the programs in bin, the sample catalogue in share/orvcfg (where the
# programs look for it after the working directory), the desktop entry, the icon, the AppStream
# metadata, the manual pages and orvctl's bash completion in their XDG and FHS places, the Ansible
# collection in share/ansible/collections, and the copyright file and the changelog in
# share/doc/orvcfg. cpack builds a stripped .deb whose dependencies are read from the libraries the
# programs link (dpkg-shlibdeps). The bind helper goes to libexec/orvcfg; the package's postinst
# makes it root:orvcfg 0750 (dpkg-statoverride) and grants it cap_net_bind_service, the only
# capability any file of the package carries.
include(GNUInstallDirs)

# Who answers for the package, and where the project lives: the home page, the screenshot and
# the AppStream identifier (the domain reversed) follow from the domain.
set(ORV_PROJECT_DOMAIN "orvcfg.example.org" CACHE STRING
  "The project's domain: its home page https://DOMAIN and its AppStream identifier")
set(ORV_PACKAGE_MAINTAINER "OrvCfg developers <maintainers@${ORV_PROJECT_DOMAIN}>" CACHE STRING
  "The package's maintainer, \"Name <address>\"")
if(NOT ORV_PROJECT_DOMAIN MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "ORV_PROJECT_DOMAIN: \"${ORV_PROJECT_DOMAIN}\" is no domain name (lower case)")
endif()
# Debian's tools refuse a contact without a name or with an address on a host that is no domain.
if(NOT ORV_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+>$")
  message(FATAL_ERROR "ORV_PACKAGE_MAINTAINER: \"${ORV_PACKAGE_MAINTAINER}\" is not \"Name <user@domain>\"")
endif()
set(ORV_PROJECT_URL "https://${ORV_PROJECT_DOMAIN}")
string(REPLACE "." ";" domain_parts ${ORV_PROJECT_DOMAIN})
list(REVERSE domain_parts)
list(JOIN domain_parts "." ORV_APPSTREAM_ID)

set(ORV_PKG_DIR ${PROJECT_BINARY_DIR}/package)
set(ORV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orvcfg)

install(TARGETS OrvCfg orvctl orvsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvbind RUNTIME DESTINATION ${ORV_BIND_HELPER_DIR})
install(FILES ${ORV_CATALOGUE_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/orvcfg)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orvcfg.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orvcfg.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/orvcfg.metainfo.xml.in
  ${ORV_PKG_DIR}/${ORV_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${ORV_PKG_DIR}/${ORV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/orvctl.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvctl)
install(FILES ${ORV_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The Ansible collection, where Ansible looks for collections installed by the system.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ansible/ansible_collections/orvcfg/fleet
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/orvcfg
  PATTERN __pycache__ EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ansible/examples/ DESTINATION ${ORV_DOC_DIR}/examples/ansible)

configure_file(${PROJECT_SOURCE_DIR}/cmake/package/copyright.in ${ORV_PKG_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/changelog.in ${ORV_PKG_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${ORV_PKG_DIR}/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nc ${ORV_PKG_DIR}/changelog > ${ORV_PKG_DIR}/changelog.gz
  DEPENDS ${ORV_PKG_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${ORV_PKG_DIR}/changelog.gz)
install(FILES ${ORV_PKG_DIR}/copyright ${ORV_PKG_DIR}/changelog.gz DESTINATION ${ORV_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvcfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "OrvCfg developers")
set(CPACK_PACKAGE_CONTACT ${ORV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORV_PROJECT_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for serial-to-Ethernet modules")
# Debian's description lines hold at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Finds serial-to-Ethernet modules, reads and writes their parameters with AT
commands over a serial line or UDP, configures many modules at once and
upgrades their firmware. Includes the command-line tool orvctl and the module
simulator orvsim.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The window also needs Qt's platform plugins, which it loads rather than links; the postinst's
# addgroup comes from adduser, setcap from libcap2-bin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, adduser, libcap2-bin")
# The Ansible collection runs with Ansible, which not every host of the tool has.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansible-core")

set(ORV_PKG_BIND_HELPER ${CPACK_PACKAGING_INSTALL_PREFIX}/${ORV_BIND_HELPER_DIR}/orvbind)
foreach(script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/${script}.in ${ORV_PKG_DIR}/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ORV_PKG_DIR}/postinst ${ORV_PKG_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
