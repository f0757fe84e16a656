#pragma once
// Packs the pages' source tree into the program's asset table.
//
// From ui/ it reads pages/*.html, src/*.js and styles/*.css (ui/dev/ and
// everything else stay out). Each script and style sheet is renamed
// "/assets/<module>-<hash8>.<ext>", hash8 being the first 8 characters of
// base64url(SHA-256) of its final bytes; a page keeps "/<page>.html". Every
// "/assets/<module>.js" or ".css" a page names, and every "./<module>.js" a
// script imports, is rewritten to the hashed name, so scripts are packed
// after the modules they import. Imports of "../dev/..." are left as they
// are: those files are never packed, so such an import fails in the program.
// Each packed file is Brotli-compressed; each script also gives its
// content-security digest 'sha256-<base64 of SHA-256 of its final bytes>'.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"

namespace quarn::asset_pack {

class PackError {
 public:
  explicit PackError(std::string message) : message_(std::move(message)) {}
  const std::string& display() const { return message_; }

 private:
  std::string message_;
};

enum class SourceKind { page, script, style };

struct SourceFile {
  SourceKind kind = SourceKind::page;
  std::string name;  // the file name without extension: "panel", "ipc"
  std::string bytes;
};

struct PackedFile {
  std::string path;          // "/panel.html", "/assets/ipc-Ab3dE_9z.js"
  std::string content_type;  // "text/html", "text/css", "text/javascript"
  std::string bytes;         // final, uncompressed
  std::string brotli;
  bool is_script = false;
};

struct PackedTree {
  std::vector<PackedFile> files;            // sorted by path
  std::vector<std::string> script_digests;  // in the order of the scripts among `files`
};

// Reads the source files of `ui_dir`; a missing folder (or subfolder) holds none.
Result<std::vector<SourceFile>, PackError> read_sources(const std::filesystem::path& ui_dir);

// Rewrites, names, digests and compresses the sources.
Result<PackedTree, PackError> pack(const std::vector<SourceFile>& sources);

// C++ source defining `quarn::shell::EmbeddedAssets <function>()` inside
// namespace `namespace_name` ("quarn::shell").
std::string generate_cpp(const PackedTree& tree, std::string_view namespace_name,
                         std::string_view function_name);

// Writes the packed files uncompressed under `out_dir` (out_dir/panel.html,
// out_dir/assets/ipc-Ab3dE_9z.js), replacing what was there.
Result<void, PackError> write_tree(const PackedTree& tree, const std::filesystem::path& out_dir);

}  // namespace quarn::asset_pack
