# Debian packages from this build (CPack, DEB generator), one per component:
#   desktop  -> lumora-server           App, its native plug-in, the TV media server module, desktop
#                                       entry, icon, AppStream data
#   headless -> lumora-server-headless  lumora_headless, the TV media server module (in the package's
#                                       private folder), its systemd units and configuration
#   cpack --config <build>/CPackConfig.cmake -G DEB -B <output folder>
# Files that only make sense inside a package (the units, /etc, the Debian documents) are
# EXCLUDE_FROM_ALL: a plain `cmake --install` of a developer's build never writes /etc or /lib.
include(GNUInstallDirs)

set(LUMORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(LUMORA_PACKAGE_DESKTOP lumora-server)
set(LUMORA_PACKAGE_HEADLESS lumora-server-headless)
set(LUMORA_PACKAGE_REVISION 1)

# Programs the app and the runner carry inside themselves as resources and start from a copy.
# dpkg-shlibdeps sees only the ELF files a package holds, so these programs' libraries are looked
# up separately at package time (packaging/cpack_project_config.cmake) and merged into Depends.
set(LUMORA_CARRIED_PROGRAMS proxy_vorn lumora_media_probe)
# Libraries opened with dlopen()/dlmopen() by soname: just as invisible to dpkg-shlibdeps.
set(LUMORA_RUNTIME_LOADED_LIBRARIES libavahi-core.so.7)

set(_carried)
foreach(program IN LISTS LUMORA_CARRIED_PROGRAMS)
  if(TARGET ${program})
    list(APPEND _carried "$<TARGET_FILE:${program}>")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/built_programs.cmake CONTENT
"set(LUMORA_CARRIED_PROGRAM_FILES \"${_carried}\")
set(LUMORA_RUNTIME_LOADED_LIBRARIES \"${LUMORA_RUNTIME_LOADED_LIBRARIES}\")
set(LUMORA_DESKTOP_ELF_FILES \"$<TARGET_FILE:App>;$<TARGET_FILE:lumora_server_home_gui_package_plugin>;$<TARGET_FILE:lumora_tv_media_server>\")
set(LUMORA_HEADLESS_ELF_FILES \"$<TARGET_FILE:lumora_headless>;$<TARGET_FILE:lumora_tv_media_server>\")
")

# --- Man pages, gzip-compressed as Debian wants them --------------------------------------------
find_program(LUMORA_GZIP gzip REQUIRED)
set(_man_out ${CMAKE_BINARY_DIR}/packaging/man)
function(lumora_man_page page component)
  set(source ${LUMORA_PACKAGING_DIR}/man/${page})
  set(output ${_man_out}/${page}.gz)
  # -n: no name or time stamp in the header, so the package's contents do not change per build.
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_man_out}
    COMMAND ${LUMORA_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND LUMORA_PACKAGING_OUTPUTS ${output})
  set(LUMORA_PACKAGING_OUTPUTS ${LUMORA_PACKAGING_OUTPUTS} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

set(LUMORA_PACKAGING_OUTPUTS)
lumora_man_page(App.1 desktop)
lumora_man_page(proxy_vorn.1 desktop)
lumora_man_page(lumora_headless.1 headless)

# --- Debian documents: copyright and changelog.Debian.gz in each package's doc folder -----------
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${LUMORA_GZIP} -9nc ${LUMORA_PACKAGING_DIR}/debian/changelog > ${_changelog}
  DEPENDS ${LUMORA_PACKAGING_DIR}/debian/changelog VERBATIM)
list(APPEND LUMORA_PACKAGING_OUTPUTS ${_changelog})
# Built with `all`, so cpack finds them; a few kilobytes of work.
add_custom_target(lumora_packaging_files ALL DEPENDS ${LUMORA_PACKAGING_OUTPUTS})

foreach(pair desktop:${LUMORA_PACKAGE_DESKTOP} headless:${LUMORA_PACKAGE_HEADLESS})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${LUMORA_PACKAGING_DIR}/debian/copyright ${_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${LUMORA_PACKAGING_DIR}/debian/${package}.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# --- Desktop package extras ---------------------------------------------------------------------
install(FILES ${LUMORA_PACKAGING_DIR}/appstream/org.lumora.LumoraServer.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

# --- Headless package: systemd units, the configuration and its example -------------------------
# Debian 12 keeps system units in /lib (no merged-/usr move yet); user units live in /usr/lib.
install(FILES ${LUMORA_PACKAGING_DIR}/systemd/system/lumora-headless.service
  DESTINATION /lib/systemd/system COMPONENT headless EXCLUDE_FROM_ALL)
install(FILES ${LUMORA_PACKAGING_DIR}/systemd/user/lumora-headless.service
  DESTINATION /usr/lib/systemd/user COMPONENT headless EXCLUDE_FROM_ALL)
install(FILES ${LUMORA_PACKAGING_DIR}/config/headless.conf
  DESTINATION /etc/lumora-server COMPONENT headless EXCLUDE_FROM_ALL)
install(FILES ${LUMORA_PACKAGING_DIR}/config/headless.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LUMORA_PACKAGE_HEADLESS}/examples COMPONENT headless
  EXCLUDE_FROM_ALL)

# --- CPack ----------------------------------------------------------------------------------------
# cpack packages what the build made: it does not build everything again first (the test command
# builds before it packages), as `cmake --install` does not either.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop headless)
set(CPACK_PACKAGE_NAME lumora-server)
set(CPACK_PACKAGE_VENDOR "Lumora Server team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lumora Server team <team@lumora-server.invalid>")
# The units and /etc are absolute destinations: DESTDIR keeps them inside the staging tree.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMORA_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(LUMORA_SANITIZE)
  # Packages of the sanitizer tree are only unpacked by its tests, never shipped: gzip packs their
  # large programs in a fraction of xz's processor time.
  set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
endif()
# Maintainer scripts 0755, other control files 0644, whatever the checkout's modes are.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ${LUMORA_PACKAGE_DESKTOP})
set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME ${LUMORA_PACKAGE_HEADLESS})
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION video)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SECTION video)
# An announcement goes through the system's avahi-daemon when one runs; both work without it.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS avahi-daemon)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SUGGESTS avahi-daemon)
# Hand-written dependencies of what the maintainer scripts call; the rest comes from
# dpkg-shlibdeps (CPack's own run plus packaging/cpack_project_config.cmake).
set(LUMORA_DESKTOP_SCRIPT_DEPENDS "")
set(LUMORA_HEADLESS_SCRIPT_DEPENDS "adduser")

set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
"home video server for the local network
Lumora Server shares a folder of videos with phones, TVs and browsers on the
same network. Pick the folder and press Start: the server announces itself
with DNS-SD, hands each client app the list of videos over a WebSocket and
streams the files over HTTP with byte ranges. Any browser on the network can
also watch through the built-in web player, without installing anything.

This package holds the desktop application, which lives in the system tray,
starts at login and resumes serving after a restart.")
set(CPACK_DEBIAN_HEADLESS_DESCRIPTION
"home video server for the local network, without a desktop
Lumora Server shares a folder of videos with phones, TVs and browsers on the
same network. It announces itself with DNS-SD, hands each client app the list
of videos over a WebSocket and streams the files over HTTP with byte ranges;
any browser on the network can watch through the built-in web player.

This package holds lumora_headless, the same server without a window or a
tray, for home servers without a screen, with a systemd user unit and a
system unit that runs it as its own user, both reading the folder to serve
from a small configuration file.")

set(CPACK_DEBIAN_HEADLESS_PACKAGE_CONTROL_EXTRA
  ${LUMORA_PACKAGING_DIR}/debian/lumora-server-headless/conffiles
  ${LUMORA_PACKAGING_DIR}/debian/lumora-server-headless/postinst
  ${LUMORA_PACKAGING_DIR}/debian/lumora-server-headless/prerm
  ${LUMORA_PACKAGING_DIR}/debian/lumora-server-headless/postrm)

configure_file(${LUMORA_PACKAGING_DIR}/cpack_project_config.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/cpack_project_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_project_config.cmake)

include(CPack)
cpack_add_component(desktop DISPLAY_NAME "Desktop app")
cpack_add_component(headless DISPLAY_NAME "Headless runner")
