# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0

# Run by cpack on the staged files before each package is made: manual pages
# and change logs are kept gzipped in a Debian package, with no name or time
# stamp inside (gzip -9n), so the same files give the same package.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(file MATCHES "/usr/share/man/[^/]+/[^/]+\\.[0-9][a-z]*$" OR
       file MATCHES "/usr/share/doc/[^/]+/changelog$")
        execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
