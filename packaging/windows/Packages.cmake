# The Windows packages: a zip for unpacking by hand, with both programs,
# stripped, the example settings and a README in one folder named after the
# release; and, with the window program, a per-user installer made by
# Debian's makensis from our own template (NSIS.template.in).
install(FILES morvath.ini.example windows/README.txt DESTINATION . COMPONENT kestrune)

set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrune developers")
set(CPACK_PACKAGE_FILE_NAME kestrune-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
# Both packages hold everything: the components only split the Debian ones.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_GENERATOR ZIP)
if(KESTRUNE_BUILD_GUI)
  list(APPEND CPACK_GENERATOR NSIS)
  set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
  set(CPACK_KESTRUNE_DEFAULT_SERVER ${KESTRUNE_DEFAULT_SERVER})
  get_property(CPACK_KESTRUNE_ICON GLOBAL PROPERTY KESTRUNE_WINDOWS_ICON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PerGenerator.cmake)
include(CPack)
