# WDDX packet reader and writer against libxml2 parsing into and serialising a
# DOM, and against pugixml and RapidXML parsing and building the same value tree
# (bench-only packages: libpugixml-dev, librapidxml-dev; `scripts/setup bench`).
find_package(LibXml2 REQUIRED)
find_package(pugixml REQUIRED)
find_path(RAPIDXML_INCLUDE rapidxml/rapidxml.hpp REQUIRED)
trel_bench(wddx_bench ${CMAKE_CURRENT_SOURCE_DIR}/wddx_bench.cpp wddx common LibXml2::LibXml2 pugixml::pugixml)
target_include_directories(wddx_bench PRIVATE ${RAPIDXML_INCLUDE})
