# Engine costs: a channel round trip between threads and the codec on a
# capacity-sized reply.
if(TARGET benchmark::benchmark AND TARGET quorvel_engine_client)
  add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
  target_link_libraries(engine_bench PRIVATE quorvel_engine_client benchmark::benchmark)
endif()
# Windows build: the round trip through the Win32 message loop, as a plain
# timer loop (run it with scripts/wine-run).
if(WIN32 AND TARGET quorvel_engine_client)
  add_executable(engine_loop_bench ${CMAKE_CURRENT_LIST_DIR}/engine_loop_bench.cpp)
  target_link_libraries(engine_loop_bench PRIVATE quorvel_engine_client)
  add_custom_command(TARGET engine_loop_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvel_engine>
      $<TARGET_FILE_DIR:engine_loop_bench>)
endif()
