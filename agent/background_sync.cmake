# The synchronisation engine, the background agent loop and the scheduled task.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_sync.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_sync_test.cpp)
