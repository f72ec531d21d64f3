# Whole-file reads and writes, replacing a file by rename.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/files.cpp)
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_win32.cpp)
list(APPEND QUORVEL_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_posix.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp)
