#include "quarn/lookup/provider.hpp"

namespace quarn::lookup {

std::string_view page_kind_word(PageKind kind) {
  return kind == PageKind::Label ? "label" : "prose";
}

}  // namespace quarn::lookup
