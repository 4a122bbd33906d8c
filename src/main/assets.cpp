/*
 * Serves the front end's compiled-in, Brotli-compressed assets for the app's URL scheme. Lookups
 * binary-search a table sorted by path, and unknown paths fall back to "/index.html". serve_asset
 * decompresses the chosen entry, picks a content type from the path's extension and, for HTML,
 * adds a Content-Security-Policy built from the table's script hashes plus that page's inline
 * hashes.
 */
#include "main/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "main/context.hpp"
#include "util/failure.hpp"

namespace velmora::main {

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  // lower_bound requires table.entries to be sorted by path in ascending order; otherwise an
  // existing asset can be missed.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == table.entries.end() || it->path != path) return nullptr;
  return &*it;
}

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view path) {
  if (const AssetEntry* exact = find_asset(table, path)) return exact;
  // Every unknown path gets index.html, so 404 happens only when index.html itself is missing.
  return find_asset(table, "/index.html");
}

std::span<const std::string_view> inline_hashes_of(const AssetTable& table, std::string_view page) {
  // This is a linear search; a page with no entry gets an empty span.
  for (const auto& p : table.inline_hashes)
    if (p.page == page) return p.hashes;
  return {};
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},    {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".webp", "image/webp"},
      {".ttf", "font/ttf"},                   {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},  {".json", "application/json"},
      {".ico", "image/x-icon"},
  };
  // The first suffix that matches wins, and the comparison is case-sensitive, so "/app.JS" is
  // served as octet-stream.
  for (const auto& t : types)
    if (path.size() >= t.extension.size() && path.substr(path.size() - t.extension.size()) == t.extension)
      return t.type;
  return "application/octet-stream";
}

std::string decompress(const AssetEntry& entry) {
  // The buffer has exactly the recorded plain size. Output that would be longer makes the decoder
  // fail, and output that is shorter fails the size check, so both throw.
  std::string plain(entry.plain_size, '\0');
  std::size_t size = plain.size();
  auto* out = reinterpret_cast<uint8_t*>(plain.data());
  // A zero-length output still needs a valid pointer for the decoder.
  uint8_t empty = 0;
  if (BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &size, plain.empty() ? &empty : out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.plain_size)
    throw util::Failure("damaged asset " + std::string(entry.path));
  return plain;
}

shell::SchemeResponse serve_asset(const AppContext& context, std::string_view path) {
  shell::SchemeResponse response;
  const AssetEntry* entry = context.assets ? resolve_asset(*context.assets, path) : nullptr;
  if (!entry) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    return response;
  }
  response.body = decompress(*entry);
  response.content_type = std::string(content_type_for(entry->path));
  // Only HTML gets the policy header; its sources are the table-wide script hashes followed by
  // this page's inline hashes.
  if (content_type_for(entry->path).starts_with("text/html")) {
    std::vector<std::string_view> sources(context.assets->script_hashes.begin(), context.assets->script_hashes.end());
    for (auto h : inline_hashes_of(*context.assets, entry->path)) sources.push_back(h);
    // The entry's own path is used, so a fallback to index.html carries index.html's inline
    // hashes.
    response.headers.emplace_back("Content-Security-Policy", csp_text(context.csp, sources));
  }
  return response;
}

}  // namespace velmora::main
