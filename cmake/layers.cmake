# SPDX-License-Identifier: MIT
# The plug-in's folders are layers, bottom first. A folder sees its own
# headers and those of the layers below it, through an include tree of its
# own in the build folder that links only those folders: an include of a
# higher layer does not compile.
set(PW_LAYERS plugin support resources unix dialogs delivery mail)
# What the stand-in may include of the plug-in's code: the contract and the
# readers shared on purpose. tools/check-layers reads both lists from here.
set(PW_HOST_MAY_INCLUDE plugin/hft.h resources/zdct.h resources/module_check.h)

function(pw_include_tree name)
  set(tree ${PROJECT_BINARY_DIR}/include-trees/${name})
  file(MAKE_DIRECTORY ${tree})
  foreach(entry IN LISTS ARGN)
    get_filename_component(parent ${tree}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${tree}/${entry})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${tree}/${entry} SYMBOLIC)
    endif()
  endforeach()
  set(PW_TREE ${tree} PARENT_SCOPE)
endfunction()

# Gives <target> the include tree of <layer>: that folder and every lower one.
function(pw_layer_sources target layer)
  set(visible "")
  foreach(l IN LISTS PW_LAYERS)
    list(APPEND visible ${l})
    if(l STREQUAL layer)
      break()
    endif()
  endforeach()
  pw_include_tree(${layer} ${visible})
  target_include_directories(${target} PRIVATE ${PW_TREE})
endfunction()

# pw_layer(<folder> <sources>...): the folder's object library pw_<folder>.
# Hidden visibility and no GNU unique symbols, so that the module exports
# only what the host may use and really unloads.
function(pw_layer folder)
  add_library(pw_${folder} OBJECT ${ARGN})
  set_target_properties(pw_${folder} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(pw_${folder} PRIVATE -fno-gnu-unique)
  target_link_libraries(pw_${folder} PRIVATE PkgConfig::GLIB)
  pw_layer_sources(pw_${folder} ${folder})
endfunction()

# The stand-in sees its own folder, the contract and the readers it shares
# with the plug-in on purpose.
function(pw_host_includes)
  pw_include_tree(host host ${PW_HOST_MAY_INCLUDE})
  foreach(target IN LISTS ARGN)
    target_include_directories(${target} PRIVATE ${PW_TREE})
  endforeach()
endfunction()
