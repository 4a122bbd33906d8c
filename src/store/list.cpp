// The note list: pages of cards, newest first, optionally narrowed by a
// full-text search; and the display title of a note.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
constexpr const char* kOrderSql = "\n            ORDER BY n.updated_at DESC,n.id DESC LIMIT ?3 OFFSET ?2";
// The two counts (live notes not archived, live archived notes) without
// stepping through every live note: all rows are counted from the pages of
// the list index, then the rows of every other kind are taken away. Those are
// the few deleted notes and the archive, which is counted anyway; the ranges
// for booleans other than 0 and 1 (never written) are empty, and send such a
// row where a count of "deleted=0 AND archived=0" would.
constexpr const char* kCountsSql =
    "SELECT (SELECT count(*) FROM notes),\n"
    "  (SELECT count(*) FROM notes WHERE deleted<0)+(SELECT count(*) FROM notes WHERE deleted>0)\n"
    "  +(SELECT count(*) FROM notes WHERE deleted=0 AND archived<0)\n"
    "  +(SELECT count(*) FROM notes WHERE deleted=0 AND archived>0 AND archived<1)\n"
    "  +(SELECT count(*) FROM notes WHERE deleted=0 AND archived>1),\n"
    "  (SELECT count(*) FROM notes WHERE deleted=0 AND archived=1)";

// The page statement with the match filter builds the set of matches, then
// walks the list index in the page's order checking each note against it:
// quick when matches are many, a walk to the end of the tab when they are
// few. The same rows come from the matches read once: when they are few,
// each is looked up and the few are ordered; when many, the list index is
// walked in order, keeping the matches. Either way the page's rows are then
// read by the page statement's own columns, one id at a time.
constexpr const char* kMatchesSql = "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1";
constexpr const char* kMatchesInOrderSql =
    "SELECT n.id FROM json_each(?4) m CROSS JOIN notes n ON n.id=m.value\n"
    "            WHERE n.deleted=0 AND n.archived=?1 ORDER BY n.updated_at DESC,n.id DESC LIMIT ?3 OFFSET ?2";
constexpr const char* kTabInOrderSql =
    "SELECT n.id FROM notes n WHERE n.deleted=0 AND n.archived=?1 ORDER BY n.updated_at DESC,n.id DESC";
constexpr const char* kOneRowSql = " AND n.id=?2";

// When every term is short enough for FTS5's prefix indexes, the matches of
// a stretch of ids can be read alone; a page of a search that matches much is
// then found by walking the list index a chunk at a time, reading only the
// matches within the ids of each chunk, instead of the matches of the whole
// database (most of it for one or two letters). Longer terms make FTS5 merge
// the lists of every word they begin for each read, so those searches read
// all matches once.
constexpr const char* kMatchesInRangeSql =
    "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 AND rowid>=?2 AND rowid<=?3";
constexpr std::size_t kIndexedPrefixChars = 3;  // the longest prefix index of notes_fts
constexpr std::size_t kChunk = 128;
// Beyond this many notes walked, reading all matches at once costs less.
constexpr std::size_t kMaxWalk = 1024;

// Looking a match up costs about as much as 25 steps along the list index
// (measured at 100,000 notes). The walk for one page over a tab of n notes
// with m matches takes about (offset + limit + 1) * n / m steps, and never
// more than n.
constexpr double kLookupSteps = 25;

// Up to the first line feed, a trailing carriage return removed.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string local_hh_mm(int64_t millis) { return util::local_time_text(millis, "%H:%M"); }


// The two counts, read again only when the database changed since.
std::array<int64_t, 2> note_counts(Store& store, Connection& conn) {
  int64_t data_version = 0;
  {
    auto stmt = conn.cached("PRAGMA data_version");
    expect_row(stmt);
    data_version = stmt.int64(0);
  }
  Store::ListCounts& memo = store.list_counts();
  const int64_t changes = conn.total_changes();
  if (memo.total_changes != changes || memo.data_version != data_version) {
    auto stmt = conn.cached(kCountsSql);
    expect_row(stmt);
    const int64_t archive = stmt.int64(2);
    memo = Store::ListCounts{changes, data_version, {stmt.int64(0) - stmt.int64(1) - archive, archive}};
  }
  return memo.counts;
}

// Whether looking every match up costs less than walking the index for one page.
bool few_matches(std::size_t matches, int64_t tab_notes, uint64_t offset, uint64_t limit) {
  const double m = static_cast<double>(matches);
  const double notes = static_cast<double>(tab_notes);
  const double rows = static_cast<double>(offset) + static_cast<double>(limit) + 1;
  return m * kLookupSteps <= std::min(notes, rows * notes / std::max(m, 1.0));
}

// The ids of the notes whose text matches, ascending.
std::vector<int64_t> matching_ids(Connection& conn, const std::string& match) {
  std::vector<int64_t> ids;
  auto stmt = conn.cached(kMatchesSql);
  stmt.bind(1, match);
  while (auto id = next_id_row(stmt)) ids.push_back(*id);
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
}

