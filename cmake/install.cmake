# SPDX-License-Identifier: MIT
# What `cmake --install` puts where; README.md's "Install" section lists
# it and tests/release/install_tree.sh checks a DESTDIR install against that list.
# No installed file holds a path of the build: folvhost finds its drawing
# module relative to itself, postwick.pc finds its headers relative to itself.

# The plug-in and its language libraries, where the viewer loads plug-ins.
install(TARGETS Postwick Postwick_DEU LIBRARY DESTINATION ${PW_PLUGIN_DIR} COMPONENT plugin)

# The stand-in viewer, and its drawing module in a folder of its own.
install(TARGETS folvhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT folvhost)
install(TARGETS fh_drawing LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/folvhost COMPONENT folvhost)

# The headers of the contract, included as <postwick/NAME.h>.
install(FILES plugin/hft.h plugin/postwick_table.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/postwick COMPONENT dev)
# Headers only, the same on every architecture: the shared pkg-config folder.
set(PW_PKGCONFIG_DIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)
file(RELATIVE_PATH PW_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_DATADIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH PW_PC_TO_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/postwick.pc.in ${PROJECT_BINARY_DIR}/postwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/postwick.pc DESTINATION ${PW_PKGCONFIG_DIR} COMPONENT dev)

# Manual pages, each into the section its name ends in.
foreach(page docs/man/folvhost.1 docs/man/postwick.7)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT doc)
endforeach()

# The README with the documents it links to, in the same folders.
install(FILES README.md NEWS.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
file(GLOB PW_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB PW_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/pictures/*.png)
install(FILES ${PW_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT doc)
install(FILES ${PW_PICTURES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/pictures COMPONENT doc)
