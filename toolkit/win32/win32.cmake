# The Win32 renderer (Windows build only) and its tests under Wine.
add_library(quorvel_toolkit_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp)
target_link_libraries(quorvel_toolkit_win32 PUBLIC quorvel_toolkit gdiplus windowscodecs comctl32 ole32 oleaut32 oleacc uuid)
list(APPEND _toolkit_tests ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp)
list(APPEND _toolkit_test_libs quorvel_toolkit_win32)
