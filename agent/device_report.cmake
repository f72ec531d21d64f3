# The device report.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_report.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_report_test.cpp)
if(WIN32)
  list(APPEND QUORVEL_TEST_LIBS iphlpapi ws2_32)
endif()
