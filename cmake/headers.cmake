# Headers reached through the targets they belong to.
#
# Every source includes by its path from the top ("screen/console.h"), so the
# top folder itself cannot be an include directory without handing every
# header to every target. Instead each target gets a folder of its own in the
# build tree, include/<target>/, holding links to its headers only, under
# their paths from the top; that folder is the target's include directory. A
# target then reaches a library's headers by linking the library (PUBLIC and
# INTERFACE folders travel with the link) and no other way.
#
#   oxl_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <header>...)
#     the headers, each named by its path from the top
#   oxl_folder_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> [EXCEPT <header>...])
#     every header of one folder (not its subfolders); adding one reconfigures
get_filename_component(OXL_TOP ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

function(oxl_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made afresh by each configure, so a header moved to another target or
  # removed is gone from here too; a second call for the target adds to it.
  get_property(started TARGET ${target} PROPERTY OXL_HEADER_ROOT SET)
  if(NOT started)
    file(REMOVE_RECURSE ${root})
    set_property(TARGET ${target} PROPERTY OXL_HEADER_ROOT ${root})
  endif()
  foreach(header ${ARGN})
    if(NOT EXISTS ${OXL_TOP}/${header})
      message(FATAL_ERROR "oxl_headers(${target}): no ${header}")
    endif()
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${OXL_TOP}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(oxl_folder_headers target scope folder)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "EXCEPT")
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${OXL_TOP} ${OXL_TOP}/${folder}/*.h)
  if(arg_EXCEPT)
    list(REMOVE_ITEM headers ${arg_EXCEPT})
  endif()
  if(NOT headers)
    return()
  endif()
  oxl_headers(${target} ${scope} ${headers})
endfunction()
