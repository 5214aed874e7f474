# SPDX-License-Identifier: MIT
# cmake --install: the filter with its soname, the headers, tgahost,
# tgaview, pkg-config files and a CMake package (find_package(tgafilter)
# gives tgafilter::tgafilter and tgafilter::tgahost).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TGA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tgafilter)

install(TARGETS tgafilter tgahost EXPORT tgafilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tgaview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The sandbox's worker, a program for tgahost alone (tgahost/sandbox.h).
install(TARGETS tga-decode-worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tgafilter)
install(FILES ${PROJECT_SOURCE_DIR}/tools/tgaview/tgaview.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/tgaview/tgaview.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tgaview)
install(FILES ${PROJECT_SOURCE_DIR}/include/tgafilter.h ${PROJECT_SOURCE_DIR}/include/tga_format.h
  ${PROJECT_SOURCE_DIR}/host/include/tgahost.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/tgahost DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT tgafilterTargets NAMESPACE tgafilter:: DESTINATION ${TGA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tgafilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tgafilterConfig.cmake INSTALL_DESTINATION ${TGA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tgafilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tgafilterConfig.cmake
  ${PROJECT_BINARY_DIR}/tgafilterConfigVersion.cmake DESTINATION ${TGA_CMAKE_DIR})

file(RELATIVE_PATH TGA_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TGA_PC_TO_PREFIX "${TGA_PC_TO_PREFIX}")
foreach(pc tgafilter tgahost)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
