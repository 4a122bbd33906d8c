# whisper.cpp, built by cargo through our adapter crate in this folder. Every
# preset shares one cargo target folder, so the crate is built once and the
# sanitizer builds reuse it (it runs uninstrumented there).
find_program(CARGO cargo HINTS $ENV{CARGO_HOME}/bin $ENV{HOME}/.cargo/bin REQUIRED)
set(VELMORA_WHISPER_TARGET_DIR ${PROJECT_SOURCE_DIR}/build/whisper CACHE PATH "cargo target folder of the whisper crate")

set(engine_dir ${CMAKE_CURRENT_LIST_DIR})
set(engine_archive ${VELMORA_WHISPER_TARGET_DIR}/release/libvelmora_whisper.a)
set(cargo_jobs)
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(cargo_jobs -j $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
endif()
add_custom_command(OUTPUT ${engine_archive}
  COMMAND ${CARGO} build --release --locked ${cargo_jobs}
          --manifest-path ${engine_dir}/Cargo.toml --target-dir ${VELMORA_WHISPER_TARGET_DIR}
  DEPENDS ${engine_dir}/Cargo.toml ${engine_dir}/Cargo.lock ${engine_dir}/lib.rs
  COMMENT "Building whisper.cpp (cargo)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(velmora_whisper_build DEPENDS ${engine_archive})

add_library(velmora_whisper STATIC IMPORTED GLOBAL)
set_target_properties(velmora_whisper PROPERTIES
  IMPORTED_LOCATION ${engine_archive}
  INTERFACE_INCLUDE_DIRECTORIES ${engine_dir}
  INTERFACE_LINK_LIBRARIES "Threads::Threads;dl;m")
add_dependencies(velmora_whisper velmora_whisper_build)
