# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0

# Debian packages, one per install component: lumadesk (the window),
# lumadesk-cli and lumatile-sim. scripts/package builds them from a release
# build; `cpack` in any build folder does too.

set(LUMADESK_MAINTAINER "Lumadesk developers <lumadesk@korvane.com>")
set(lumadesk_packages lumadesk-cli lumatile-sim)
if(LUMADESK_BUILD_GUI)
    list(PREPEND lumadesk_packages lumadesk)
endif()

# Every package's copyright and change log are the source package's, in
# /usr/share/doc/PACKAGE; its newest entry is this version's.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^lumadesk \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog starts with '${newest}', not version ${PROJECT_VERSION}")
endif()
foreach(PACKAGE IN LISTS lumadesk_packages)
    install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_SOURCE_DIR}/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE} COMPONENT ${PACKAGE})
endforeach()

# The site's legacy serial list and the watch service's options (the
# top-level CMakeLists installs them) are conffiles: dpkg keeps a local
# change across upgrades and asks about it.
file(WRITE ${PROJECT_BINARY_DIR}/debian/lumadesk-cli/conffiles
    "/etc/default/lumadesk-watch\n/etc/lumadesk/schedules.json\n/etc/lumatile/legacy_serials\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumadesk)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUMADESK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${lumadesk_packages})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.korvane.com)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Manuals and change logs compressed the way Debian keeps them, whichever
# folder installed them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressDocs.cmake)

set(CPACK_DEBIAN_LUMADESK_PACKAGE_NAME lumadesk)
# Qt loads its platform and SVG plugins at run time, where shlibdeps cannot
# see them; the legacy serial list comes with the CLI.
set(CPACK_DEBIAN_LUMADESK_PACKAGE_DEPENDS
    "lumadesk-cli (= ${PROJECT_VERSION}), qt6-qpa-plugins, libqt6svg6")
# The window in a Wayland session without XWayland; simulated displays to
# try the window and the CLI on.
set(CPACK_DEBIAN_LUMADESK_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_LUMADESK_PACKAGE_SUGGESTS lumatile-sim)
set(CPACK_DEBIAN_LUMADESK-CLI_PACKAGE_SUGGESTS lumatile-sim)
set(CPACK_DEBIAN_LUMADESK_DESCRIPTION "configure and program Lumatile LED displays
Lumadesk finds the Lumatile LED signage displays on the local network, lists
them and configures them one at a time or as groups. It keeps a local library
of programs, uploads them to displays and writes them to USB drives.")

set(CPACK_DEBIAN_LUMADESK-CLI_PACKAGE_NAME lumadesk-cli)
set(CPACK_DEBIAN_LUMADESK-CLI_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/lumadesk-cli/conffiles)
set(CPACK_DEBIAN_LUMADESK-CLI_DESCRIPTION "Lumatile LED displays from the command line
lumadesk-cli finds, reads, configures and programs Lumatile LED signage
displays from the command line or a script, one display or a whole site at
a time. It shares the program library and the groups with the Lumadesk
window.")

set(CPACK_DEBIAN_LUMATILE-SIM_PACKAGE_NAME lumatile-sim)
set(CPACK_DEBIAN_LUMATILE-SIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_LUMATILE-SIM_PACKAGE_DEPENDS "python3, iproute2")
set(CPACK_DEBIAN_LUMATILE-SIM_DESCRIPTION "simulated Lumatile LED displays for testing
lumatile-sim answers discovery, serves the HTTP interface and the FTP server
of any number of simulated Lumatile displays, with a journal of what they
received and faults to switch on. lumatile-lab runs a command beside them on
a private network in its own namespaces, so clients can be tried without
reaching any real network.")

include(CPack)
