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
