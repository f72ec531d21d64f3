# Telephone readings (none here) and the capacity fields of the report.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_report.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_report_test.cpp)
