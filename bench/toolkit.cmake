# Widget toolkit costs: rebuild + layout of a 200-row page (headless), and
# setState to painted frame under the Win32 renderer (run under Wine with
# the source folder as argument, for the fonts).
if(TARGET benchmark::benchmark AND TARGET quorvel_toolkit)
  add_executable(toolkit_bench ${CMAKE_CURRENT_LIST_DIR}/toolkit_bench.cpp)
  target_link_libraries(toolkit_bench PRIVATE quorvel_toolkit benchmark::benchmark)
endif()
if(TARGET quorvel_toolkit_win32)
  add_executable(toolkit_frame_bench ${CMAKE_CURRENT_LIST_DIR}/toolkit_frame_bench.cpp)
  target_link_libraries(toolkit_frame_bench PRIVATE quorvel_toolkit_win32)
endif()
