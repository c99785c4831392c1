# Finds RapidXML, a header-only XML parser (Debian: librapidxml-dev). Sets
# RapidXML_FOUND and RapidXML_INCLUDE_DIR and defines the target
# RapidXML::RapidXML. As a find module it honours
# CMAKE_DISABLE_FIND_PACKAGE_RapidXML like any other package.
find_path(RapidXML_INCLUDE_DIR rapidxml/rapidxml.hpp)
mark_as_advanced(RapidXML_INCLUDE_DIR)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(RapidXML REQUIRED_VARS RapidXML_INCLUDE_DIR)
if(RapidXML_FOUND AND NOT TARGET RapidXML::RapidXML)
  add_library(RapidXML::RapidXML INTERFACE IMPORTED)
  set_target_properties(RapidXML::RapidXML PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${RapidXML_INCLUDE_DIR})
endif()
