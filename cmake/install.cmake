# What `cmake --install` puts under the prefix, and the .deb that
# `cpack -G DEB` makes of it:
#   bin/veltrox                         the command
#   lib/libveltrox.so.1 (and .so)       the library, soname libveltrox.so.1
#   include/veltrox/veltrox.h           the C interface
#   lib/cmake/veltrox/                  find_package(veltrox): veltrox::veltrox
#   lib/pkgconfig/veltrox.pc            pkg-config veltrox
#   share/man/man1/veltrox.1            the manual page
#   share/bash-completion/completions/  completion of subcommands and switches
#   share/doc/veltrox/                  the user documentation
#   share/veltrox/examples/             the ready-to-run rooms
include(CMakePackageConfigHelpers)

install(TARGETS veltrox EXPORT veltroxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS veltrox_cmd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/include/veltrox/veltrox.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veltrox COMPONENT dev)

set(VELTROX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veltrox)
install(EXPORT veltroxTargets NAMESPACE veltrox:: DESTINATION ${VELTROX_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/veltroxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/veltroxConfig.cmake INSTALL_DESTINATION ${VELTROX_CMAKE_DIR})
# Version 1.x answers any request for 1.y with y <= x.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/veltroxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/veltroxConfig.cmake ${CMAKE_BINARY_DIR}/veltroxConfigVersion.cmake
  DESTINATION ${VELTROX_CMAKE_DIR} COMPONENT dev)

# The .pc file finds the prefix from its own place, so that an installation
# moved elsewhere (or made with `cmake --install --prefix`) still works.
set(VELTROX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELTROX_PC_TO_PREFIX /prefix/${VELTROX_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VELTROX_PC_TO_PREFIX "${VELTROX_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/veltrox.pc.in ${CMAKE_BINARY_DIR}/veltrox.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/veltrox.pc DESTINATION ${VELTROX_PC_DIR} COMPONENT dev)

install(FILES ${CMAKE_SOURCE_DIR}/app/veltrox.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/app/veltrox.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME veltrox COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrox/examples
  COMPONENT runtime PATTERN ".gitignore" EXCLUDE PATTERN "*.__?" EXCLUDE PATTERN "*.___" EXCLUDE PATTERN "*.bak" EXCLUDE
  PATTERN "*.err" EXCLUDE PATTERN "escaped.ray" EXCLUDE)

# cpack -G DEB: one package holding everything above, installed under /usr.
set(CPACK_PACKAGE_NAME veltrox)
set(CPACK_PACKAGE_VENDOR "Veltrox")
set(CPACK_PACKAGE_CONTACT "Veltrox developers <veltrox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "room-acoustics simulator: pyramid tracing library and command")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_SOURCE_IGNORE_FILES /build/ /\\.git)
include(CPack)
