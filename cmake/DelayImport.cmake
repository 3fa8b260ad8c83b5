# Windows loads every DLL a program imports before its first line runs, and
# under wine each costs the window's launch a visible part of its time. The
# DLLs only a few paths need (the secure channel's for an https:// run, COM
# for the start-at-login shortcut, the shell for the tray icon, which goes
# in once the window shows) are imported on their first call instead:
# kestrune_delay_import(TARGET DLL) links TARGET with a delay-import library
# made by dlltool from cmake/delay-import/DLL.def, the functions called there.
# mingw-w64's runtime resolves each on its first call.
function(kestrune_delay_import target dll)
  set(def ${PROJECT_SOURCE_DIR}/cmake/delay-import/${dll}.def)
  set(library ${PROJECT_BINARY_DIR}/delay-import/lib${dll}_delay.a)
  if(NOT TARGET kestrune_delay_import_${dll})
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/delay-import
      COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --output-delaylib ${library}
      DEPENDS ${def}
      VERBATIM)
    add_custom_target(kestrune_delay_import_${dll} DEPENDS ${library})
  endif()
  add_dependencies(${target} kestrune_delay_import_${dll})
  target_link_libraries(${target} PUBLIC ${library})
endfunction()
