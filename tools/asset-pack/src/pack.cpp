#include "quarn/asset_pack/pack.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "quarn/base/crypto.hpp"

namespace quarn::asset_pack {

namespace {

struct Folder {
  const char* name;
  SourceKind kind;
  const char* extension;
};

constexpr Folder kFolders[] = {
    {"pages", SourceKind::page, ".html"},
    {"src", SourceKind::script, ".js"},
    {"styles", SourceKind::style, ".css"},
};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, is_name_char);
}

Result<std::string, PackError> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(PackError("cannot read " + path.string()));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

Result<std::vector<SourceFile>, PackError> read_sources(const std::filesystem::path& ui_dir) {
  std::vector<SourceFile> sources;
  for (const auto& folder : kFolders) {
    auto dir = ui_dir / folder.name;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) continue;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      auto file_name = entry.path().filename().string();
      if (file_name.starts_with(".")) continue;  // editor and system files
      if (!entry.is_regular_file() || entry.path().extension() != folder.extension ||
          !is_plain_name(entry.path().stem().string())) {
        return fail(PackError(fmt::format(
            "{}: only {} files with plain names (letters, digits, - and _) belong in {}/",
            entry.path().string(), folder.extension, folder.name)));
      }
      paths.push_back(entry.path());
    }
    std::ranges::sort(paths);
    for (const auto& path : paths) {
      auto bytes = read_file(path);
      if (!bytes) return fail(bytes.error());
      sources.push_back(SourceFile{folder.kind, path.stem().string(), std::move(*bytes)});
    }
  }
  return sources;
}

namespace {

std::string hash8(std::string_view bytes) {
  return crypto::base64url_encode(crypto::sha256(bytes)).substr(0, 8);
}

std::string csp_digest(std::string_view bytes) {
  return "'sha256-" + crypto::base64_encode(crypto::sha256(bytes)) + "'";
}

Result<std::string, PackError> brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return fail(PackError("Brotli compression failed"));
  }
  out.resize(size);
  return out;
}

// A quoted text in `source`: where its contents start and end.
struct Quoted {
  std::size_t begin;
  std::size_t end;
};

// Every text between matching quotes (" or ') that starts with `prefix`.
std::vector<Quoted> quoted_with_prefix(std::string_view source, std::string_view prefix) {
  std::vector<Quoted> found;
  for (std::size_t at = 0; at < source.size(); ++at) {
    char quote = source[at];
    if (quote != '"' && quote != '\'') continue;
    if (source.compare(at + 1, prefix.size(), prefix) != 0) continue;
    auto close = source.find_first_of(std::string{quote, '\n'}, at + 1);
    if (close == std::string_view::npos || source[close] != quote) continue;
    found.push_back(Quoted{at + 1, close});
    at = close;
  }
  return found;
}

// The word that ends right before `at`, skipping blanks and one "(".
std::string_view word_before(std::string_view source, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t' || source[end - 1] == '\n' ||
                     source[end - 1] == '\r')) {
    --end;
  }
  if (end > 0 && source[end - 1] == '(') {
    --end;
    while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t')) --end;
  }
  std::size_t begin = end;
  while (begin > 0 && is_name_char(source[begin - 1])) --begin;
  return source.substr(begin, end - begin);
}

// The module specifiers a script imports, with where they stand: every
// quoted relative address after `import`, `from` or `import(`.
std::vector<Quoted> relative_imports(std::string_view script) {
  std::vector<Quoted> imports;
  for (std::string_view prefix : {"./", "../"}) {
    for (auto quoted : quoted_with_prefix(script, prefix)) {
      auto word = word_before(script, quoted.begin - 1);
      if (word == "import" || word == "from") imports.push_back(quoted);
    }
  }
  std::ranges::sort(imports, {}, &Quoted::begin);
  return imports;
}

// `source` with each quoted range replaced.
std::string replace_all(std::string_view source,
                        const std::vector<std::pair<Quoted, std::string>>& replacements) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [quoted, text] : replacements) {
    out.append(source.substr(at, quoted.begin - at));
    out += text;
    at = quoted.end;
  }
  out.append(source.substr(at));
  return out;
}

