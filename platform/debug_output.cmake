# Lines for a developer watching the process (OutputDebugString on Windows).
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_output_win32.cpp)
list(APPEND QUORVEL_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_output_posix.cpp)
