#pragma once
// The bands of a captured picture that hold text: runs of pixel rows with
// ink, parted by the blank rows between lines. Recognition costs about the
// same for every line it reads, so a pointer read recognises the band under
// the pointer first, and a neighbouring band only while the sentence runs on
// into it, instead of every line of the capture.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/core/image.hpp"
#include "quarn/ocr/pointer.hpp"

namespace quarn::ocr {

// The bands of the picture, top to bottom. Ink is a step in brightness
// between neighbouring pixels of a row; columns that step in most rows (a
// window's border, the edge of a scroll bar or a gutter) are no text and
// are left out, and a band far lower than the others (the dots over a
// line's i's, an underline) joins its nearer neighbour. A blank picture
// has no band, and one whose text no blank row parts (a photograph, a video
// frame) at most one: such a picture is read whole.
std::vector<RowSpan> text_bands(const core::BgraImage& picture);

// The index of the band nearest to a pixel row (0 when the row lies in
// it); none without bands.
std::optional<std::size_t> band_nearest(std::span<const RowSpan> bands, double row);

// The rows that show bands[first] to bands[last] with the blank rows around
// them: from the end of the band above (the picture's top when there is
// none) to the start of the band below (its bottom).
RowSpan rows_around(std::span<const RowSpan> bands, std::size_t first, std::size_t last,
                    std::uint32_t picture_height);

// Which neighbouring band the sentence read so far still needs. `tight` is
// the reading with the capture drawn tightly around the bands read (`read`),
// so that its top and bottom edges cut whenever the sentence starts or ends
// its paragraph unfinished; a band is needed when the sentence runs into it
// that way and it lies close enough to join the paragraph (1.5 line heights,
// as paragraphs group), and the sentence does not run into the capture's
// side from which that band's text would go on. Rectangles are those of the
// reading.
struct BandNeeds {
  bool above = false;
  bool below = false;
  bool any() const { return above || below; }
  bool operator==(const BandNeeds&) const = default;
};
BandNeeds bands_needed(const OcrPointerText& tight, const ScreenRect& read,
                       const std::optional<ScreenRect>& above,
                       const std::optional<ScreenRect>& below);

}  // namespace quarn::ocr