struct Modules {
  std::map<std::string, const SourceFile*> scripts;
  std::map<std::string, const SourceFile*> styles;
};

// The name of the module `./<name>.js` names, or an error; none for an
// import of a development-only file.
Result<std::optional<std::string>, PackError> imported_module(const SourceFile& script,
                                                              std::string_view specifier,
                                                              const Modules& modules) {
  if (specifier.starts_with("../dev/")) return std::optional<std::string>();
  if (specifier.starts_with("./") && specifier.ends_with(".js")) {
    auto name = std::string(specifier.substr(2, specifier.size() - 5));
    if (modules.scripts.contains(name)) return std::optional<std::string>(name);
  }
  return fail(PackError(
      fmt::format("src/{}.js imports \"{}\", which is no module of src/", script.name, specifier)));
}

class Packer {
 public:
  explicit Packer(const std::vector<SourceFile>& sources) {
    for (const auto& source : sources) {
      if (source.kind == SourceKind::script) modules_.scripts[source.name] = &source;
      if (source.kind == SourceKind::style) modules_.styles[source.name] = &source;
      if (source.kind == SourceKind::page) pages_.push_back(&source);
    }
  }

  Result<PackedTree, PackError> run() {
    for (const auto& [name, style] : modules_.styles) {
      hashed_styles_[name] = "/assets/" + name + "-" + hash8(style->bytes) + ".css";
      if (auto added = add(hashed_styles_[name], "text/css", style->bytes, false); !added) {
        return fail(added.error());
      }
    }
    for (const auto& [name, script] : modules_.scripts) {
      if (auto packed = pack_script(name); !packed) return fail(packed.error());
    }
    for (const SourceFile* page : pages_) {
      auto bytes = rewrite_page(*page);
      if (!bytes) return fail(bytes.error());
      if (auto added = add("/" + page->name + ".html", "text/html", *bytes, false); !added) {
        return fail(added.error());
      }
    }
    std::ranges::sort(tree_.files, {}, &PackedFile::path);
    for (const auto& file : tree_.files) {
      if (file.is_script) tree_.script_digests.push_back(csp_digest(file.bytes));
    }
    return std::move(tree_);
  }

 private:
  Result<void, PackError> add(std::string path, std::string content_type, std::string bytes,
                              bool is_script) {
    auto compressed = brotli(bytes);
    if (!compressed) return fail(compressed.error());
    tree_.files.push_back(PackedFile{std::move(path), std::move(content_type), std::move(bytes),
                                     std::move(*compressed), is_script});
    return {};
  }

  // Packs `name` after the modules it imports (depth first); a module met
  // again while its own imports are packed closes a cycle, which hashed
  // names cannot express.
  Result<void, PackError> pack_script(const std::string& name) {
    if (hashed_scripts_.contains(name)) return {};
    if (std::ranges::find(in_progress_, name) != in_progress_.end()) {
      std::string cycle;
      for (const auto& step : in_progress_) cycle += step + ".js -> ";
      return fail(PackError("import cycle: " + cycle + name + ".js"));
    }
    in_progress_.push_back(name);
    const SourceFile& script = *modules_.scripts.at(name);
    std::vector<std::pair<Quoted, std::string>> replacements;
    for (auto quoted : relative_imports(script.bytes)) {
      auto specifier =
          std::string_view(script.bytes).substr(quoted.begin, quoted.end - quoted.begin);
      auto module = imported_module(script, specifier, modules_);
      if (!module) return fail(module.error());
      if (!*module) continue;
      if (auto packed = pack_script(**module); !packed) return fail(packed.error());
      // "/assets/util-Ab3dE_9z.js" is imported as "./util-Ab3dE_9z.js".
      std::string relative(".");
      relative.append(hashed_scripts_.at(**module), std::string_view("/assets").size());
      replacements.emplace_back(quoted, std::move(relative));
    }
    in_progress_.pop_back();
    std::string bytes = replace_all(script.bytes, replacements);
    hashed_scripts_[name] = "/assets/" + name + "-" + hash8(bytes) + ".js";
    return add(hashed_scripts_[name], "text/javascript", std::move(bytes), true);
  }

