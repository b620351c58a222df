// Test-only iterators and contours for the walk tests: an iterator that logs
// every call as text, and a compact way to write contours.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"

namespace eng::testsupport {

inline std::string Str(const IPOINT& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Logs each call: "Begin", "MoveTo x,y f", "LineTo x,y", "VectorTo a b",
// "SplineTo a b c e", "CurveTo a b c d", "...Ex ... f", "PointTo x,y f",
// "ClosePath", "End".  With `logMaster` >= 0 each segment call also logs
// that master's buffer entry in brackets.
class CallLog : public CONTOUR_ITERATOR {
 public:
  explicit CallLog(int logMaster = -1) : logMaster_(logMaster) {}

  void Begin() override { calls.push_back("Begin"); }
  void MoveTo(const IPOINT* p, int flags) override {
    calls.push_back("MoveTo " + Str(*p) + " " + std::to_string(flags) + Buf('m'));
  }
  void SplineTo(const SHORTSPLINE* s, int e) override {
    calls.push_back("SplineTo " + Str(s->p0) + " " + Str(s->p1) + " " + Str(s->p2) + " " + std::to_string(e) +
                    Buf('s'));
  }
  void CurveTo(const CURVE* c) override { calls.push_back("CurveTo " + Curve(*c) + Buf('c')); }
  void VectorTo(const VECTOR* v) override { calls.push_back("VectorTo " + Str(v->p0) + " " + Str(v->p1)); }
  void LineTo(const IPOINT* p) override { calls.push_back("LineTo " + Str(*p) + Buf('v')); }
  void SplineToEx(const SHORTSPLINE* s, int e, int f) override {
    calls.push_back("SplineToEx " + Str(s->p0) + " " + Str(s->p1) + " " + Str(s->p2) + " " + std::to_string(e) + " " +
                    std::to_string(f));
  }
  void CurveToEx(const CURVE* c, int f) override {
    calls.push_back("CurveToEx " + Curve(*c) + " " + std::to_string(f));
  }
  void PointTo(const IPOINT* p, int f) override { calls.push_back("PointTo " + Str(*p) + " " + std::to_string(f)); }
  void ClosePath() override { calls.push_back("ClosePath" + Buf('v')); }
  void End() override { calls.push_back("End"); }

  static std::string Curve(const CURVE& c) { return Str(c.p0) + " " + Str(c.p1) + " " + Str(c.p2) + " " + Str(c.p3); }

  std::vector<std::string> calls;

 private:
  std::string Buf(char kind) const {
    if (logMaster_ < 0) return "";
    const int j = logMaster_;
    switch (kind) {
      case 'm':
        return " [" + Str(points[j]) + "]";
      case 's':
        return " [" + Str(splines[j].p0) + " " + Str(splines[j].p1) + " " + Str(splines[j].p2) + "]";
      case 'c':
        return " [" + Curve(curves[j]) + "]";
      default:
        return " [" + Str(vectors[j].p0) + " " + Str(vectors[j].p1) + "]";
    }
  }
  int logMaster_;
};

// One node of a contour written in a test: its header and its points for
// master 0 (point 0 the on-curve point, then the controls of a curve).
// Master j of a multiple-master contour gets each point moved by
// (1000·j, 1000·j).
struct TestNode {
  int header;
  std::vector<IPOINT> pts;
};

inline void FillContour(CONTOUR* c, std::initializer_list<TestNode> nodes) {
  const int masters = c->Masters();
  for (const TestNode& t : nodes) {
    NODEBUFFER buffer;
    NODE* node = buffer.AsNode();
    *node = NODE(masters, t.header, nullptr);
    for (int k = 0; k < static_cast<int>(t.pts.size()); ++k) {
      for (int j = 0; j < masters; ++j) {
        node->SetPoint(masters, SPOINT(t.pts[k].x + 1000 * j, t.pts[k].y + 1000 * j), j, k);
      }
    }
    c->AppendNode(node);
  }
}

// Node k of a contour as "header x,y[ x,y x,y]" for master m.
inline std::string NodeText(const CONTOUR& c, int i, int m = 0) {
  const NODE* n = c.GetNode(i);
  if (n == nullptr) return "none";
  std::ostringstream s;
  s << std::hex << "0x" << n->header << std::dec;
  for (int k = 0; k < n->PointCount(); ++k) s << " " << Str(IPOINT::FromSPOINT(*n->PointAt(c.Masters(), m, k)));
  return s.str();
}

inline std::vector<std::string> Nodes(const CONTOUR& c, int m = 0) {
  std::vector<std::string> v;
  for (int i = 0; i < c.Count(); ++i) v.push_back(NodeText(c, i, m));
  return v;
}

}  // namespace eng::testsupport
