# test_main serves a small table generated from tests/main/assets, and checks
# the program's own table when the front end is built.
velmora_asset_table(test_main_assets ${CMAKE_CURRENT_LIST_DIR}/assets test_assets)
target_link_libraries(test_main PRIVATE test_main_assets)
target_compile_definitions(test_main PRIVATE VELMORA_TEST_ASSETS="${CMAKE_CURRENT_LIST_DIR}/assets")
if(TARGET velmora_assets)
  target_link_libraries(test_main PRIVATE velmora_assets)
  target_compile_definitions(test_main PRIVATE VELMORA_REAL_ASSETS=1)
endif()
