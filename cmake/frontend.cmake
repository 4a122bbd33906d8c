# The front end: built by Vite into the build folder, then compiled into the
# program as the asset table (tools/asset_embed).
pkg_check_modules(ASSET_TOOL REQUIRED IMPORTED_TARGET libbrotlienc libcrypto)
add_executable(asset_embed ${PROJECT_SOURCE_DIR}/tools/asset_embed/asset_embed.cpp)
target_compile_options(asset_embed PRIVATE ${VELMORA_WARNINGS})
target_link_libraries(asset_embed PRIVATE PkgConfig::ASSET_TOOL)

# velmora_asset_table(<library> <folder> <function> [DEPENDS files...]):
# a static library defining `const velmora::main::AssetTable& <function>()`.
function(velmora_asset_table library folder function)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${library}.gen.cpp)
  if(IS_DIRECTORY ${folder})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND asset_embed ${folder} ${out} ${function}
    DEPENDS asset_embed ${files} ${ARG_DEPENDS}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_library(${library} STATIC ${out})
  target_link_libraries(${library} PUBLIC velmora_core)
endfunction()

if(VELMORA_BUILD_UI)
  find_program(NPM npm REQUIRED)
  set(ui ${PROJECT_SOURCE_DIR}/ui)
  set(VELMORA_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui}/src/* ${ui}/public/*)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E env VELMORA_UI_OUT=${VELMORA_UI_DIST} ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
    WORKING_DIRECTORY ${ui}
    DEPENDS ${ui_sources} ${ui}/index.html ${ui}/vite.config.ts ${ui}/package.json ${ui}/package-lock.json
    COMMENT "Building the front end"
    VERBATIM)
  velmora_asset_table(velmora_assets ${VELMORA_UI_DIST} velmora::main::embedded_assets
    DEPENDS ${CMAKE_BINARY_DIR}/ui-dist.stamp)
endif()
