#pragma once
// The media and desktop services of a system that has none: capture fails,
// no recognition language is installed, speech and spelling do not start,
// nothing is stored as a secret, nothing can be registered or opened, the
// preferences read as their defaults and no system fact is known; the pages'
// platform words name no platform. The program logs each and goes on
// without it.

#include "quarn/media/backends.hpp"

namespace quarn::media::none {

MediaBackends make_backends();

}  // namespace quarn::media::none
