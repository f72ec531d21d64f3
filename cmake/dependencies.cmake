# Installed dependencies (scripts/setup), never copied into the tree.

# nlohmann/json is header-only. The cross compiler sees only its folder, never /usr/include.
set(QUORVEL_NLOHMANN_DIR /usr/include/nlohmann)
if(NOT EXISTS ${QUORVEL_NLOHMANN_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found; run scripts/setup")
endif()
set(_nl_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${_nl_include})
file(CREATE_LINK ${QUORVEL_NLOHMANN_DIR} ${_nl_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${_nl_include})

# libgcrypt: Debian's native package, or the MinGW static build.
if(WIN32)
  find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
  find_library(GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error REQUIRED)
  add_library(gcrypt INTERFACE)
  target_include_directories(gcrypt SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
  target_link_libraries(gcrypt INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY} ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  add_library(gcrypt INTERFACE)
  target_link_libraries(gcrypt INTERFACE PkgConfig::GCRYPT)
endif()

# zxing-cpp: natively from Debian; in the cross build only when a MinGW build is given.
if(WIN32)
  if(ZXing_DIR)
    find_package(ZXing CONFIG)
  endif()
else()
  find_package(ZXing CONFIG QUIET)
  if(NOT ZXing_FOUND)
    pkg_check_modules(ZXING IMPORTED_TARGET zxing)
  endif()
endif()
