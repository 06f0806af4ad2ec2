// The measurement test label: a frame, 5 mm ticks along the top and left
// edges and the requested size in text, so that a ruler on the printed label
// shows whether the printer places and scales its output as expected.
#pragma once

#include <cstdint>
#include <string>

/// Dots for a length in millimetres at 8 dots/mm: 8*mm + 0.5 cut toward zero
/// (nearest dot, half up, for lengths of zero and above).
std::int64_t noktaya(double mm);

/// A number in printf's "%g" form with the shortest digits that read back as
/// the same double: plain for exponents -4..5, else d.ddde±XX.
std::string gBicimi(double v);

/// The test label's ZPL program for a width and height in millimetres; lines
/// joined by a line feed, none after the last.
std::string olcuTestiZpl(double en, double boy);
