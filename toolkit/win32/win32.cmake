# The Win32 renderer (Windows build only) and its tests under Wine.
add_library(quorvel_toolkit_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp)
target_link_libraries(quorvel_toolkit_win32 PUBLIC quorvel_toolkit gdiplus windowscodecs comctl32 ole32 oleaut32 oleacc uuid)
list(APPEND _toolkit_tests ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp)
list(APPEND _toolkit_test_libs quorvel_toolkit_win32)

# The renderer on the engine's view, for the application library.
if(TARGET quorvel_engine_client)
  add_library(quorvel_toolkit_engine_view STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_view.cpp)
  target_link_libraries(quorvel_toolkit_engine_view PUBLIC quorvel_toolkit_win32 quorvel_engine_client)

  # A test application library for the real host (data/app.so of its own
  # install tree), driven through the X display by testing/view_test.sh.
  add_library(view_test_app SHARED ${PROJECT_SOURCE_DIR}/toolkit/testing/view_test_app.cpp)
  target_link_libraries(view_test_app PRIVATE quorvel_toolkit_engine_view quorvel_common)
  set_target_properties(view_test_app PROPERTIES PREFIX "")

  # The host's area comes later: its install-tree function and variables
  # exist once the whole project is read.
  function(quorvel_toolkit_view_test)
    if(NOT TARGET quorvel_app OR NOT COMMAND quorvel_host_tree)
      return()
    endif()
    foreach(_name _plugins _brand_fonts _icon_font _extra_assets QUORVEL_BRAND_PNG QUORVEL_BRAND_ICO)
      get_directory_property(${_name} DIRECTORY ${PROJECT_SOURCE_DIR}/host DEFINITION ${_name})
    endforeach()
    set(_tree ${PROJECT_BINARY_DIR}/toolkit/view_test/quorvel)
    quorvel_host_tree(toolkit_view_test_tree ${_tree} view_test_app)
    add_test(NAME toolkit_engine_view
             COMMAND bash ${PROJECT_SOURCE_DIR}/toolkit/testing/view_test.sh
                     ${_tree} ${PROJECT_BINARY_DIR}/toolkit/view_test/out)
    set_tests_properties(toolkit_engine_view PROPERTIES TIMEOUT 300)

    # The same with the application's own root and registration screen.
    if(TARGET quorvel_ui)
      add_library(view_brand_app SHARED ${PROJECT_SOURCE_DIR}/ui/testing/view_brand_app.cpp)
      target_link_libraries(view_brand_app PRIVATE quorvel_toolkit_engine_view quorvel_ui quorvel_common)
      set_target_properties(view_brand_app PROPERTIES PREFIX "")
      set(_brand_tree ${PROJECT_BINARY_DIR}/toolkit/view_brand/quorvel)
      quorvel_host_tree(toolkit_view_brand_tree ${_brand_tree} view_brand_app)
      add_test(NAME toolkit_engine_view_brand
               COMMAND bash ${PROJECT_SOURCE_DIR}/toolkit/testing/view_test.sh
                       ${_brand_tree} ${PROJECT_BINARY_DIR}/toolkit/view_brand/out brand)
      set_tests_properties(toolkit_engine_view_brand PROPERTIES TIMEOUT 300)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorvel_toolkit_view_test)
endif()
