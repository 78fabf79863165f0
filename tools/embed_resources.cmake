# SPDX-License-Identifier: MIT
# pw_embed_resources(<target> OUTPUT_DIR <dir>
#                    STRINGS_10000 <source> STRINGS_10001 <source>
#                    [TRANSLATES <folder with the English sources>])
#
# Adds the custom target <target>, which compiles the two dictionaries,
# checks the layouts of resources/data against them, and writes
# <dir>/resource_data.cpp (the exported data objects of a module's eight
# resources) and <dir>/resource_data.h (their declarations, sizes and the
# image ids). A module compiles resources/resource_table.cpp and
# resource_data.cpp with <dir> on its include path.
#
# The dictionary compiler fails the build when a dictionary does not have
# the shape the table promises; with TRANSLATES, also when a translation
# lacks a key or changes a string's placeholders or mnemonic marks.
include_guard(GLOBAL)

# The number of strings in a dictionary source: its lines of a key, a tab
# and a text (docs/dictionary-format.md), not the comments or empty lines.
# The source is a dependency of the configuration, so that a new string
# changes the count at the next build.
function(pw_dictionary_string_count out source)
  file(STRINGS ${source} lines REGEX "^[^#\t][^\t]*\t" ENCODING UTF-8)
  list(LENGTH lines n)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${out} ${n} PARENT_SCOPE)
endfunction()

function(pw_embed_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIR;STRINGS_10000;STRINGS_10001;TRANSLATES" "")
  set(data ${PROJECT_SOURCE_DIR}/resources/data)
  set(out ${arg_OUTPUT_DIR})
  file(MAKE_DIRECTORY ${out})

  set(layouts
    ${data}/address_book.layout ${data}/email_prefs.layout
    ${data}/compose_email.layout ${data}/password.layout)
  # The logo's file name hashes to the logo's resource id.
  set(send_image C_Send_Lg_N.png)
  set(logo_image Postwick_Logo_goziromazi.png)

  foreach(id 10000 10001)
    set(source ${arg_STRINGS_${id}})
    set(check "")
    set(check_depends "")
    if(arg_TRANSLATES)
      set(check --translates ${arg_TRANSLATES}/strings_${id}.txt)
      set(check_depends ${arg_TRANSLATES}/strings_${id}.txt)
    endif()
    # The count is made from the source (for a translation, the English
    # one), so that a new string needs no number changed here, and a
    # translation or a compiled dictionary that lost one fails.
    if(arg_TRANSLATES)
      pw_dictionary_string_count(count ${arg_TRANSLATES}/strings_${id}.txt)
    else()
      pw_dictionary_string_count(count ${source})
    endif()
    if(id EQUAL 10000)
      # One string a bucket, as the menu's and the button's strings have.
      list(APPEND check --strings ${count} --buckets ${count})
    else()
      # The bucket function is held by a pair the format promises to share.
      list(APPEND check --strings ${count}
        --same-bucket IDS_MAPIERR_NOT_SUPPORTED,IDS_CANTLOAD_MAPI)
    endif()
    add_custom_command(OUTPUT ${out}/strings_${id}.zdct
      COMMAND pw_dictc ${check} ${source} ${out}/strings_${id}.zdct
      DEPENDS pw_dictc ${source} ${check_depends}
      COMMENT "Compiling dictionary ${source}"
      VERBATIM)
  endforeach()

  add_custom_command(OUTPUT ${out}/layouts.checked
    COMMAND pw_layout_check --strings ${arg_STRINGS_10000} --strings ${arg_STRINGS_10001}
            --stamp ${out}/layouts.checked ${layouts}
    DEPENDS pw_layout_check ${layouts} ${arg_STRINGS_10000} ${arg_STRINGS_10001}
    COMMENT "Checking the dialog layouts against ${arg_STRINGS_10001}"
    VERBATIM)

  add_custom_command(OUTPUT ${out}/resource_data.cpp ${out}/resource_data.h
    COMMAND pw_embed --header ${out}/resource_data.h --source ${out}/resource_data.cpp
            _RefValue00000006=${out}/strings_10000.zdct
            _RefValue00000007=${out}/strings_10001.zdct
            _RefValue00000009=${data}/address_book.layout
            _RefValue0000000a=${data}/email_prefs.layout
            _RefValue0000000b=${data}/compose_email.layout
            _RefValue0000000c=${data}/password.layout
            _RefValue00000010=${data}/${logo_image}
            _RefValue00000011=${data}/${send_image}
            --name-id kLogoImageId=${logo_image}
            --name-id kSendImageId=${send_image}
    DEPENDS pw_embed ${out}/strings_10000.zdct ${out}/strings_10001.zdct ${out}/layouts.checked
            ${layouts} ${data}/${logo_image} ${data}/${send_image}
    COMMENT "Embedding the resources into ${out}/resource_data.cpp"
    VERBATIM)

  add_custom_target(${target} DEPENDS ${out}/resource_data.cpp ${out}/resource_data.h)
endfunction()
