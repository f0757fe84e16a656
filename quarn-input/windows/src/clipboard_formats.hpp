#pragma once
// The clipboard formats of a Windows backend: which of the system's
// numbered formats one copy can save and put back.

#include <cstdint>

#include "quarn/input/clipboard.hpp"

namespace quarn::input::windows {

// CF_BITMAP, CF_METAFILEPICT, CF_PALETTE, the display formats (but
// CF_DSPTEXT) and the private and GDI-object ranges are skipped (handles that
// cannot be copied back); CF_ENHMETAFILE is a metafile; everything else is
// memory.
ClipboardFormatKind clipboard_format_kind(std::uint32_t id);

}  // namespace quarn::input::windows
