# Library and test files compiled on their own in the unity build (kip_unity
# in KipTargets.cmake), by path from the top folder.  Batches are cut from a
# program's files in order, so a new file can bring two files together:
# scripts/check_unity.py then fails the build, naming the later file and what
# it meets (a function name, a macro, a using-directive), and a type or
# variable defined twice fails to compile ("redefinition of", "is
# ambiguous").  Give the later file's name a file-specific spelling, or list
# the file here.  -DKIP_UNITY=OFF builds every file alone.
set(KIP_UNITY_OPT_OUT
  # Library files (for KIP_UNITY_LIBRARIES): each has file-local helpers
  # (class installers, small conversions) named as another file's of its
  # library, or a file-scope using-directive.  views/src/glyph_search.cpp is
  # also compiled into its fuzz target's replay object, which the replay
  # program links beside the views library: alone in the archive, the
  # library's copy is never pulled in beside it.
  app/src/controls/link_value.cpp
  app/src/signing_setup.cpp
  bitmaps/src/bitmap_parts.cpp
  bitmaps/src/bitmap_tools.cpp
  bitmaps/src/bitmap_view.cpp
  core/model/src/bitmap_layer.cpp
  core/model/src/char_edit.cpp
  core/model/src/char_hints.cpp
  core/model/src/hints.cpp
  core/model/src/kip_docman.cpp
  core/model/src/model_protocol.cpp
  core/model/src/path_adjust.cpp
  core/model/src/path_cleanup.cpp
  core/model/src/path_contours.cpp
  core/model/src/path_knife.cpp
  core/model/src/path_match.cpp
  core/model/src/path_structure.cpp
  core/runtime/src/array.cpp
  core/runtime/src/bit_array.cpp
  core/runtime/src/blackboard.cpp
  core/runtime/src/command.cpp
  core/runtime/src/dict_command.cpp
  core/runtime/src/filter.cpp
  core/runtime/src/fix_geometry.cpp
  core/runtime/src/hash_dict.cpp
  core/runtime/src/heap_stream.cpp
  core/runtime/src/keyed_dict.cpp
  core/runtime/src/list.cpp
  core/runtime/src/object_filter.cpp
  core/runtime/src/ps_string.cpp
  core/runtime/src/serialize.cpp
  core/runtime/src/tag_dict.cpp
  dialogs/src/command_dialogs.cpp
  dialogs/src/element_info_dialogs.cpp
  dialogs/src/font_info_dialog.cpp
  dialogs/src/format_dialogs.cpp
  dialogs/src/mm_instance_dialog.cpp
  dialogs/src/preferences_dialog.cpp
  dialogs/src/print_canvas_pages.cpp
  dialogs/src/print_sample.cpp
  dialogs/src/signing_dialogs.cpp
  dialogs/src/transform_dialog.cpp
  dialogs/src/zones_dialog.cpp
  encodings/src/blend_dialog.cpp
  encodings/src/encodings.cpp
  encodings/src/font_names.cpp
  engine/base/src/to_curves.cpp
  engine/font/src/code_pages.cpp
  engine/font/src/font_codemap.cpp
  engine/font/src/font_edits.cpp
  engine/font/src/font_kerning.cpp
  engine/font/src/font_queries.cpp
  engine/font/src/fontinfo.cpp
  engine/generation/src/tt_os2.cpp
  engine/generation/src/tt_tables.cpp
  engine/glyph/src/glyph_view.cpp
  engine/hinting/src/tth_commands.cpp
  engine/opentype/src/lsp_subtables.cpp
  engine/opentype/src/lss_context.cpp
  engine/postscript/src/cff_charstring.cpp
  engine/postscript/src/cff_glyphs.cpp
  engine/postscript/src/metrics_files.cpp
  engine/postscript/src/t1_writer.cpp
  epar/src/epar_table.cpp
  epar/src/rules.cpp
  formats/src/engine_file_access.cpp
  formats/src/fon_file.cpp
  formats/src/metrics_files.cpp
  formats/src/otf_read_bridge.cpp
  geometry/src/engine/contour_relations.cpp
  geometry/src/engine/intersect.cpp
  geometry/src/engine/nearest.cpp
  geometry/src/engine/paths.cpp
  geometry/src/engine/predicates.cpp
  geometry/src/fitting/fit_table.cpp
  geometry/src/stroke/offset.cpp
  metrics/src/auto_kern.cpp
  metrics/src/auto_space.cpp
  metrics/src/equivalence_dialogs.cpp
  metrics/src/equivalence_row_windows.cpp
  metrics/src/equivalence_rows.cpp
  platform/src/port/port_paint.cpp
  platform/src/views/application.cpp
  platform/src/views/cursor.cpp
  platform/src/views/responder.cpp
  platform/src/views/scroll_view.cpp
  platform/src/views/view.cpp
  postscript/src/eps_read.cpp
  postscript/src/font_convert.cpp
  postscript/src/font_write.cpp
  postscript/src/font_xecutive.cpp
  postscript/src/graphics.cpp
  postscript/src/multi_master.cpp
  postscript/src/operators.cpp
  postscript/src/sample_templates.cpp
  postscript/src/values.cpp
  postscript/src/xecutive.cpp
  tools/src/construction_common.cpp
  tools/src/dizezevo_tool.cpp
  tools/src/knife_tool.cpp
  tools/src/palettes.cpp
  tools/src/select_tool.cpp
  tools/src/tool_base.cpp
  views/src/document_window.cpp
  views/src/edit_drawing.cpp
  views/src/font_commands.cpp
  views/src/font_exports.cpp
  views/src/font_view.cpp
  views/src/font_window.cpp
  views/src/glyph_search.cpp
  views/src/info_view.cpp
  views/src/kerning_commands.cpp
  views/src/list_views.cpp
  views/src/lock_view.cpp
  views/src/metrics_file_view.cpp
  views/src/metrics_table.cpp
  views/src/metrics_window.cpp
  views/src/outline_view.cpp
  views/src/outline_window.cpp
  views/src/overlay.cpp
  views/src/text_edit.cpp
)
