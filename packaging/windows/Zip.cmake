# The zip for Windows users: both programs, stripped, with the example
# settings and a README, in one folder named after the release.
install(FILES morvath.ini.example windows/README.txt DESTINATION . COMPONENT kestrune)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kestrune-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
