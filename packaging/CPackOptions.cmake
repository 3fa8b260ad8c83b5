# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
# Each Debian package's description opens with its own synopsis
# (packaging/CMakeLists.txt); CPack would otherwise put the project's
# summary line before it, and apt show would print two one-line descriptions.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
