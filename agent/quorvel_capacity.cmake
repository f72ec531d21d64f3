# Client of the capacity channel; over the engine when its client layer is built.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_test.cpp)
if(TARGET quorvel_engine_client)
  list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_engine.cpp)
  list(APPEND QUORVEL_LIBS quorvel_engine_client)
  list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_engine_test.cpp)
  if(WIN32)
    # The engine DLL beside the test executable, where Windows looks first.
    function(quorvel_capacity_engine_beside target)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvel_engine>
                $<TARGET_FILE_DIR:${target}>)
    endfunction()
    cmake_language(DEFER CALL quorvel_capacity_engine_beside agent_tests)
  endif()
else()
  list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_unplugged.cpp)
endif()
