# Exclusive whole-file locks (LockFileEx on Windows, flock natively).
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/locks.cpp)
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/locks_win32.cpp)
list(APPEND QUORVEL_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/locks_posix.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/locks_test.cpp)

# The second process of the lock tests, beside platform_tests.
add_executable(locks_helper ${CMAKE_CURRENT_LIST_DIR}/testing/locks_helper.cpp)
target_link_libraries(locks_helper PRIVATE quorvel_platform)
cmake_language(DEFER CALL add_dependencies platform_tests locks_helper)
