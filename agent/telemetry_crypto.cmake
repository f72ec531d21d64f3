# The telemetry envelope and the company key checks.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/telemetry_crypto.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/telemetry_crypto_test.cpp)
list(APPEND QUORVEL_LIBS gcrypt)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/telemetry_crypto_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUORVEL_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
# A bounded fuzz run of decode64 and the DER reader in the native (sanitizer) build.
if(NOT WIN32)
  foreach(_target decode64 der)
    add_executable(fuzz_${_target}_smoke ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_${_target}.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_driver.cpp)
    target_link_libraries(fuzz_${_target}_smoke PRIVATE quorvel_agent)
  endforeach()
  file(GLOB _der_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus_der/*)
  file(GLOB _b64_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus_decode64/*)
  add_test(NAME agent_fuzz_decode64 COMMAND fuzz_decode64_smoke 100000 ${_b64_seeds})
  add_test(NAME agent_fuzz_der COMMAND fuzz_der_smoke 100000 ${_der_seeds})
endif()
