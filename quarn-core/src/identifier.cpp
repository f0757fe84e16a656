#include "quarn/core/identifier.hpp"

#include "combined_identifier.hpp"
#include "compact_identifier.hpp"
#include "ngram_identifier.hpp"

namespace quarn::core {
namespace {

const NGramIdentifier& ngram_engine() {
  static const NGramIdentifier instance;
  return instance;
}

const CompactIdentifier& compact_engine() {
  static const CompactIdentifier instance;
  return instance;
}

}  // namespace

const LanguageIdentifier& language_identifier(IdentifierEngine engine) {
  switch (engine) {
    case IdentifierEngine::NGram:
      return ngram_engine();
    case IdentifierEngine::Compact:
      return compact_engine();
    case IdentifierEngine::Combined:
      break;
  }
  static const CombinedIdentifier combined(compact_engine(), ngram_engine());
  return combined;
}

const LanguageIdentifier& default_language_identifier() {
  return language_identifier(IdentifierEngine::Combined);
}

}  // namespace quarn::core
