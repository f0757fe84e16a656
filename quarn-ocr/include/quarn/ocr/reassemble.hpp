#pragma once
// The reassembly of recognised text, in its four parts: reading-order lines,
// paragraphs, the word under the pointer and the widening of a cut capture.

#include "quarn/ocr/lines.hpp"       // IWYU pragma: export
#include "quarn/ocr/paragraphs.hpp"  // IWYU pragma: export
#include "quarn/ocr/pointer.hpp"     // IWYU pragma: export
#include "quarn/ocr/widening.hpp"    // IWYU pragma: export
