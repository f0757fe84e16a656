#pragma once
// An asset table made in memory by the packer, for tests.

#include <memory>
#include <string_view>
#include <vector>

#include "quarn/asset_pack/pack.hpp"
#include "quarn/shell/assets.hpp"

namespace quarn::shell::testing {

class PackedTable {
 public:
  explicit PackedTable(const std::vector<asset_pack::SourceFile>& sources)
      : tree_(*asset_pack::pack(sources)) {
    for (const auto& file : tree_.files) {
      entries_.push_back(AssetEntry{file.path, file.content_type, file.brotli, file.bytes.size()});
    }
    for (const auto& digest : tree_.script_digests) digests_.push_back(digest);
  }
  PackedTable(const PackedTable&) = delete;

  EmbeddedAssets assets() const { return EmbeddedAssets{entries_, digests_}; }
  const asset_pack::PackedTree& tree() const { return tree_; }
  // The packed path of a module ("ipc" -> "/assets/ipc-Ab3dE_9z.js").
  std::string path_of(std::string_view module, std::string_view extension) const {
    for (const auto& file : tree_.files) {
      if (file.path.starts_with("/assets/" + std::string(module) + "-") &&
          file.path.ends_with(extension)) {
        return file.path;
      }
    }
    return {};
  }

 private:
  asset_pack::PackedTree tree_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> digests_;
};

}  // namespace quarn::shell::testing
