# The inventory run through powershell.exe, and the script asset beside the
# test executable where the application finds its assets.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_monitor.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_monitor_test.cpp)
configure_file(${PROJECT_SOURCE_DIR}/assets/windows_monitor.ps1
  ${CMAKE_CURRENT_BINARY_DIR}/app_assets/assets/windows_monitor.ps1 COPYONLY)
include(${PROJECT_SOURCE_DIR}/tests/powershell/standin.cmake)
cmake_language(DEFER CALL quorvel_use_powershell_standin agent_tests)
