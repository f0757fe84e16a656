/*
 * Holds one of several kinds of system failure in a SystemError and turns it into text, with
 * display() picking the wording by the kind held.
 */
#include "quarn/media/desktop.hpp"

#include <fmt/format.h>

namespace quarn::media {
namespace {

// std::visit needs an overload for each kind, so a new kind does not compile until its text is
// added here.
struct SystemErrorText {
  std::string operator()(const SystemError::NotUnicodePath&) const {
    return "the executable path is not valid Unicode";
  }
  std::string operator()(const SystemError::NotWebOrSettingsUrl&) const {
    return "refusing to open a URL that is not a web or Settings page";
  }
  std::string operator()(const SystemError::Shell& e) const {
    return fmt::format("the shell could not open the URL (code {})", e.code);
  }
  std::string operator()(const SystemError::Os& e) const { return e.error.display(); }
};

}  // namespace

SystemError::SystemError(Variant variant) : value_(std::move(variant)) {}
// Keeps the platform error whole, so display() shows that error's own text.
SystemError::SystemError(OsError error) : value_(Os{std::move(error)}) {}
SystemError::SystemError(const SystemError& other) = default;
SystemError::SystemError(SystemError&& other) noexcept = default;
SystemError& SystemError::operator=(const SystemError& other) = default;
SystemError& SystemError::operator=(SystemError&& other) noexcept = default;
SystemError::~SystemError() = default;
bool SystemError::operator==(const SystemError& other) const = default;

std::string SystemError::display() const {
  return std::visit(SystemErrorText{}, value_);
}

}  // namespace quarn::media
