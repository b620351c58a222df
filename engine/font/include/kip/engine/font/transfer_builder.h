// Two receivers of the transfer protocol that run inside the engine:
//
// bv2kip_transfer_send builds an engine FONT from the calls it receives
// (the editor font's road to generation and export).  With `next` set it
// first passes each call on (except add_component_by_name; set_value
// reaches `next` as set_metric for kinds other than 22 .. 24 and not at
// all for those; begin_glyph is preceded by glyph_index).  By-name
// components and kerning are resolved at end_font; by-index kerning wins.
//
// bv2kip_transfer_stems keeps only stem widths and answers the most
// frequent ones (GetStemSnaps).
//
// Bad input is refused with Error(kErrRange): values outside the 16-bit
// field they go to, Unicode values below -1 or above 0x10FFFF, negative
// counts, images whose rows are shorter than (width + 7) / 8 bytes or
// whose size overflows.  reserve_glyphs above 65,535 answers false.
// Outline calls outside a glyph or mask, kerning or components naming
// glyphs outside the list and components closing a cycle are dropped.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"

namespace eng {

class bv2kip_transfer_send : public bv2kip_transfer {
 public:
  bv2kip_transfer_send();
  ~bv2kip_transfer_send() override;

  FONT* get_font() override { return font_.get(); }
  // Hands the built font over to the caller (the builder forgets it).
  std::unique_ptr<FONT> TakeFont() { return std::move(font_); }

  void begin_font(const char* name) override;
  void end_font() override;
  void set_name(int32_t kind, const char* text) override;
  void add_name_record(int32_t nameId, const char16_t* text, int32_t language) override;
  void set_metric(int32_t kind, double value) override;
  void set_value(int32_t kind, int32_t value) override;
  void set_flag(int32_t kind, int32_t value) override;
  void reserved14(int32_t value) override;
  void add_feature(const char* tag, const char* text) override;
  void reserved16(int32_t value) override;
  void add_class(const char* text) override;
  void set_font_type(int32_t type) override;
  void set_encoding_name(int32_t code, const char* name) override;
  bool reserve_glyphs(int32_t count) override;
  void begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance, int32_t top,
                   int32_t bottom) override;
  void end_glyph() override;
  void begin_mask() override;
  void move_to(int32_t x, int32_t y, int32_t open) override;
  void line_to(int32_t x, int32_t y) override;
  void curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) override;
  void end_outline() override;
  // Nodes at the rounded points (RoundHalfDown), the fractional points
  // kept in the glyph's exactPoints (the mask's are rounded only).
  void move_to_exact(double x, double y, int32_t open) override;
  void line_to_exact(double x, double y) override;
  void curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) override;
  void add_hstem(int32_t position, int32_t width) override;
  void add_vstem(int32_t position, int32_t width) override;
  void add_hint_replacement(int32_t kind, int32_t value) override;
  void add_hguide(int32_t position) override;
  void add_vguide(int32_t position) override;
  void set_background(const TRANSFER_IMAGE* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void add_bitmap(const TRANSFER_IMAGE* image, int32_t ppem, int32_t x, int32_t y, int32_t advance) override;
  void add_component_by_name(const char* name, int32_t dx, int32_t dy, double sx, double sy) override;
  void add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) override;
  void add_kerning_by_name(const char* left, const char* right, int32_t value) override;
  void add_kerning(int32_t left, int32_t right, int32_t value) override;
  void add_vkerning_by_name(const char* first, const char* second, int32_t value) override;
  void add_vkerning(int32_t first, int32_t second, int32_t value) override;

  // The chained receiver (owned; deleted with the builder).
  void SetNext(std::unique_ptr<bv2kip_transfer> next) { next_ = std::move(next); }
  bv2kip_transfer* Next() const { return next_.get(); }
  // Where the duplicate-Unicode line goes (the standard output by default).
  void SetMessageSink(TransferMessageSink sink, void* context) {
    sink_ = sink;
    sinkContext_ = context;
  }

  // Set by the editor-side converter: hhea ascender and descender from
  // the Windows ascent and descent.
  int32_t use_windows_line_metrics = 0;
  // The glyph-name table the built font gets (FONT::nameTable; null: none).
  const NAMETABLE* nameTable = nullptr;

 private:
  struct PendingComponent {
    int32_t owner;
    std::string name;
    int32_t dx, dy;
    double sx, sy;
  };
  struct PendingPair {
    std::string left, right;
    int32_t value;
  };

  // The contour outline calls go to: the open mask, else the open glyph.
  CONTOUR* Target();
  // exact (may be null): the points in fractional units, for the glyph's
  // exactPoints; once a glyph has some, every later point joins them.
  void AppendNode(int header, const SPOINT* points, int count, const DPOINT* exact = nullptr);
  // 1 when glyph `from` uses glyph `to` through components (itself
  // included).
  bool Reaches(int32_t from, int32_t to) const;
  void DropBadComponents();

  std::unique_ptr<bv2kip_transfer> next_;
  std::unique_ptr<GLYPH> glyph_;
  std::unique_ptr<FONT> font_;
  std::vector<PendingComponent> pendingComponents_;
  std::vector<PendingPair> pendingKerning_;
  std::vector<PendingPair> pendingVKerning_;
  std::string names_[9];  // set_name kinds 23 .. 31
  std::bitset<65536> given_;
  int32_t heldDescender_ = 0, heldAscender_ = 0, heldLineGap_ = 0, heldWinAscent_ = 0, heldWinDescent_ = 0;
  // The font file's own hhea line metrics (kinds 32, 33, 34), when sent.
  int32_t heldHheaAscender_ = 0, heldHheaDescender_ = 0, heldHheaLineGap_ = 0;
  bool heldHhea_ = false;
  std::unique_ptr<CONTOUR> mask_;
  TransferMessageSink sink_ = &StandardOutputSink;
  void* sinkContext_ = nullptr;
};

class bv2kip_transfer_stems : public bv2kip_transfer {
 public:
  static constexpr int kCapacity = 1024;

  // The most values wanted for horizontal, then vertical results.
  bv2kip_transfer_stems(int wantedH, int wantedV) : wantedH_(wantedH), wantedV_(wantedV) {}

  void add_hstem(int32_t position, int32_t width) override;
  void add_vstem(int32_t position, int32_t width) override;

  // The most frequent widths of each direction with more than 16 stems
  // (at least one such width), the most frequent first; answers the
  // number of values written (room for the wanted counts).
  int GetStemSnaps(int32_t* horizontal, int* horizontalCount, int32_t* vertical, int* verticalCount) const;

  int TotalH() const { return totalH_; }
  int TotalV() const { return totalV_; }

 private:
  struct Entry {
    int32_t count;
    int32_t width;
  };
  static void Count(std::vector<Entry>* list, int32_t width);
  static int Pick(const std::vector<Entry>& list, int total, int wanted, int32_t* out);

  std::vector<Entry> h_, v_;
  int wantedH_, wantedV_;
  int totalH_ = 0, totalV_ = 0;
};

}  // namespace eng
