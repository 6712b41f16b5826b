# The libraries of a Windows cross-build. The mingw toolchain has none of the
# Debian -dev packages the Linux build finds, so they come from sources and
# header-only packages on the build machine:
# - GoogleTest from its Debian source package (/usr/src/googletest);
# - liblz4 compiled from Debian's lz4 source (VADRA_LZ4_SOURCE_DIR, which
#   scripts/build-windows fetches and unpacks);
# - zlib from Debian's libz-mingw-w64-dev, linked statically so that the
#   programs need no DLL of it;
# - CLI11 and nlohmann-json, header-only, through a folder that holds their
#   directories alone: the build machine's /usr/include must not be searched,
#   its C library headers are not the target's.
set(VADRA_LZ4_SOURCE_DIR "" CACHE PATH "Unpacked lz4 source (its lib/ holds lz4.c and lz4hc.c)")
if(NOT EXISTS "${VADRA_LZ4_SOURCE_DIR}/lib/lz4hc.c")
  message(FATAL_ERROR "VADRA_LZ4_SOURCE_DIR must point at the lz4 source; scripts/build-windows fetches it")
endif()
enable_language(C)
add_library(vadra_lz4 STATIC ${VADRA_LZ4_SOURCE_DIR}/lib/lz4.c ${VADRA_LZ4_SOURCE_DIR}/lib/lz4hc.c)
target_include_directories(vadra_lz4 SYSTEM PUBLIC ${VADRA_LZ4_SOURCE_DIR}/lib)
add_library(PkgConfig::LZ4 ALIAS vadra_lz4)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir CLI nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: scripts/install-deps installs it")
  endif()
  file(MAKE_DIRECTORY ${_headers})
  file(CREATE_LINK /usr/include/${dir} ${_headers}/${dir} SYMBOLIC)
endforeach()
add_library(vadra_header_only INTERFACE)
target_include_directories(vadra_header_only SYSTEM INTERFACE ${_headers})
add_library(CLI11::CLI11 ALIAS vadra_header_only)
add_library(nlohmann_json::nlohmann_json ALIAS vadra_header_only)
