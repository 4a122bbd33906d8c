# The real shell's parts that need no display, against GLib and the file system.
target_link_libraries(test_gtk PRIVATE velmora_gtk)
