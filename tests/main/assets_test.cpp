/*
 * Tests the asset table that serves the front end. resolve_asset maps a request to an exact entry
 * or falls back to /index.html, while find_asset does exact lookups only. Each entry holds
 * compressed bytes that decompress restores, and script_hashes with inline_hashes_of yield the
 * hash sources for the page's script policy. serve_asset, given an AppContext from
 * generate_context, builds the response and adds the Content-Security-Policy header to the page
 * only. Most tests read the six-file table from test_assets(), whose entries must decode to the
 * files under VELMORA_TEST_ASSETS.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "main/assets.hpp"
#include "main/context.hpp"
#include "support/failure_text.hpp"
#include "util/failure.hpp"

// The shared table read by the tests, declared at global scope outside velmora::main.
const velmora::main::AssetTable& test_assets();

namespace velmora::main {
namespace {

// Reads a fixture in binary mode; a missing file gives an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMORA_TEST_ASSETS) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns the value of the first header whose name matches exactly, with case counted, or "" when
// there is none, so an absent header and an empty value look the same to the tests.
std::string header(const shell::SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

// A request is served as itself only on an exact, case-sensitive match with a leading slash and no
// trailing slash. A directory prefix such as "/fonts", "a.js" without a slash, "/A.js", "/a.js/",
// and the empty request all get the page.
TEST(AssetTable, RequestsResolveToTheExactFileOrThePage) {
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  const Case cases[] = {
      {"/a.js", "/a.js"},          {"/fonts/probe.ttf", "/fonts/probe.ttf"},
      {"/", "/index.html"},        {"/panel", "/index.html"},
      {"/A.js", "/index.html"},    {"/fonts", "/index.html"},
      {"a.js", "/index.html"},     {"/a.js/", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& c : cases) {
    const AssetEntry* entry = resolve_asset(test_assets(), c.request);
    ASSERT_NE(entry, nullptr) << c.request;
    EXPECT_EQ(entry->path, c.served) << c.request;
  }
  // find_asset has no fallback: "/panel" is no file, so it returns nullptr where resolve_asset
  // gives the page.
  EXPECT_EQ(find_asset(test_assets(), "/panel"), nullptr);
}

TEST(AssetTable, EveryFileIsStoredCompressedAndDecodesToItsBytes) {
  for (const auto& name : {"index.html", "a.js", "b.js", "style.css", "logo.svg", "fonts/probe.ttf"}) {
    const AssetEntry* entry = find_asset(test_assets(), std::string("/") + name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(decompress(*entry), fixture(name)) << name;
  }
  // Exactly six entries, so any extra file in the table fails the test.
  EXPECT_EQ(test_assets().entries.size(), 6u);
}

TEST(AssetTable, DamagedStreamFails) {
  const AssetEntry* entry = find_asset(test_assets(), "/a.js");
  // Keeping the first half of the compressed span truncates the stream. failure_of captures the
  // thrown failure's text, which must name the path.
  AssetEntry damaged{entry->path, entry->brotli.first(entry->brotli.size() / 2), entry->plain_size};
  EXPECT_EQ(velmora::testing::failure_of([&] { decompress(damaged); }), "damaged asset /a.js");
}

TEST(AssetTable, ScriptHashesCoverEveryScriptSorted) {
  // openssl dgst -sha256 -binary <file> | base64
  const std::string_view expected[] = {
      "'sha256-A37NHbOMIwwkh4fmD9e/wMsBAbGHtZU1tudIO+di01A='",  // a.js
      "'sha256-tdVGdT0zcJ3/UIpvLC5Uf0MiZ/uwW2jT2nT6X3van3o='",  // b.js
  };
  // One hash per .js file, sorted, with a.js before b.js, each quoted and prefixed with its
  // algorithm. The fixture page yields exactly one inline hash.
  ASSERT_EQ(test_assets().script_hashes.size(), 2u);
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), test_assets().script_hashes.begin()));
  auto inline_hashes = inline_hashes_of(test_assets(), "/index.html");
  ASSERT_EQ(inline_hashes.size(), 1u);
  EXPECT_EQ(inline_hashes[0], "'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='");
}

// Only the extension decides the type; directories don't matter. Text types carry charset=utf-8,
// and an unknown or missing extension gives application/octet-stream.
TEST(AssetTable, ContentTypeFollowsTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.css", "text/css; charset=utf-8"},
      {"/icons.svg", "image/svg+xml"},
      {"/whatsapp.png", "image/png"},
      {"/fonts/space-grotesk-bold-velmora.ttf", "font/ttf"},
      {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
      {"/unknown.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// "/reader-3" is no file, so the page is served with status 200. Its script-src lists 'self', then
// the two file hashes, then the page's inline hash, followed by fixed directives. A script
// response gets no policy header.
TEST(AssetTable, HtmlCarriesThePolicyWithTheScriptHashes) {
  AppContext context = generate_context(test_assets());
  auto page = serve_asset(context, "/reader-3");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, fixture("index.html"));
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-A37NHbOMIwwkh4fmD9e/wMsBAbGHtZU1tudIO+di01A=' "
            "'sha256-tdVGdT0zcJ3/UIpvLC5Uf0MiZ/uwW2jT2nT6X3van3o=' "
            "'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: velmora-image://localhost; "
            "connect-src velmora-ipc: velmora-ipc://localhost 'self'; object-src 'none'; frame-src 'none'; "
            "form-action 'none'; base-uri 'none'");

  auto script = serve_asset(context, "/b.js");
  EXPECT_EQ(script.body, fixture("b.js"));
  EXPECT_EQ(header(script, "Content-Security-Policy"), "");
}

// With no entries even the fallback page is missing, so serve_asset answers 404.
TEST(AssetTable, EmptyTableAnswersNotFound) {
  AssetTable empty;
  AppContext context = generate_context(empty);
  EXPECT_EQ(serve_asset(context, "/").status, 404);
}

#ifdef VELMORA_REAL_ASSETS
// The program's own table: the page and its scripts, every script hashed, and
// the page free of inline scripts.
TEST(EmbeddedAssets, PageScriptsAndHashesFitTogether) {
  const AssetTable& table = embedded_assets();
  const AssetEntry* index = find_asset(table, "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(inline_hashes_of(table, "/index.html").empty());
  std::string page = decompress(*index);
  EXPECT_NE(page.find("<title>velmora</title>"), std::string::npos);

  std::size_t scripts = 0;
  for (const auto& entry : table.entries) {
    // Entries must be ordered by path with plain string comparison.
    EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                               [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; }));
    if (entry.path.ends_with(".js")) ++scripts;
    EXPECT_FALSE(entry.path.ends_with(".map")) << entry.path;
  }
  EXPECT_GT(scripts, 0u);
  // One hash per .js entry, and no source maps are shipped.
  EXPECT_EQ(table.script_hashes.size(), scripts);
  // The static files ship under fixed names.
  for (auto path : {"/icons.svg", "/logo.svg", "/fonts/space-grotesk-bold-velmora.ttf", "/fonts/OFL.txt"})
    EXPECT_NE(find_asset(table, path), nullptr) << path;
  EXPECT_TRUE(std::is_sorted(table.script_hashes.begin(), table.script_hashes.end()));
  // Every script and stylesheet the page names is in the table.
  for (std::size_t at = 0; (at = page.find("/assets/", at)) != std::string::npos;) {
    std::size_t end = page.find('"', at);
    std::string path = page.substr(at, end - at);
    EXPECT_NE(find_asset(table, path), nullptr) << path;
    at = end;
  }
  // The page must not contain the text "data:" anywhere.
  EXPECT_EQ(page.find("data:"), std::string::npos);
}
#endif

}  // namespace
}  // namespace velmora::main
