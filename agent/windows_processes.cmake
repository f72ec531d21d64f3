# Needs the device_events and event_id fragments.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_processes.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_processes_test.cpp)
