# Client of the capacity channel; over the engine when its client layer is built.
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_test.cpp)
if(TARGET quorvel_engine_client)
  list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_engine.cpp)
  list(APPEND QUORVEL_LIBS quorvel_engine_client)
else()
  list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorvel_capacity_unplugged.cpp)
endif()
