#pragma once
// Keeping secrets out of texts that come from elsewhere.
//
// A service, or a gateway in front of it, may echo what a request carried
// (the device token in its Authorization header, a sign-in grant or
// verifier in its body) in the text of an error. Such texts end up in log
// lines, statuses and pages, so every secret a request carried is removed
// from them before they are used; the rest of the text stays as received.

#include <span>
#include <string>
#include <string_view>

namespace quarn::text {

// `text` without any occurrence of the non-empty `secrets`; a removal that
// joins the text around it into another occurrence removes that one too.
std::string without_secrets(std::string_view text, std::span<const std::string> secrets);

}  // namespace quarn::text
