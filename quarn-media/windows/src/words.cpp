#include "quarn/media/windows/words.hpp"

namespace quarn::media::windows {

PlatformWords platform_words() {
  return {
      .product = "Quarn for Windows",
      .start_at_login = "Start with Windows",
      .starts_at_login = "Quarn lives in the system tray and starts when you sign in to Windows.",
      .launch_at_login_detail = "Start Quarn when you sign in to Windows",
      .follow_system = "Follow Windows",
      .from_system = "from Windows",
      .installs_recognition = "Windows installs them",
      .reads_images = "Windows can read text in this language from images",
      .install_recognition_where = "in Windows Settings",
  };
}

}  // namespace quarn::media::windows
