# Test files compiled on their own in the unity build (kip_unity in
# KipTargets.cmake), by path from the top folder: each defines at file scope
# a name that another file of its test program (or a header that file
# includes) defines too.  Batches are cut from a program's files in order, so
# a new file can put two such files into one batch: the build then fails with
# "redefinition of" or "is ambiguous" at the later file, which goes into this
# list.  -DKIP_UNITY=OFF builds every file alone.
set(KIP_UNITY_OPT_OUT
  bitmaps/tests/bitmap_tools_test.cpp
  core/model/tests/char_ops_test.cpp
  core/model/tests/document_bad_input_test.cpp
  core/model/tests/feedback_test.cpp
  core/model/tests/font_info_test.cpp
  core/model/tests/font_model_test.cpp
  core/model/tests/glyph_forms_test.cpp
  core/model/tests/guidelines_test.cpp
  core/model/tests/hint_dialogs_test.cpp
  core/model/tests/hint_edit_test.cpp
  core/model/tests/hints_test.cpp
  core/model/tests/kip_docman_test.cpp
  core/model/tests/model_arrays_test.cpp
  core/model/tests/model_protocol_test.cpp
  core/model/tests/path_adjust_test.cpp
  core/model/tests/path_edit_test.cpp
  core/model/tests/path_match_test.cpp
  core/model/tests/path_point_types_test.cpp
  core/model/tests/path_select_test.cpp
  core/model/tests/path_structure_test.cpp
  core/model/tests/path_walkers_test.cpp
  core/model/tests/paths_test.cpp
  core/model/tests/quad_paths_test.cpp
  core/model/tests/reencode_test.cpp
  core/model/tests/startup_test.cpp
  core/model/tests/strike_raster_test.cpp
  core/model/tests/style_test.cpp
  core/runtime/tests/fix_geometry_test.cpp
  core/runtime/tests/fixed_test.cpp
  engine/base/tests/contour_stream_test.cpp
  engine/files/tests/load_test.cpp
  engine/files/tests/lwfn_load_test.cpp
  engine/files/tests/save_test.cpp
  engine/files/tests/suitcase_test.cpp
  engine/font/tests/classes_test.cpp
  engine/font/tests/encoding_test.cpp
  engine/font/tests/font_ops_test.cpp
  engine/font/tests/font_test.cpp
  engine/font/tests/font_zones_test.cpp
  engine/font/tests/support_files_test.cpp
  engine/font/tests/transfer_test.cpp
  engine/generation/tests/kit_layout_test.cpp
  engine/generation/tests/type1_driver_test.cpp
  engine/glyph/tests/glyph_convert_test.cpp
  engine/glyph/tests/glyph_hints_test.cpp
  engine/glyph/tests/glyph_layout_test.cpp
  engine/glyph/tests/glyph_t1_hints_test.cpp
  engine/glyph/tests/glyph_view_test.cpp
  engine/hinting/tests/tth_hint_text_test.cpp
  engine/postscript/tests/t1_writer_test.cpp
  engine/truetype/tests/mac_file_test.cpp
  engine/truetype/tests/name_test.cpp
  engine/truetype/tests/ttf_test.cpp
  formats/tests/engine_dispatch_open_test.cpp
  formats/tests/engine_open_test.cpp
  formats/tests/fon_file_test.cpp
  formats/tests/font_generate_test.cpp
  formats/tests/native_save_test.cpp
  formats/tests/truetype_read_test.cpp
  geometry/tests/cfit_test.cpp
  otf/tests/layout_tables_test.cpp
  otf/tests/path_builder_test.cpp
  otf/tests/streams_test.cpp
  views/tests/font_exports_test.cpp
  views/tests/font_window_test.cpp
  views/tests/hint_dialogs_qt_test.cpp
  views/tests/outline_bars_test.cpp
  views/tests/overlay_drawing_test.cpp
  views/tests/text_edit_test.cpp
)
