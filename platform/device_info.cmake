# Device readings: names, version, memory, network interfaces.
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_info_win32.cpp)
list(APPEND QUORVEL_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_info_posix.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_info_test.cpp)
if(WIN32)
  list(APPEND QUORVEL_LIBS iphlpapi ws2_32)
endif()
