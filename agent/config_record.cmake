# The configuration record in the encrypted store, and the lock files.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_record.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_record_test.cpp)
