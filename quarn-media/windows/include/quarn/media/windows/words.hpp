#pragma once
// The words Windows uses for itself in the pages' texts: launch at login is
// "Start with Windows", the reading languages follow Windows, and Windows
// Settings installs the text-recognition packs.

#include "quarn/media/words.hpp"

namespace quarn::media::windows {

PlatformWords platform_words();

}  // namespace quarn::media::windows
