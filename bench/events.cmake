# Event detection costs (it runs every 2 seconds in the agent).
if(TARGET benchmark::benchmark AND TARGET quorvel_agent)
  add_executable(events_bench ${CMAKE_CURRENT_LIST_DIR}/events_bench.cpp)
  target_link_libraries(events_bench PRIVATE quorvel_agent benchmark::benchmark)
endif()
