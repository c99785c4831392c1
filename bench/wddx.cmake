# WDDX packet reader and writer against libxml2 parsing into and serialising a
# DOM, and against pugixml and RapidXML parsing and building the same value tree
# (bench-only packages: libpugixml-dev, librapidxml-dev; `scripts/setup bench`).
# A missing one leaves its comparison out, with one configure message.
find_package(LibXml2 REQUIRED)
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake)
find_package(pugixml QUIET)
find_package(RapidXML QUIET)
trel_bench(wddx_bench ${CMAKE_CURRENT_SOURCE_DIR}/wddx_bench.cpp wddx common LibXml2::LibXml2)
if(pugixml_FOUND)
  target_link_libraries(wddx_bench PRIVATE pugixml::pugixml)
  target_compile_definitions(wddx_bench PRIVATE TREL_BENCH_PUGIXML)
else()
  message(STATUS "wddx_bench: pugixml not found (libpugixml-dev, `scripts/setup bench`), its comparison is left out")
endif()
if(RapidXML_FOUND)
  target_link_libraries(wddx_bench PRIVATE RapidXML::RapidXML)
  target_compile_definitions(wddx_bench PRIVATE TREL_BENCH_RAPIDXML)
else()
  message(STATUS "wddx_bench: RapidXML not found (librapidxml-dev, `scripts/setup bench`), its comparison is left out")
endif()
