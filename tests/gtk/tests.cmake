# The real shell's parts that need no display, against GLib, fontconfig and
# the file system.
target_link_libraries(test_gtk PRIVATE velmora_gtk)
target_sources(test_gtk PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/font_suppressions.cpp)
