# The user's application-support directory.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_dir.cpp)
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_dir_win32.cpp)
list(APPEND QUORVEL_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_dir_posix.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_dir_test.cpp)
if(WIN32)
  list(APPEND QUORVEL_LIBS version shell32 ole32)
endif()
