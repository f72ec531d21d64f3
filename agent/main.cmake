# The application logic's entry point and its process modes.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_test.cpp)
