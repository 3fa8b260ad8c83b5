# miniupnpc, the UPnP IGD client its community keeps, as the imported target
# Miniupnpc::Miniupnpc: Debian's libminiupnpc-dev, or for Windows the static
# build scripts/test-windows makes from Debian's source package. Its static
# archive is taken where there is one, so that the programs carry it inside
# and a run of the headless command loads nothing for it.
find_path(Miniupnpc_INCLUDE_DIR miniupnpc/miniupnpc.h)
find_library(Miniupnpc_LIBRARY NAMES libminiupnpc.a miniupnpc)
mark_as_advanced(Miniupnpc_INCLUDE_DIR Miniupnpc_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Miniupnpc
  REQUIRED_VARS Miniupnpc_LIBRARY Miniupnpc_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "Debian: libminiupnpc-dev, Windows: scripts/test-windows builds it")

if(Miniupnpc_FOUND AND NOT TARGET Miniupnpc::Miniupnpc)
  add_library(Miniupnpc::Miniupnpc UNKNOWN IMPORTED)
  set_target_properties(Miniupnpc::Miniupnpc PROPERTIES
    IMPORTED_LOCATION "${Miniupnpc_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Miniupnpc_INCLUDE_DIR}")
  if(WIN32)
    # Linked statically, which its headers must be told; it asks Winsock and
    # the IP helper.
    set_target_properties(Miniupnpc::Miniupnpc PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS MINIUPNP_STATICLIB
      INTERFACE_LINK_LIBRARIES "ws2_32;iphlpapi")
  endif()
endif()
