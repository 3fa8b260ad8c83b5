# Each room of the code (a folder of update/, and net/ and platform/ beside
# them) is a library whose include path is a folder of its own in the build
# tree, holding one link named as the room's path (update/text) to the room's
# sources. A file reaches a room's headers only through a library that links
# the room, so the links between the rooms, stated once in their targets, are
# held by the compiler: including a room the library does not link fails.
#
# kestrune_room(TARGET FOLDER [PRIVATE]) gives TARGET the include folder for
# FOLDER (a path from the repository's root); PRIVATE keeps it to TARGET's own
# files, for a backend that implements a room's header from outside it.
function(kestrune_room target folder)
  set(root ${PROJECT_BINARY_DIR}/rooms/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(ARGV2 STREQUAL "PRIVATE")
    set(scope PRIVATE)
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
