# Random bytes from the operating system's secure source.
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_win32.cpp)
list(APPEND QUORVEL_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_posix.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_test.cpp)
if(WIN32)
  list(APPEND QUORVEL_LIBS bcrypt)
endif()
