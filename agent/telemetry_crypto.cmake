# The telemetry envelope and the company key checks.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/telemetry_crypto.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/telemetry_crypto_test.cpp)
list(APPEND QUORVEL_LIBS gcrypt)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/telemetry_crypto_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUORVEL_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
