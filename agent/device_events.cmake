# Needs the event_id fragment.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_events.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_events_test.cpp)
