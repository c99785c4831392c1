# WDDX packet reader and writer against libxml2 parsing into and serialising a DOM.
find_package(LibXml2 REQUIRED)
trel_bench(wddx_bench ${CMAKE_CURRENT_SOURCE_DIR}/wddx_bench.cpp wddx common LibXml2::LibXml2)
