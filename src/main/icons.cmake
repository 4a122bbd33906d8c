# The tray icon (icons/tray-16.png) compiled into the core as a byte array.
# Included by src/CMakeLists.txt; appends the generated source to VELMORA_CORE_SOURCES.
set(tray_icon ${PROJECT_SOURCE_DIR}/icons/tray-16.png)
set(tray_icon_out ${CMAKE_CURRENT_BINARY_DIR}/generated/main/tray_icon.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tray_icon})
file(READ ${tray_icon} tray_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," tray_bytes "${tray_hex}")
file(WRITE ${tray_icon_out}.tmp
  "// Generated from icons/tray-16.png by src/main/icons.cmake.\n"
  "#include \"main/tray.hpp\"\n\n"
  "namespace velmora::main {\n\n"
  "namespace {\nconst unsigned char kTrayIcon[] = {${tray_bytes}};\n}  // namespace\n\n"
  "std::span<const unsigned char> tray_icon_png() { return kTrayIcon; }\n\n"
  "}  // namespace velmora::main\n")
configure_file(${tray_icon_out}.tmp ${tray_icon_out} COPYONLY)
list(APPEND VELMORA_CORE_SOURCES ${tray_icon_out})
