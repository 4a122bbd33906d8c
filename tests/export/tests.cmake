# What the sanitizers must not count against our code in the font libraries.
target_sources(test_export PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/font_suppressions.cpp)
