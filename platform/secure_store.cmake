# The per-user encrypted key-value store (DPAPI-protected file on Windows).
list(APPEND QUORVEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/secure_store.cpp)
list(APPEND QUORVEL_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/secure_store_win32.cpp)
list(APPEND QUORVEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/secure_store_test.cpp)
if(WIN32)
  list(APPEND QUORVEL_LIBS crypt32)

  # The second process of the store tests; its version resource names the
  # application-support directory as the product's does.
  set(_rc_object ${CMAKE_CURRENT_BINARY_DIR}/secure_store_helper_rc.o)
  add_custom_command(OUTPUT ${_rc_object}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${CMAKE_CURRENT_LIST_DIR}/testing/secure_store_helper.rc
            -o ${_rc_object}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/testing/secure_store_helper.rc)
  add_executable(secure_store_helper ${CMAKE_CURRENT_LIST_DIR}/testing/secure_store_helper.cpp ${_rc_object})
  target_link_libraries(secure_store_helper PRIVATE quorvel_platform)
  cmake_language(DEFER CALL add_dependencies platform_tests secure_store_helper)
endif()
