#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::failure_of;

std::vector<std::string> titles(const NotePage& page) {
  std::vector<std::string> out;
  for (const auto& row : page.rows) out.push_back(row.title);
  return out;
}

TEST_F(StoreTest, PagesNewestFirstWithStableCounts) {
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
  for (const Case& c : {Case{0, 64, true, "n129"}, Case{64, 64, true, "n65"}, Case{128, 2, false, "n1"}}) {
    const NotePage page = list_notes(*store, false, "", c.offset, 64);
    EXPECT_EQ(page.rows.size(), c.rows);
    EXPECT_EQ(page.has_more, c.more);
    EXPECT_EQ(page.rows.front().title, c.first);
    EXPECT_EQ(page.counts, (std::array<int64_t, 2>{130, 1}));
  }
  EXPECT_EQ(titles(list_notes(*store, true, "", 0, 64)), std::vector<std::string>{"archived"});
  EXPECT_EQ(list_notes(*store, false, "", 130, 64).rows.size(), 0u);
}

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
  const int64_t pics = add_note("", "", {b, a});
  clock += 1;
  const std::string long_line(200, 'x');
  const int64_t text = add_note("  Titel  ", "erste Zeile\r\nzweite", {});
  clock += 1;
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
  const NoteListItem& v = page.rows[0];
  EXPECT_EQ(v.id, voice);
  EXPECT_TRUE(v.voice && v.draft && !v.pinned);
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
  exec("INSERT INTO attachments(id,note_id,file,thumb,width,height) VALUES(X'2A',1,'f','t',1,1)");
  EXPECT_EQ(failure_of([&] { list_notes(*store, false, "", 0, 10); }).rfind("Invalid column type Blob at index: 8", 0),
            0u);
}

TEST_F(StoreTest, Search) {
  add_note("Einkauf", "Milch, Brot");
  add_note("März", "Termine im Frühling");
  add_note("", "mar und Meer");
  add_note("a-b", "");
  add_note("Crème brûlée", "");
  std::string words, first24;
  for (int i = 0; i < 30; ++i) words += "w" + std::to_string(i) + " ";
  for (int i = 0; i < 24; ++i) first24 += "w" + std::to_string(i) + " ";
  add_note("w24", first24);  // lacks words 25 to 30, which are not searched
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
  for (int i = 0; i < 24; ++i) first24.push_back("\"t" + std::to_string(i) + "\"*");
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
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Zurich", 1);
    tzset();
  }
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
  add_note("", std::string(180, ' ') + "hidden");
  EXPECT_EQ(list_notes(*store, false, "", 0, 1).rows[0].title, "Ohne Titel");
}

}  // namespace
}  // namespace velmora::store
