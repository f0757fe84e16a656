#include "clipboard_formats.hpp"

namespace quarn::input::windows {

ClipboardFormatKind clipboard_format_kind(std::uint32_t id) {
  switch (id) {
    case 2:     // CF_BITMAP
    case 3:     // CF_METAFILEPICT
    case 9:     // CF_PALETTE
    case 0x80:  // CF_OWNERDISPLAY
    case 0x82:  // CF_DSPBITMAP
    case 0x83:  // CF_DSPMETAFILEPICT
    case 0x8E:  // CF_DSPENHMETAFILE
      return ClipboardFormatKind::Skipped;
    case 14:  // CF_ENHMETAFILE
      return ClipboardFormatKind::EnhancedMetafile;
    default:
      // CF_PRIVATEFIRST..CF_PRIVATELAST and CF_GDIOBJFIRST..CF_GDIOBJLAST
      if (id >= 0x200 && id <= 0x3FF) return ClipboardFormatKind::Skipped;
      return ClipboardFormatKind::Memory;
  }
}

}  // namespace quarn::input::windows
