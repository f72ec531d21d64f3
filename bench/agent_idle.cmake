# The idle background agent against a program that only sleeps (run by
# bench/agent_idle.py under Wine, with the product's dist tree).
if(WIN32)
  add_executable(bench_agent_idle_floor ${CMAKE_CURRENT_LIST_DIR}/agent_idle_floor.cpp)
  target_link_options(bench_agent_idle_floor PRIVATE -municode)
endif()
