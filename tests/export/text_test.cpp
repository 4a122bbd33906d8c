// Note text, suggested file names and share links.
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "fixture.hpp"

namespace {

using namespace velmora::export_;
using velmora::export_::testing::ExportTest;
using velmora::export_::testing::failure_of;
using velmora::export_::testing::kMarch3;

using TextTest = ExportTest;

// Each row builds a note from title and body, optionally adds one image, and compares the whole
// suggested name, date prefix included: a blank note with an image gets a screenshot name, a blank
// one without gets the "ohne_titel" name, and a title with no surviving letters ("!!!", Cyrillic,
// Chinese, ".") falls back to "notiz".
TEST_F(TextTest, FileNames) {
  struct Row {
    std::string title, body;
    bool image;
    std::string ext, want;
  };
  const Row rows[] = {
      {"Grüße an Zoë!", "", false, "txt", "20250303_gruesse_an_zo.txt"},
      {"", "", false, "pdf", "20250303_ohne_titel.pdf"},
      {"", " \n ", true, "docx", "20250303_screenshot_14_05.docx"},
      {"!!!", "", false, "md", "20250303_notiz.md"},
      {"Привет мир 你好", "", false, "txt", "20250303_notiz.txt"},
      {"STRAẞE \u212Aelvin", "", false, "txt", "20250303_strasse_kelvin.txt"},
      // Only letters and digits survive: no separator, dot, control or device name reaches the path.
      {"../../etc/passwd", "", false, "txt", "20250303_etc_passwd.txt"},
      {"a\\b:c*d?\"e<f>|g\x01h\x7fi", "", false, "txt", "20250303_a_b_c_d_e_f_g_h_i.txt"},
      {"CON", "", false, "txt", "20250303_con.txt"},
      {".", "", false, "txt", "20250303_notiz.txt"},
      // İ lower-cases to i and a combining dot, which separates.
      {"İx", "", false, "txt", "20250303_i_x.txt"},
      // No title: the first line of the body.
      {"  ", "Erste Zeile\nzweite", false, "txt", "20250303_erste_zeile.txt"},
  };
  for (const auto& row : rows) {
    auto n = note(row.title, row.body);
    // Only the image's presence matters to these rows: it is what turns the blank third row into a
    // screenshot name.
    if (row.image) n.images.push_back({"0e3e2d4c-9a4a-4a4e-8f4e-0a0b0c0d0e0f", 1, 1});
    // Streaming the title names the failing row in the output.
    EXPECT_EQ(file_name(n, row.ext), row.want) << row.title;
  }
}

// The part after the date is cut at 80 bytes, and a separator left at the end of the cut is
// dropped.
TEST_F(TextTest, FileNameCutsAtEightyBytes) {
  // 79 letters, then a separator: the cut after "_" drops it.
  const std::string title = std::string(79, 'a') + " bcd";
  // Traced: 79 "a", then "_bcd", makes 83 bytes; the cut at 80 ends on "_", which is dropped,
  // leaving the 79 letters.
  EXPECT_EQ(file_name(note(title, ""), "txt"), "20250303_" + std::string(79, 'a') + ".txt");
  // With no separator the cut keeps exactly 80 of the 120 letters.
  EXPECT_EQ(file_name(note(std::string(120, 'x'), ""), "txt"), "20250303_" + std::string(80, 'x') + ".txt");
  // Before 1970 the date still comes from the instant, rounded down.
  EXPECT_EQ(file_name(note("a", "", -1), "txt"), "19700101_a.txt");
}

// "\r" and "\r\n" both become "\n", a blank line joins title and body, a trailing line break of
// the body stays, and an empty title reads "Ohne Titel".
TEST_F(TextTest, NoteText) {
  EXPECT_EQ(note_text(note("T", "a\rb")), "T\n\na\nb");
  EXPECT_EQ(note_text(note("T", "a\r\nb\n")), "T\n\na\nb\n");
  EXPECT_EQ(note_text(note("T", "")), "T\n\n");
  EXPECT_EQ(note_text(note("", "")), "Ohne Titel\n\n");
}

// Mail encodes spaces as %20, keeps a body's CRLF as %0D%0A, turns a line break in the subject
// into a space, and leaves "*" raw; WhatsApp writes spaces as "+" and encodes "+" and "%"; the
// chat targets get a bare page whatever the text.
TEST_F(TextTest, ShareUrls) {
  struct Row {
    std::string title, body, target, want;
  };
  const Row rows[] = {
      {"Mein Titel", "eins\r\nzwei", "mail", "mailto:?subject=Mein%20Titel&body=eins%0D%0Azwei"},
      {"a+b~c*d", "x y", "mail", "mailto:?subject=a%2Bb%7Ec*d&body=x%20y"},
      {"Zeile\r\neins", "", "mail", "mailto:?subject=Zeile%20eins&body="},
      {"Grüße", "", "mail", "mailto:?subject=Gr%C3%BC%C3%9Fe&body="},
      {"Mein Titel", "a b", "whatsapp", "https://web.whatsapp.com/send?text=Mein+Titel%0A%0Aa+b"},
      {"1+1", "%20", "whatsapp", "https://web.whatsapp.com/send?text=1%2B1%0A%0A%2520"},
      {"T", "x", "claude", "https://claude.ai/new"},
      {"T", "x", "chatgpt", "https://chatgpt.com/"},
  };
  for (const auto& row : rows) EXPECT_EQ(share_url(note(row.title, row.body), row.target), row.want) << row.target;
  EXPECT_EQ(failure_of([&] { share_url(note("T", ""), "telegram"); }), "Ungültiges Freigabeziel.");
}

TEST_F(TextTest, DesktopLinks) {
  // "%" takes three bytes encoded, a letter one.
  auto text_of = [](std::size_t encoded) { return std::string(encoded % 3, 'a') + std::string(encoded / 3, ','); };
  struct Row {
    std::string target;
    std::string text;
    std::optional<std::size_t> length;
  };
  const Row rows[] = {
      {"claude", text_of(7975), 8000},
      {"claude", text_of(7976), std::nullopt},
      {"chatgpt", text_of(7981), 8000},
      {"chatgpt", text_of(7982), std::nullopt},
      {"claude", "", std::nullopt},
      {"claude", std::string("a\0b", 3), std::nullopt},
      {"claude", std::string(8001, 'a'), std::nullopt},
      {"claude", std::string(8000, 'a'), std::nullopt},  // 8025 bytes with the fixed part
      {"mail", "hallo", std::nullopt},
  };
  for (const auto& row : rows) {
    // The length alone is compared, so a row fails if a link appears where none is wanted, or the
    // reverse.
    auto link = desktop_link(row.target, row.text);
    EXPECT_EQ(link ? std::optional<std::size_t>(link->size()) : std::nullopt, row.length)
        << row.target << " " << row.text.size();
  }
  // A space is encoded as %20 and "+" as %2B in the query.
  EXPECT_EQ(desktop_link("claude", "Hallo Welt+"), "claude://claude.ai/new?q=Hallo%20Welt%2B");
  EXPECT_EQ(desktop_link("chatgpt", "ä"), "codex://new?prompt=%C3%A4");
}

}  // namespace
