# What the sanitizers must not count against our code in the font libraries.
target_sources(test_export PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/font_suppressions.cpp)
# font_map_handover.cpp's stand-ins must be the ones the libraries and the PDF writer call.
target_link_options(test_export PRIVATE
                    -Wl,--export-dynamic-symbol=FcFontSetSort -Wl,--export-dynamic-symbol=FcConfigDestroy
                    -Wl,--export-dynamic-symbol=FcFontSetMatch -Wl,--export-dynamic-symbol=FcFontRenderPrepare
                    -Wl,--export-dynamic-symbol=pango_cairo_font_map_new
                    -Wl,--export-dynamic-symbol=cairo_surface_finish)
target_link_libraries(test_export PRIVATE ${CMAKE_DL_LIBS})
