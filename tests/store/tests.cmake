# The image fixtures assemble an animated WebP with libwebp's muxer.
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
target_link_libraries(test_store PRIVATE PkgConfig::WEBPMUX)
