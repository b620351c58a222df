// Joining a cubic and the segment after it into one cubic: the chain's
// moment sums over its arc length, and the closed-form cubic that matches
// them with given end tangents.
#include <cmath>

#include "kip/engine/segments.h"

namespace eng {
namespace {

// M_k = (k + 2)(k + 3) times the integral of s^(k+1) C(s) over the chain,
// k = 0 .. 4, each segment running linearly in its own parameter over its
// span [a, b] of the chain parameter s.  The integrands are polynomials of
// degree 8 at most, which five-point Gauss-Legendre quadrature integrates
// exactly.
class ChainMoments {
 public:
  explicit ChainMoments(const DPOINT& start) : start_(start), end_(start) {}

  template <typename Segment>
  void Add(const Segment& seg, double span, const DPOINT& end) {
    static constexpr double kNodes[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                         0.9061798459386640};
    static constexpr double kWeights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                           0.4786286704993665, 0.2369268850561891};
    const double a = length_, b = length_ + span, half = (b - a) / 2;
    for (int i = 0; i < 5; ++i) {
      const double u = (kNodes[i] + 1) / 2;
      const double s = a + half * (kNodes[i] + 1);
      const DPOINT c = seg.PointAt(u);
      double power = s;  // s^(k+1)
      for (int k = 0; k < 5; ++k) {
        moments_[k] += c * (kWeights[i] * half * power * (k + 2) * (k + 3));
        power *= s;
      }
    }
    length_ = b;
    end_ = end;
  }

  CURVE Result(const IPOINT& t0, const IPOINT& t1) const {
    DPOINT offset1, offset2;
    if (length_ != 0.0) {
      DPOINT m[5];
      double scale = length_ * length_;
      for (int k = 0; k < 5; ++k, scale *= length_) m[k] = moments_[k] * (1.0 / scale);
      const DPOINT p = m[1] * 210 - m[2] * 378 + m[3] * 252 - m[4] * 60 - start_ * 25 - end_ * 17;
      const DPOINT q = m[2] * 126 - m[3] * 168 + m[4] * 60 - start_ * 17 - end_ * 25;
      const DPOINT u(t0), v(t1);
      const double A = u.Length2(), B = v.Length2(), L = u.Dot(v);
      if (A != 0 && B != 0) {
        const double d = 225 * A * B - 144 * L * L;
        offset1 = u * ((15 * B * p.Dot(u) - 12 * L * q.Dot(v)) / d);
        offset2 = v * ((15 * A * q.Dot(v) - 12 * L * p.Dot(u)) / d);
      } else if (A != 0) {
        offset1 = u * ((15 * p.Dot(u) - 12 * q.Dot(u)) / (81 * A));
        offset2 = (q - offset1 * 12) * (1.0 / 15);
      } else if (B != 0) {
        offset2 = v * ((15 * q.Dot(v) - 12 * p.Dot(v)) / (81 * B));
        offset1 = (p - offset2 * 12) * (1.0 / 15);
      } else {
        offset1 = (p * 5 - q * 4) * (1.0 / 27);
        offset2 = (q * 5 - p * 4) * (1.0 / 27);
      }
    }
    const IPOINT s = IPOINT::RoundedFrom(start_), e = IPOINT::RoundedFrom(end_);
    return {s, s + IPOINT::RoundedFrom(offset1), e + IPOINT::RoundedFrom(offset2), e};
  }

 private:
  DPOINT start_, end_;
  double length_ = 0.0;
  DPOINT moments_[5];
};

}  // namespace

void CURVE::JoinCurve(const CURVE& next, int keepStart, int keepEnd) {
  ChainMoments chain{DPOINT(p0)};
  chain.Add(*this, ArcLength(20), DPOINT(p3));
  chain.Add(next, next.ArcLength(20), DPOINT(next.p3));
  *this = chain.Result(keepStart ? StartTangent() : IPOINT(), keepEnd ? next.EndTangent() : IPOINT());
}

void CURVE::JoinVector(const VECTOR& next, int keepStart, int keepEnd) {
  ChainMoments chain{DPOINT(p0)};
  chain.Add(*this, ArcLength(20), DPOINT(p3));
  // The vector's own first point counts; a gap before it is not bridged.
  chain.Add(next, next.p0.Distance(next.p1), DPOINT(next.p1));
  *this = chain.Result(keepStart ? StartTangent() : IPOINT(), keepEnd ? next.ReverseDirection() : IPOINT());
}

}  // namespace eng
