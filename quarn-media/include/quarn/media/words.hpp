#pragma once
// The words that name the platform in the pages' texts: where launch at
// login starts from, what the reading languages follow, who installs the
// text-recognition packs, the product's name in the About section. Each
// backend supplies its platform's; the pages read them from the settings
// view. The defaults name no platform ("your system").

#include <string_view>

namespace quarn::media {

struct PlatformWords {
  // The About section's name of the product.
  std::string_view product = "Quarn";
  // The welcome window's launch-at-login row and its toggle.
  std::string_view start_at_login = "Start when you log in";
  // That row's description while it is on.
  std::string_view starts_at_login = "Quarn lives in the system tray and starts when you log in.";
  // The settings' launch-at-login row.
  std::string_view launch_at_login_detail = "Start Quarn when you log in";
  // The reading languages' choice that takes them from the system.
  std::string_view follow_system = "Follow the system";
  // Where the reading languages come from, after "Languages you read — ".
  std::string_view from_system = "from your system";
  // Who installs text-recognition packs, after "…read words in images and video; ".
  std::string_view installs_recognition = "your system installs them";
  // The tooltip of an installed text-recognition pack.
  std::string_view reads_images = "Your system can read text in this language from images";
  // Where a pack's Install button sends the user, after "Install <language> text recognition ".
  std::string_view install_recognition_where = "from your system's packages";

  bool operator==(const PlatformWords&) const = default;
};

// Calls `visit(key, word)` for each word, with the key the pages read it by.
template <class Visit>
void for_each_platform_word(const PlatformWords& words, Visit&& visit) {
  visit("product", words.product);
  visit("startAtLogin", words.start_at_login);
  visit("startsAtLogin", words.starts_at_login);
  visit("launchAtLoginDetail", words.launch_at_login_detail);
  visit("followSystem", words.follow_system);
  visit("fromSystem", words.from_system);
  visit("installsRecognition", words.installs_recognition);
  visit("readsImages", words.reads_images);
  visit("installRecognitionWhere", words.install_recognition_where);
}

}  // namespace quarn::media
