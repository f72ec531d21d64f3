# libFuzzer target for the standard method codec's decoders. The tree is
# built with GCC, so the fuzzer is compiled by clang on its own (about 20 s,
# only when its sources changed); a 5-second run is a test of the native
# build.
#
# A longer run by hand:
#   engine/fuzz/run_fuzz.sh build/fuzz 600     # build dir, seconds
if(NOT WIN32)
  find_program(QUORVEL_CLANGXX clang++)
  if(QUORVEL_CLANGXX)
    add_test(NAME engine_fuzz_codec
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_CURRENT_BINARY_DIR}/fuzz 5)
    set_tests_properties(engine_fuzz_codec PROPERTIES TIMEOUT 120
      ENVIRONMENT "CXX=${QUORVEL_CLANGXX}")
  endif()
endif()
