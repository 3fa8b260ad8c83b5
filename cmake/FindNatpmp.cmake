# libnatpmp, the NAT-PMP client its community keeps, as the imported target
# Natpmp::Natpmp: Debian's libnatpmp-dev (which ships no pkg-config file), or
# for Windows the static build scripts/test-windows makes from Debian's
# source package. Its static archive is taken where there is one, as for
# miniupnpc (FindMiniupnpc.cmake).
find_path(Natpmp_INCLUDE_DIR natpmp.h)
find_library(Natpmp_LIBRARY NAMES libnatpmp.a natpmp)
mark_as_advanced(Natpmp_INCLUDE_DIR Natpmp_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Natpmp
  REQUIRED_VARS Natpmp_LIBRARY Natpmp_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "Debian: libnatpmp-dev, Windows: scripts/test-windows builds it")

if(Natpmp_FOUND AND NOT TARGET Natpmp::Natpmp)
  add_library(Natpmp::Natpmp UNKNOWN IMPORTED)
  set_target_properties(Natpmp::Natpmp PROPERTIES
    IMPORTED_LOCATION "${Natpmp_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Natpmp_INCLUDE_DIR}")
  if(WIN32)
    set_target_properties(Natpmp::Natpmp PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS "STATICLIB;NATPMP_STATICLIB"
      INTERFACE_LINK_LIBRARIES "ws2_32;iphlpapi")
  endif()
endif()
