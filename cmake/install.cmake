# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian package CPack builds of
# it. The programs a user runs go to bin/; the generators, benchmarks and the
# screenshot tour are developer tools and stay in the build tree.
include(GNUInstallDirs)
# Installing (and so packaging) builds only what is installed, not the tests
# and benchmarks too; scripts/build_package.sh builds those targets first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
find_program(GZIP gzip REQUIRED)
set(TARVELOX_PACKAGE_MAINTAINER "The Tarvelox developers <developers@tarvelox.org>"
  CACHE STRING "The Maintainer field of the Debian package: a name and a mail address")

set(TARVELOX_INSTALLED_PROGRAMS tarvelox tarvelox-align tarvelox-night tarvelox-search tarvelox-write-config)
install(TARGETS ${TARVELOX_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(TARVELOX_APPSTREAM_ID org.tarvelox.tarvelox)
configure_file(data/${TARVELOX_APPSTREAM_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/${TARVELOX_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES data/tarvelox.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/tarvelox.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/data/${TARVELOX_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The package's changelog names this version, on its release day.
execute_process(COMMAND date -u -R -d ${TARVELOX_RELEASE_DATE} OUTPUT_VARIABLE TARVELOX_RELEASE_DATE_RFC2822
  OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(data/changelog.in ${CMAKE_BINARY_DIR}/data/changelog @ONLY)
execute_process(COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/data/changelog)
install(FILES README.md LICENSE data/copyright ${CMAKE_BINARY_DIR}/data/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages: help2man writes each from the program's own --help and
# --version, so a page never tells other options than the program takes.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_names
    "tarvelox=find supernovae by blinking a new image against an older one"
    "tarvelox-align=align a template image to a subject image"
    "tarvelox-night=align a whole night of subjects with their templates"
    "tarvelox-search=list the new or brightened sources of a subject against its template"
    "tarvelox-write-config=print a tarvelox.config for a folder of images")
  set(man_pages "")
  foreach(entry ${man_names})
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} program)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${entry}" ${split} -1 description)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --section=1 --source=Tarvelox "--name=${description}"
              --output=${CMAKE_BINARY_DIR}/man/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${program}.1
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/install_dependencies.sh installs help2man)")
endif()

# The Debian package: `cpack -G DEB` in the build folder
# (scripts/build_package.sh). Its dependencies come from the libraries the
# programs are linked with.
set(CPACK_PACKAGE_NAME tarvelox)
set(CPACK_PACKAGE_VENDOR "The Tarvelox developers")
set(CPACK_PACKAGE_CONTACT "${TARVELOX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find supernovae by blinking a new image against an older one")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is the summary above; CPack indents these lines and marks the
# empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tarvelox compares a new image of a galaxy field (the subject) with an older
one of the same field (the template), given as FITS or JPEG files. It finds
the stars in both, matches their pattern, fits the offset and rotation
between the two and blinks the subject against the aligned template once a
second, so that a new star stands out.

The package holds the window (tarvelox) and the command-line tools for one
pair (tarvelox-align), a whole night (tarvelox-night), the candidate search
(tarvelox-search) and writing a configuration (tarvelox-write-config).")
include(CPack)