// Up to `count` ids of the tab's matching notes in the page's order, after `offset`.
std::vector<int64_t> page_ids(Connection& conn, const std::vector<int64_t>& matches, bool few, bool archived,
                              int64_t offset, int64_t count) {
  std::vector<int64_t> ids;
  if (few) {
    std::string list = "[";
    for (int64_t id : matches) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += "]";
    auto stmt = conn.cached(kMatchesInOrderSql);
    stmt.bind(1, archived).bind(2, offset).bind(3, count).bind(4, list);
    while (auto id = next_id_row(stmt)) ids.push_back(*id);
    return ids;
  }
  auto stmt = conn.cached(kTabInOrderSql);
  stmt.bind(1, archived);
  int64_t skipped = 0;
  while (static_cast<int64_t>(ids.size()) < count) {
    auto id = next_id_row(stmt);
    if (!id) break;
    if (!std::binary_search(matches.begin(), matches.end(), *id)) continue;
    if (skipped < offset) {
      ++skipped;
    } else {
      ids.push_back(*id);
    }
  }
  return ids;
}

// Whether each term ("piece"*) is served by a prefix index.
bool all_terms_indexed(const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(),
                     [](const std::string& term) { return util::char_count(term) - 3 <= kIndexedPrefixChars; });
}

// The ids of the matching notes among `sorted` (ascending), read by ranges
// of ids that lie close together, ascending.
std::vector<int64_t> matches_among(Connection& conn, const std::string& match, const std::vector<int64_t>& sorted) {
  std::vector<int64_t> matched;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j] - sorted[j - 1] <= static_cast<int64_t>(kChunk)) ++j;
    auto stmt = conn.cached(kMatchesInRangeSql);
    stmt.bind(1, match).bind(2, sorted[i]).bind(3, sorted[j - 1]);
    while (auto id = next_id_row(stmt)) matched.push_back(*id);
    i = j;
  }
  if (!std::is_sorted(matched.begin(), matched.end())) std::sort(matched.begin(), matched.end());
  return matched;
}

// Up to `count` ids of the tab's matching notes in the page's order, after
// `offset`, found chunk by chunk along the list index; none when the matches
// prove too sparse for the walk to end soon.
std::optional<std::vector<int64_t>> page_ids_by_ranges(Connection& conn, const std::string& match, bool archived,
                                                       int64_t offset, int64_t count) {
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > kMaxWalk) return std::nullopt;
  std::vector<int64_t> ids;
  auto walk = conn.cached(kTabInOrderSql);
  walk.bind(1, archived);
  int64_t skipped = 0;
  std::size_t walked = 0;
  std::size_t hits = 0;
  std::vector<int64_t> chunk;
  for (bool end = false; !end && static_cast<int64_t>(ids.size()) < count;) {
    chunk.clear();
    while (chunk.size() < kChunk) {
      auto id = next_id_row(walk);
      if (!id) {
        end = true;
        break;
      }
      chunk.push_back(*id);
    }
    std::vector<int64_t> sorted = chunk;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<int64_t> matched = matches_among(conn, match, sorted);
    for (int64_t id : chunk) {
      if (static_cast<int64_t>(ids.size()) == count) break;
      if (!std::binary_search(matched.begin(), matched.end(), id)) continue;
      ++hits;
      if (skipped < offset) {
        ++skipped;
      } else {
        ids.push_back(id);
      }
    }
    walked += chunk.size();
    const std::size_t wanted = static_cast<std::size_t>(offset + count) - hits;
    if (!end && wanted > 0 && (hits == 0 || walked + wanted * walked / hits > kMaxWalk)) return std::nullopt;
  }
  return ids;
}

}  // namespace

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
    page.counts = note_counts(store, conn);

    std::string match;
    std::vector<std::string> term_list;
    SearchTerms terms{query};
    while (auto term = next_search_term(terms)) {
      if (!match.empty()) match += " AND ";
      match += *term;
      term_list.push_back(std::move(*term));
    }
    if (match.empty() && !util::trim(query).empty()) return page;
    if (offset > kMaxI64) throw util::Failure(kOutOfRange);

    if (!match.empty()) {
      std::optional<std::vector<int64_t>> found;
      if (all_terms_indexed(term_list)) {
        found = page_ids_by_ranges(conn, match, archived, static_cast<int64_t>(offset), static_cast<int64_t>(limit + 1));
      }
      if (!found) {
        const std::vector<int64_t> matches = matching_ids(conn, match);
        const bool few = few_matches(matches.size(), page.counts[archived ? 1 : 0], offset, limit);
        found = page_ids(conn, matches, few, archived, static_cast<int64_t>(offset), static_cast<int64_t>(limit + 1));
      }
      std::vector<int64_t>& ids = *found;
      page.has_more = ids.size() > limit;
      if (page.has_more) ids.resize(limit);
      static const std::string kOne = std::string(kPageSql) + kOneRowSql;
      for (int64_t id : ids) {
        auto stmt = conn.cached(kOne);
        stmt.bind(1, archived).bind(2, id);
        expect_row(stmt);
        page.rows.push_back(next_list_row(stmt));
      }
      return page;
    }

    static const std::string kPlain = std::string(kPageSql) + kOrderSql;
    auto stmt = conn.cached(kPlain);
    stmt.bind(1, archived);
    stmt.bind(2, static_cast<int64_t>(offset));
    stmt.bind(3, static_cast<int64_t>(limit + 1));
    while (stmt.step()) page.rows.push_back(next_list_row(stmt));
    if (page.rows.size() > limit) {
      page.rows.resize(limit);
      page.has_more = true;
    }
    return page;
  });
}

}  // namespace velmora::store
