# The server API client.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/api.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_test.cpp)
if(WIN32)
  # The agent tests that need the local HTTPS test server, run with one.
  add_test(NAME agent_server_tests
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/server/run_with_server.py
            --gtest-name agent_server_tests --
            ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:agent_tests>
            --gtest_filter=ApiServerTest.*:JweServerCheck.*)
  set_tests_properties(agent_server_tests PROPERTIES TIMEOUT 300)
endif()
# A bounded fuzz run over outside JSON (answers, the record, the monitoring
# state) and what the agent does with it, in the native (sanitizer) build.
if(NOT WIN32)
  add_executable(fuzz_json_smoke ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_json.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_driver.cpp)
  target_link_libraries(fuzz_json_smoke PRIVATE quorvel_agent)
  file(GLOB _json_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus_json/*)
  add_test(NAME agent_fuzz_json COMMAND fuzz_json_smoke 20000 ${_json_seeds})
endif()
