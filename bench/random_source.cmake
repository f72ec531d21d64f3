# The envelope's random bytes against libgcrypt's pool, first draw included.
if(TARGET quorvel_agent)
  add_executable(bench_random_source ${CMAKE_CURRENT_LIST_DIR}/random_source.cpp)
  target_link_libraries(bench_random_source PRIVATE quorvel_agent gcrypt)
endif()