  Result<std::string, PackError> rewrite_page(const SourceFile& page) {
    std::vector<std::pair<Quoted, std::string>> replacements;
    for (auto quoted : quoted_with_prefix(page.bytes, "/assets/")) {
      auto reference = std::string_view(page.bytes).substr(quoted.begin, quoted.end - quoted.begin);
      auto file = reference.substr(std::string_view("/assets/").size());
      const auto* hashed = file.ends_with(".js")    ? &hashed_scripts_
                           : file.ends_with(".css") ? &hashed_styles_
                                                    : nullptr;
      std::string name(file.substr(0, file.rfind('.')));
      if (hashed == nullptr || !hashed->contains(name)) {
        return fail(
            PackError(fmt::format("pages/{}.html names \"{}\", which is no script of src/ "
                                  "or style sheet of styles/",
                                  page.name, reference)));
      }
      replacements.emplace_back(quoted, hashed->at(name));
    }
    return replace_all(page.bytes, replacements);
  }

  Modules modules_;
  std::vector<const SourceFile*> pages_;
  std::map<std::string, std::string> hashed_scripts_;
  std::map<std::string, std::string> hashed_styles_;
  std::vector<std::string> in_progress_;
  PackedTree tree_;
};

void append_c_literal(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 40 == 0) out += "\"\n    \"";
    auto byte = static_cast<unsigned char>(bytes[i]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  out += '"';
}

}  // namespace

Result<PackedTree, PackError> pack(const std::vector<SourceFile>& sources) {
  return Packer(sources).run();
}

std::string generate_cpp(const PackedTree& tree, std::string_view namespace_name,
                         std::string_view function_name) {
  std::string out =
      "// Generated by tools/asset-pack from ui/; do not edit.\n"
      "#include <string_view>\n\n"
      "#include \"quarn/shell/assets.hpp\"\n\n"
      "namespace {\n\n";
  for (std::size_t i = 0; i < tree.files.size(); ++i) {
    out += fmt::format("constexpr char kAsset{}[] =\n    ", i);
    append_c_literal(out, tree.files[i].brotli);
    out += ";\n";
  }
  if (!tree.files.empty()) {
    out += "\nconstexpr quarn::shell::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < tree.files.size(); ++i) {
      const auto& file = tree.files[i];
      out += "    {";
      append_c_literal(out, file.path);
      out += ", ";
      append_c_literal(out, file.content_type);
      out += fmt::format(", std::string_view(kAsset{0}, sizeof(kAsset{0}) - 1), {1}}},\n", i,
                         file.bytes.size());
    }
    out += "};\n";
  }
  if (!tree.script_digests.empty()) {
    out += "\nconstexpr std::string_view kScriptDigests[] = {\n";
    for (const auto& digest : tree.script_digests) {
      out += "    ";
      append_c_literal(out, digest);
      out += ",\n";
    }
    out += "};\n";
  }
  out += "\n}  // namespace\n\n";
  out += fmt::format("namespace {} {{\n\nquarn::shell::EmbeddedAssets {}() {{\n", namespace_name,
                     function_name);
  out += fmt::format("  return {{{}, {}}};\n", tree.files.empty() ? "{}" : "kEntries",
                     tree.script_digests.empty() ? "{}" : "kScriptDigests");
  out += fmt::format("}}\n\n}}  // namespace {}\n", namespace_name);
  return out;
}

Result<void, PackError> write_tree(const PackedTree& tree, const std::filesystem::path& out_dir) {
  std::error_code error;
  std::filesystem::remove_all(out_dir, error);
  for (const auto& file : tree.files) {
    auto path = out_dir / file.path.substr(1);
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file.bytes;
    if (!out) return fail(PackError("cannot write " + path.string()));
  }
  std::filesystem::create_directories(out_dir, error);
  return {};
}

}  // namespace quarn::asset_pack
