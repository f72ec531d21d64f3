# Engine costs: a channel round trip between threads and the codec on a
# capacity-sized reply.
if(TARGET benchmark::benchmark AND TARGET quorvel_engine_client)
  add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
  target_link_libraries(engine_bench PRIVATE quorvel_engine_client benchmark::benchmark)
endif()
