// The note list: pages of cards, newest first, optionally narrowed by a
// full-text search; and the display title of a note.
#include <limits>

#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "util/local_time.hpp"
#include "util/utf8.hpp"

namespace velmora::store {

namespace {

constexpr int kMaxTerms = 24;
constexpr std::size_t kMaxTermChars = 80;
constexpr std::size_t kTitleChars = 28;
constexpr std::size_t kMinKeptChars = 13;
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";

constexpr const char* kPageSql =
    "SELECT n.id,n.title,substr(n.body,1,180),n.created_at,n.updated_at,n.draft,n.pinned,n.source='voice',\n"
    "            (SELECT id FROM attachments WHERE note_id=n.id ORDER BY ordinal LIMIT 1),\n"
    "            (SELECT count(*) FROM attachments WHERE note_id=n.id)\n"
    "            FROM notes n WHERE n.deleted=0 AND n.archived=?1";
constexpr const char* kMatchSql = " AND n.id IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?4)";
constexpr const char* kOrderSql = "\n            ORDER BY n.updated_at DESC,n.id DESC LIMIT ?3 OFFSET ?2";

// Up to the first line feed, a trailing carriage return removed.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string local_hh_mm(int64_t millis) { return util::local_time_text(millis, "%H:%M"); }

// Row step of the page statement.
NoteListItem next_list_row(Statement& stmt) {
  NoteListItem item;
  item.id = stmt.int64(0);
  const std::string title = stmt.text(1);
  const std::string excerpt = stmt.text(2);
  const int64_t created_at = stmt.int64(3);
  item.updated_at = stmt.int64(4);
  item.draft = stmt.boolean(5);
  item.pinned = stmt.boolean(6);
  item.voice = stmt.boolean(7);
  item.thumb = stmt.optional_text(8);
  item.count = stmt.int64(9);
  const bool has_images = item.count > 0;
  item.title = display_title(title, excerpt, has_images, created_at);
  if (has_images && util::trim(title).empty() && util::trim(excerpt).empty()) item.image_title_at = created_at;
  item.body = std::string(first_line(excerpt));
  return item;
}

}  // namespace

std::optional<std::string> next_search_term(SearchTerms& terms) {
  std::string_view& rest = terms.rest;
  if (terms.yielded >= kMaxTerms) return std::nullopt;
  // Skip separators, then take the run of letters and digits.
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t next = start;
    if (util::is_alphanumeric(util::next_char(rest, next))) break;
    start = next;
  }
  if (start == rest.size()) {
    rest = {};
    return std::nullopt;
  }
  std::size_t end = start;
  while (end < rest.size()) {
    std::size_t next = end;
    if (!util::is_alphanumeric(util::next_char(rest, next))) break;
    end = next;
  }
  std::string_view piece = rest.substr(start, end - start);
  rest.remove_prefix(end);
  piece = piece.substr(0, util::char_prefix(piece, kMaxTermChars));
  ++terms.yielded;
  std::string term;
  term.reserve(piece.size() + 3);
  term += '"';
  term += piece;
  term += "\"*";
  return term;
}

std::string display_title(std::string_view title, std::string_view body, bool has_images, int64_t created_at) {
  if (auto trimmed = util::trim(title); !trimmed.empty()) return std::string(trimmed);
  const std::string_view line = util::trim(first_line(util::trim(body)));
  if (line.empty()) return has_images ? "Screenshot " + local_hh_mm(created_at) : "Ohne Titel";
  if (util::char_count(line) <= kTitleChars) return std::string(line);

  const std::string_view head = line.substr(0, util::char_prefix(line, kTitleChars));
  std::size_t cut = head.size();
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < head.size(); ++chars) {
    const std::size_t at = pos;
    if (util::is_white_space(util::next_char(head, pos)) && chars >= kMinKeptChars) cut = at;
  }
  std::string out(head.substr(0, cut));
  out += " \u2026";
  return out;
}

NotePage list_notes(Store& store, bool archived, std::string_view query, uint64_t offset, uint64_t limit) {
  constexpr auto kMaxI64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (limit == 0 || limit == std::numeric_limits<uint64_t>::max()) throw util::Failure("Ungültige Seitengröße.");
  if (limit >= kMaxI64) throw util::Failure(kOutOfRange);

  return with_lock(store, [&](Connection& conn) {
    NotePage page;
    {
      auto stmt = conn.cached(
          "SELECT (SELECT count(*) FROM notes WHERE deleted=0 AND archived=0),\n"
          "                    (SELECT count(*) FROM notes WHERE deleted=0 AND archived=1)");
      expect_row(stmt);
      page.counts = {stmt.int64(0), stmt.int64(1)};
    }

    std::string match;
    SearchTerms terms{query};
    while (auto term = next_search_term(terms)) {
      if (!match.empty()) match += " AND ";
      match += *term;
    }
    if (match.empty() && !util::trim(query).empty()) return page;

    static const std::string kPlain = std::string(kPageSql) + kOrderSql;
    static const std::string kFiltered = std::string(kPageSql) + kMatchSql + kOrderSql;
    auto stmt = conn.cached(match.empty() ? kPlain : kFiltered);
    stmt.bind(1, archived);
    if (offset > kMaxI64) throw util::Failure(kOutOfRange);
    stmt.bind(2, static_cast<int64_t>(offset));
    stmt.bind(3, static_cast<int64_t>(limit + 1));
    if (!match.empty()) stmt.bind(4, match);
    while (stmt.step()) page.rows.push_back(next_list_row(stmt));
    if (page.rows.size() > limit) {
      page.rows.resize(limit);
      page.has_more = true;
    }
    return page;
  });
}

}  // namespace velmora::store
