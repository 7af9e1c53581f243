# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0

# Run at install time (cmake --install, cpack, dh_auto_install), when the
# prefix is known: the files that live outside the prefix's own tree for the
# prefix /usr, the way GNUInstallDirs places them (/etc, and /lib/systemd for
# Debian 12's packages), else under PREFIX. LUMADESK_SOURCE and
# LUMADESK_BINARY are set by the install code that includes this file.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sysconfdir /etc)
    set(unitdir /lib/systemd/system)
else()
    set(sysconfdir ${CMAKE_INSTALL_PREFIX}/etc)
    set(unitdir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(bindir ${CMAKE_INSTALL_PREFIX}/bin)
set(docdir ${CMAKE_INSTALL_PREFIX}/share/doc/lumadesk-cli)

# The site's legacy serial list, the watch service's options and its
# schedules (none at first): conffiles.
file(INSTALL ${LUMADESK_SOURCE}/data/legacy_serials DESTINATION ${sysconfdir}/lumatile)
file(INSTALL ${LUMADESK_SOURCE}/packaging/systemd/lumadesk-watch.default
    DESTINATION ${sysconfdir}/default RENAME lumadesk-watch)
file(INSTALL ${LUMADESK_SOURCE}/packaging/systemd/schedules.json DESTINATION ${sysconfdir}/lumadesk)
configure_file(${LUMADESK_SOURCE}/packaging/systemd/lumadesk-watch.service.in
    ${LUMADESK_BINARY}/packaging/lumadesk-watch.service @ONLY)
file(INSTALL ${LUMADESK_BINARY}/packaging/lumadesk-watch.service DESTINATION ${unitdir})
