// Shared inside the port: conversion of paths and point lists to QPainter
// paths, the failure guard of port operations, and pen set-up.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "kip/platform/port.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// Runs body under its own failure frame; a failure goes to the error word.
void PortGuard(const std::function<void()>& body);

// Bounds the work of one stroke: the pen is at most 1024 device pixels wide
// (the rasteriser's work grows with the square of the width) and a dash
// pattern that would cut the path into more than 10,000 dashes draws solid.
void LimitStroke(QPen* pen, const QPainterPath& path);
// Points a path hands to a walk: 1 per move and line, 3 per curve.
int64_t CountPathPoints(Obj path);
// An MPath as a floating-point QPainterPath (no snapping), mapped by m.
QPainterPath ToPainterPath(Obj path, const Matrix* m, bool evenOdd);

// The QPainter composition modes of the port's pen modes (0 copy, 1 xor,
// 2 and, 3 black: a black source copied).
QPainter::CompositionMode PortModeComposition(int16_t mode);
// Sets up painter for one aliased path operation of the port and answers
// the brush colour to fill with (black for mode 3).
struct AliasedSetup {
  QPen pen;
  QColor fill;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};
AliasedSetup PortAliasedSetup(int fillRule, const PortColor& fillColor, bool strokeOn, int cap, int join,
                              Fixed width, const PortColor& strokeColor, Obj dash, int16_t mode);
QColor PortQColor(const PortColor& c);

}  // namespace kip
