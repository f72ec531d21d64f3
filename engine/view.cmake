# The engine's view (a child window with an off-screen frame, the top-level
# message hook, next-frame callback, redraw, font reload, monitor DPI):
# Windows only, part of quorvel_engine.dll.
if(WIN32)
  target_sources(quorvel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/core/view_window_win32.cpp)
  target_link_libraries(quorvel_engine PRIVATE gdi32 user32)
endif()
