#pragma once
// The front end's files compiled into the program, and how the page scheme
// serves them: exact path, else "/index.html"; Brotli-decoded; content type by
// extension; the content security policy as a header on HTML pages.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace velmora::main {

struct AssetEntry {
  std::string_view path;                 // URL path, "/index.html"
  std::span<const unsigned char> brotli;  // the file as one Brotli stream
  std::size_t plain_size = 0;
};

// The hashes of one HTML page's inline scripts.
struct PageInlineHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// Generated at build time (tools/asset_embed); entries sorted by path in byte
// order, script hashes ("'sha256-…'") sorted in byte order.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
  std::span<const PageInlineHashes> inline_hashes;
};

// The table of the built front end (a generated source linked into the program).
const AssetTable& embedded_assets();

const AssetEntry* find_asset(const AssetTable& table, std::string_view path);
// The entry a request for `path` is answered with: the exact one, else "/index.html".
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view path);
std::span<const std::string_view> inline_hashes_of(const AssetTable& table, std::string_view page);

std::string_view content_type_for(std::string_view path);
// The plain bytes; throws util::Failure when the stream is damaged.
std::string decompress(const AssetEntry& entry);

struct AppContext;
// The page scheme's answer for a request path (no query, no fragment).
shell::SchemeResponse serve_asset(const AppContext& context, std::string_view path);

}  // namespace velmora::main
