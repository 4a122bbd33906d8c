/*
 * Tests the note list. The cases cover newest-first paging with its counts, the fields of each
 * card, search terms and their full-text matches, the limits on page size and offset, and display
 * titles under a fixed time zone. Most tests drive list_notes through the StoreTest fixture's
 * store, clock and helpers. The last test rebuilds every page from two plain SQL queries in
 * bare_page. It checks that list_notes gives the same page before and after each kind of change,
 * including changes made behind the store's back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

#include <sqlite3.h>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::failure_of;

// The titles of a page in list order.
std::vector<std::string> titles(const NotePage& page) {
  std::vector<std::string> out;
  for (const auto& row : page.rows) out.push_back(row.title);
  return out;
}

TEST_F(StoreTest, PagesNewestFirstWithStableCounts) {
  // Each note is one millisecond newer than the last, so n129 heads the list.
  for (int i = 0; i < 130; ++i) {
    add_note("n" + std::to_string(i));
    clock += 1;
  }
  const int64_t archived = add_note("archived");
  change_note(*store, archived, "archive", clock);
  const int64_t deleted = add_note("deleted");
  change_note(*store, deleted, "delete", clock);

  struct Case {
    uint64_t offset;
    std::size_t rows;
    bool more;
    std::string first;
  };
  // Offsets 0, 64 and 128 over 130 visible notes: the last page holds only n1 and n0. The counts
  // (130 active, 1 archived) ignore the deleted note and do not depend on the offset.
  for (const Case& c : {Case{0, 64, true, "n129"}, Case{64, 64, true, "n65"}, Case{128, 2, false, "n1"}}) {
    const NotePage page = list_notes(*store, false, "", c.offset, 64);
    EXPECT_EQ(page.rows.size(), c.rows);
    EXPECT_EQ(page.has_more, c.more);
    EXPECT_EQ(page.rows.front().title, c.first);
    EXPECT_EQ(page.counts, (std::array<int64_t, 2>{130, 1}));
  }
  EXPECT_EQ(titles(list_notes(*store, true, "", 0, 64)), std::vector<std::string>{"archived"});
  // An offset at the end of the list gives an empty page.
  EXPECT_EQ(list_notes(*store, false, "", 130, 64).rows.size(), 0u);
}

// Both notes share a millisecond, and the higher id wins the tie.
TEST_F(StoreTest, SameMillisecondListsHigherIdFirst) {
  add_note("first");
  add_note("second");
  EXPECT_EQ(titles(list_notes(*store, false, "", 0, 10)), (std::vector<std::string>{"second", "first"}));
}

TEST_F(StoreTest, CardFields) {
  const std::string a = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string b = "aaaaaaaa-0000-4000-8000-000000000002";
  for (const auto& id : {a, b}) {
    exec("INSERT INTO attachments(id,file,thumb,width,height) VALUES('" + id + "','" + id + ".png','" + id +
         "_thumb.webp',1,1)");
  }
  // The attachments are listed as {b, a}, so b is the note's first one and becomes the thumb.
  const int64_t pics = add_note("", "", {b, a});
  clock += 1;
  const std::string long_line(200, 'x');
  const int64_t text = add_note("  Titel  ", "erste Zeile\r\nzweite", {});
  clock += 1;
  // A voice draft with no title, whose 200-letter body must be cut for the card.
  const int64_t voice = [&] {
    Edit edit;
    edit.body = long_line;
    edit.source = "voice";
    edit.draft = true;
    return save_note(*store, edit, false).id;
  }();
  set_pinned(*store, text, true);

  const NotePage page = list_notes(*store, false, "", 0, 10);
  ASSERT_EQ(page.rows.size(), 3u);
  // Order is by time alone: voice (clock), then text (clock - 1), then pics (clock - 2). Pinning
  // does not lift the text note.
  const NoteListItem& v = page.rows[0];
  EXPECT_EQ(v.id, voice);
  EXPECT_TRUE(v.voice && v.draft && !v.pinned);
  // 180 is the excerpt length that substr(n.body,1,180) takes in the plain query below.
  EXPECT_EQ(v.body, std::string(180, 'x'));
  EXPECT_EQ(v.title, std::string(28, 'x') + " \u2026");
  EXPECT_EQ(v.thumb, std::nullopt);
  EXPECT_EQ(v.image_title_at, std::nullopt);
  const NoteListItem& t = page.rows[1];
  EXPECT_EQ(t.title, "Titel");
  EXPECT_EQ(t.body, "erste Zeile");
  EXPECT_TRUE(t.pinned && !t.voice && !t.draft);
  EXPECT_EQ(t.count, 0);
  const NoteListItem& p = page.rows[2];
  EXPECT_EQ(p.id, pics);
  EXPECT_EQ(p.thumb, b);
  EXPECT_EQ(p.count, 2);
  EXPECT_EQ(p.body, "");
  EXPECT_EQ(p.image_title_at, clock - 2);
  EXPECT_EQ(p.updated_at, clock - 2);
}

TEST_F(StoreTest, FirstAttachmentOfTheWrongTypeFailsThePage) {
  exec("INSERT INTO notes(title,body,source,created_at,updated_at) VALUES('x','','typed',1,1)");
  // Column 8 of the list query is the first attachment's id, read as text. A blob there fails the
  // whole page, and the check only needs the message to start with the quoted text.
  exec("INSERT INTO attachments(id,note_id,file,thumb,width,height) VALUES(X'2A',1,'f','t',1,1)");
  EXPECT_EQ(failure_of([&] { list_notes(*store, false, "", 0, 10); }).rfind("Invalid column type Blob at index: 8", 0),
            0u);
}

TEST_F(StoreTest, Search) {
  add_note("Einkauf", "Milch, Brot");
  add_note("März", "Termine im Frühling");
  // Matches "Mär" only through diacritic folding.
  add_note("", "mar und Meer");
  add_note("a-b", "");
  add_note("Crème brûlée", "");
  std::string words, first24;
  for (int i = 0; i < 30; ++i) words += "w" + std::to_string(i) + " ";
  for (int i = 0; i < 24; ++i) first24 += "w" + std::to_string(i) + " ";
  add_note("w24", first24);  // lacks words 25 to 30, which are not searched
  // The search term keeps 80 of these 100 letters, which is a prefix of the 85-letter title.
  const std::string long_word(100, 'q');
  add_note(std::string(85, 'q'), "");

  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"   ", {std::string(85, 'q') + "", "w24", "Crème brûlée", "a-b", "mar und Meer", "März", "Einkauf"}},
      {"?!", {}},
      {"Mär", {"mar und Meer", "März"}},
      {"MILCH", {"Einkauf"}},
      {"creme brulee", {"Crème brûlée"}},
      {"a-b", {"a-b"}},
      {"einkauf, milch", {"Einkauf"}},
      {words, {"w24"}},
      {long_word, {std::string(85, 'q')}},
      {"\"OR", {}},
      {"fr\u00fchling*", {"März"}},
  };
  for (const auto& c : cases) {
    const NotePage page = list_notes(*store, false, c.query, 0, 64);
    std::vector<std::string> got = titles(page);
    // Long titles are cut for display.
    for (auto& t : got) {
      if (t.rfind("qqqq", 0) == 0) t = std::string(85, 'q');
    }
    EXPECT_EQ(got, c.titles) << c.query;
    // The counts ignore the query and always report all 7 visible notes.
    EXPECT_EQ(page.counts[0], 7) << c.query;
  }
}

TEST(SearchTerms, Splitting) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
  };
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "t" + std::to_string(i) + ",";
  std::vector<std::string> first24;
  // Only the first 24 words become terms, each quoted and marked as a prefix.
  for (int i = 0; i < 24; ++i) first24.push_back("\"t" + std::to_string(i) + "\"*");
  // Underscore, apostrophe and hyphen split words. Input quotes and stars are dropped, so OR is
  // just a term. The last two cases fit an 80-character limit, not an 80-byte one: 79 z plus é is
  // kept although it takes 81 bytes.
  const Case cases[] = {
      {"Einkauf, Mär 2024", {"\"Einkauf\"*", "\"Mär\"*", "\"2024\"*"}},
      {"snake_case it's a-b", {"\"snake\"*", "\"case\"*", "\"it\"*", "\"s\"*", "\"a\"*", "\"b\"*"}},
      {"x²Ⅻ 日本語 ٣", {"\"x²Ⅻ\"*", "\"日本語\"*", "\"٣\"*"}},
      {"\"quoted\" OR*", {"\"quoted\"*", "\"OR\"*"}},
      {"   ", {}},
      {thirty, first24},
      {std::string(90, 'z') + "é", {"\"" + std::string(80, 'z') + "\"*"}},
      {std::string(79, 'z') + "éé", {"\"" + std::string(79, 'z') + "é\"*"}},
  };
  for (const auto& c : cases) {
    SearchTerms terms{c.text};
    std::vector<std::string> got;
    while (auto t = next_search_term(terms)) got.push_back(*t);
    EXPECT_EQ(got, c.terms) << c.text;
  }
}

TEST_F(StoreTest, PageSizeAndOffsetLimits) {
  add_note("x");
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr uint64_t kI64 = std::numeric_limits<int64_t>::max();
  struct Case {
    uint64_t offset, limit;
    std::string query, message;
  };
  // The limit reaches SQLite as limit + 1, and both values must fit int64. kI64 - 1 is the largest
  // limit accepted. kMax, whose limit + 1 would wrap to 0, gets the page-size message like 0.
  const std::string range = "out of range integral type conversion attempted";
  const Case cases[] = {
      {0, 0, "", "Ungültige Seitengröße."},
      {0, kMax, "", "Ungültige Seitengröße."},
      {0, kI64, "", range},
      {0, kMax - 1, "", range},
      {kI64 + 1, 10, "", range},
      {kI64 + 1, 10, "x", range},
      {kI64 + 1, 10, "?!", ""},  // answered before the offset is bound
      {kI64, 10, "", ""},
      {0, kI64 - 1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { list_notes(*store, false, c.query, c.offset, c.limit); }), c.message)
        << c.offset << " " << c.limit;
  }
  EXPECT_EQ(list_notes(*store, false, "", 0, kI64 - 1).rows.size(), 1u);
}

class DisplayTitle : public ::testing::Test {
 protected:
  // The zone is pinned so the screenshot title shows 14:05 on every machine.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied, because setenv may overwrite the storage getenv returned.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Zurich", 1);
    // tzset makes the local-time functions read the new TZ.
    tzset();
  }
  // Restores the earlier TZ, or removes it if there was none.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(DisplayTitle, Table) {
  // 2024-03-05 13:05 UTC is 14:05 in Zurich.
  const int64_t at_1405 = 1709643900000;
  struct Case {
    std::string title, body;
    bool images;
    std::string expected;
  };
  // Titles are only trimmed, never cut. Body lines are cut to 28 characters plus " …", at a word
  // end when the space lies far enough in. The 28/29 ä cases count characters, not bytes. Blank
  // text with images becomes a local-time screenshot title.
  const Case cases[] = {
      {"  Einkauf  ", "x", false, "Einkauf"},
      {std::string(40, 'T'), "", false, std::string(40, 'T')},
      {"", "\n\n  Erste Zeile  \r\nZweite", false, "Erste Zeile"},
      {"", "Dies ist ein ziemlich langer erster Satz der Notiz", false, "Dies ist ein ziemlich \u2026"},
      {"", std::string(40, 'w'), false, std::string(28, 'w') + " \u2026"},
      {"", "abc defghijklmnopqrstuvwxyz0123", false, "abc defghijklmnopqrstuvwxyz0 \u2026"},
      {"", "abcdefghijklm nopqrstuvwxyz0123", false, "abcdefghijklm \u2026"},
      {"", "ääääääääääääääääääääääääääää", false, "ääääääääääääääääääääääääääää"},
      {"", "äääääääääääääääääääääääääääää", false, "ääääääääääääääääääääääääääää \u2026"},
      {" ", " \u00a0", true, "Screenshot 14:05"},
      {"", "", false, "Ohne Titel"},
      {"", std::string(180, ' ') + "later", false, std::string("later")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_title(c.title, c.body, c.images, at_1405), c.expected) << c.body;
  }
}

TEST_F(StoreTest, OnlyTheExcerptNamesACard) {
  // The card's 180-character excerpt is all spaces, so "hidden" never reaches the title.
  // display_title alone, given the whole body, would find "later".
  add_note("", std::string(180, ' ') + "hidden");
  EXPECT_EQ(list_notes(*store, false, "", 0, 1).rows[0].title, "Ohne Titel");
}

}  // namespace
}  // namespace velmora::store

namespace velmora::store {
namespace {

// The page as the two plain queries give it: the counts, then the page with
// limit + 1 rows, filtered by the full-text index when there is a match.
NotePage bare_page(Store& store, bool archived, const std::string& match, uint64_t offset, uint64_t limit) {
  // The counts come first, then one page query. ?1 is archived, ?2 the offset, ?3 the limit + 1,
  // and ?4 the match, bound only when present.
  return with_lock(store, [&](Connection& conn) {
    NotePage page;
    auto counts = conn.prepare(
        "SELECT (SELECT count(*) FROM notes WHERE deleted=0 AND archived=0),\n"
        "                    (SELECT count(*) FROM notes WHERE deleted=0 AND archived=1)");
    expect_row(counts);
    page.counts = {counts.int64(0), counts.int64(1)};
    std::string sql =
        "SELECT n.id,n.title,substr(n.body,1,180),n.created_at,n.updated_at,n.draft,n.pinned,n.source='voice',\n"
        "            (SELECT id FROM attachments WHERE note_id=n.id ORDER BY ordinal LIMIT 1),\n"
        "            (SELECT count(*) FROM attachments WHERE note_id=n.id)\n"
        "            FROM notes n WHERE n.deleted=0 AND n.archived=?1";
    if (!match.empty()) sql += " AND n.id IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?4)";
    sql += "\n            ORDER BY n.updated_at DESC,n.id DESC LIMIT ?3 OFFSET ?2";
    auto stmt = conn.prepare(sql);
    stmt.bind(1, archived).bind(2, static_cast<int64_t>(offset)).bind(3, static_cast<int64_t>(limit + 1));
    if (!match.empty()) stmt.bind(4, match);
    while (stmt.step()) page.rows.push_back(next_list_row(stmt));
    // The extra row only tells whether more follow. For example, limit 64 with 65 rows gives
    // has_more and 64 rows.
    page.has_more = page.rows.size() > limit;
    if (page.has_more) page.rows.resize(limit);
    return page;
  });
}

// An empty result, such as "?!" gives, makes bare_page drop the full-text filter.
std::string match_of(const std::string& query) {
  std::string match;
  SearchTerms terms{query};
  while (auto term = next_search_term(terms)) match += (match.empty() ? "" : " AND ") + *term;
  return match;
}

// Pages are found by other roads than the plain queries (counts kept between
// changes, few matches looked up one by one); every page must still be the
// plain queries' page, byte for byte, before and after every kind of change.
TEST_F(StoreTest, PagesAreThoseOfThePlainQueries) {
  const std::string img = "bbbbbbbb-0000-4000-8000-000000000001";
  exec("INSERT INTO attachments(id,file,thumb,width,height) VALUES('" + img + "','" + img + ".png','" + img +
       "_thumb.webp',1,1)");
  std::vector<int64_t> ids;
  // All notes contain gemein. selten appears in notes 3, 93, 183, 273 and 363, mittel in every
  // tenth note, and Seltsam in every seventh.
  for (int i = 0; i < 420; ++i) {
    std::string body = "gemein Text " + std::to_string(i);
    if (i % 90 == 3) body += " selten";
    if (i % 10 == 1) body += " mittel";
    if (i % 7 == 0) body += " Seltsam";
    ids.push_back(add_note(i % 5 == 0 ? "" : "Titel " + std::to_string(i), body, i == 12 ? std::vector{img} : std::vector<std::string>{}));
    // The clock does not advance after a note with i % 3 == 0, so that note and the next one share
    // a millisecond.
    if (i % 3 != 0) clock += 1;  // some notes share their millisecond
  }
  // Every ninth note from 0 is archived, and every 31st from 4 is deleted.
  for (std::size_t i = 0; i < ids.size(); i += 9) change_note(*store, ids[i], "archive", clock);
  for (std::size_t i = 4; i < ids.size(); i += 31) change_note(*store, ids[i], "delete", clock);

  // Terms of up to three letters are also looked up by ranges of ids.
  const std::string queries[] = {"",  "gemein", "selten", "sel", "mittel", "gemein selten", "Titel 12", "nichts", "?!",
                                 "g", "ti",     "s",      "mit", "g ti",   "12",            "q"};
  // Includes a one-row page, a page past the end and a limit of 1000, larger than either list.
  const std::pair<uint64_t, uint64_t> pages[] = {{0, 64}, {0, 1}, {2, 3}, {64, 64}, {400, 64}, {0, 1000}};
  auto compare_all = [&](const char* when) {
    for (bool archived : {false, true}) {
      for (const auto& query : queries) {
        const std::string match = match_of(query);
        for (auto [offset, limit] : pages) {
          const NotePage page = list_notes(*store, archived, query, offset, limit);
          NotePage expected = bare_page(*store, archived, match, offset, limit);
          // A non-blank query with no terms gives list_notes an empty page, while the blank query
          // lists everything. bare_page cannot tell the two apart.
          if (match.empty() && query == "?!") expected.rows.clear(), expected.has_more = false;
          EXPECT_EQ(page, expected) << when << ": " << archived << " '" << query << "' " << offset << "+" << limit;
        }
      }
    }
  };
  compare_all("as written");
  add_note("neu", "selten gemein");
  compare_all("after a new note");
  change_note(*store, ids[30], "delete", clock);
  const std::string token = change_note(*store, ids[31], "archive", clock);
  compare_all("after a delete and an archive");
  // The undo brings ids[31] back. The purge runs at the end of the undo window.
  undo(*store, token, clock);
  purge_expired_undo(*store, clock + kUndoMillis);
  compare_all("after an undo and a purge");
  // Old notes edited last lie far apart from the newest ids in the list's order.
  for (std::size_t i : {5, 50, 130, 200, 333, 334}) {
    Edit edit = edit_of(ids[i]);
    edit.body += " mittel";
    // Each edit moves 1000 ms ahead, lifting these old notes to the top of the list.
    clock += 1000;
    save_note(*store, edit, false);
  }
  compare_all("after edits of old notes");
  // A change made through another connection is seen too.
  sqlite3* other = nullptr;
  // This connection bypasses the store, so nothing the store keeps between calls hears of the
  // change.
  ASSERT_EQ(sqlite3_open((dir.path() / "notes.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "UPDATE notes SET archived=1-archived WHERE id % 4 = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  compare_all("after another connection's change");
  // Booleans the program never writes still land where the statements put them.
  exec("UPDATE notes SET deleted=2 WHERE id % 11 = 1");
  exec("UPDATE notes SET archived=-1 WHERE id % 11 = 2");
  exec("UPDATE notes SET archived=0.5 WHERE id % 11 = 3");
  exec("UPDATE notes SET archived='x', deleted=0.25 WHERE id % 11 = 4");
  exec("UPDATE notes SET archived=7 WHERE id % 11 = 5");
  compare_all("with other values in the boolean columns");
}

}  // namespace
}  // namespace velmora::store
