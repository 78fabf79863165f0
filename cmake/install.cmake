# SPDX-License-Identifier: MIT
# What `cmake --install` puts where; README.md's "Install" section lists
# it and tests/release/install_tree.sh checks a DESTDIR install against that list.
# No installed file holds a path of the build: folvhost finds its drawing
# module relative to itself, postwick.pc names the prefix installed to.

# The plug-in and its language libraries, where the viewer loads plug-ins.
install(TARGETS Postwick Postwick_DEU LIBRARY DESTINATION ${PW_PLUGIN_DIR} COMPONENT plugin)
# System Mail's courier, in the plug-in's private folder, which the plug-in
# finds relative to its own file (LIBDIR/folvane/plug_ins/../../postwick):
# no program of the viewer's plug-ins folder, which the viewer loads whole.
install(TARGETS postwick-courier RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/postwick COMPONENT plugin)

# The stand-in viewer, and its drawing module in a folder of its own.
install(TARGETS folvhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT folvhost)
install(TARGETS fh_drawing LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/folvhost COMPONENT folvhost)

# The headers of the contract, included as <postwick/NAME.h>.
install(FILES plugin/hft.h plugin/postwick_table.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/postwick COMPONENT dev)
# Headers only, the same on every architecture: the shared pkg-config folder.
# Written when installing, for the prefix installed to (cmake --install
# --prefix may name another than the one configured): the include folder
# as pkg-config prints it, with no "../" in it.
set(PW_PKGCONFIG_DIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)
install(CODE "
  set(PW_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  if(NOT IS_ABSOLUTE \"\${PW_PC_INCLUDEDIR}\")
    set(PW_PC_INCLUDEDIR \"\\\${prefix}/\${PW_PC_INCLUDEDIR}\")
  endif()
  set(PW_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/postwick.pc.in\"
    \"${PROJECT_BINARY_DIR}/install/postwick.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${PW_PKGCONFIG_DIR}\"
    TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/postwick.pc\")
" COMPONENT dev)

# Manual pages, each into the section its name ends in.
foreach(page docs/man/folvhost.1 docs/man/postwick.7)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT doc)
endforeach()

# The README and the guides of those who use what is installed, each with
# the component it is about: the user guide and its pictures with the
# plug-in's documents, the plug-in author's guide with the headers, the
# session script guide with folvhost. The developer guides, and the
# pictures only they show, stay in the tree.
install(FILES README.md NEWS.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES docs/user-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT doc)
file(GLOB PW_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/pictures/first-send-*.png)
install(FILES ${PW_PICTURES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/pictures COMPONENT doc)
install(FILES docs/exported-table.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT dev)
install(FILES docs/session-script.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT folvhost)
