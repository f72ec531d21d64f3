# The local monitoring state (monitoring.json) and its summary for the window.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitoring_store.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitoring_store_test.cpp)
