# The download tests run their own HTTPS server.
pkg_check_modules(VOICE_TEST_SSL REQUIRED IMPORTED_TARGET libssl libcrypto)
target_link_libraries(test_voice PRIVATE PkgConfig::VOICE_TEST_SSL)
