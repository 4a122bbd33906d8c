// The share targets against a recording platform: what each target puts on
// the clipboard, opens or starts, in which order, and what it answers.
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "fixture.hpp"
#include "support/fake_sharing.hpp"

namespace {

using namespace velmora::export_;
using namespace velmora::export_::testing;
using nlohmann::json;
using velmora::testing::RecordingSharing;

class ShareTest : public ExportTest {
 protected:
  // The reply as JSON text, or the failure's text; the call comes from the
  // menu, the note shows in "reader-1".
  std::string share_as(const velmora::store::Note& n, const std::string& action) { return share_on(platform, n, action); }
  std::string share_on(RecordingSharing& on, const velmora::store::Note& n, const std::string& action) {
    try {
      return share({*store, on, n, "menu", "reader-1", "de"}, action).dump();
    } catch (const velmora::util::Failure& e) {
      return e.what();
    }
  }
  RecordingSharing platform;
};

TEST_F(ShareTest, Targets) {
  struct Row {
    std::string name, title, body, action;
    std::set<std::string> handlers;
    std::string reply;
    std::vector<std::string> calls;
  };
  const std::string long_text(8000, 'x');
  // "mailto:?subject=T&body=" is 23 bytes: a body of 7,977 fills a link.
  const std::string fills_link(7977, 'x'), note_size(100'000, 'x');
  const Row rows[] = {
      {"clip", "T", "a\r\nb", "clip", {}, "null", {"copy_text T\n\na\nb"}},
      {"mail", "T", "a b", "mail", {}, "null", {"open_url mailto:?subject=T&body=a%20b"}},
      {"whatsapp text", "T", "a b", "whatsapp", {}, "null", {"open_url https://web.whatsapp.com/send?text=T%0A%0Aa+b"}},
      // Launchers take a link as one argument: a longer text goes by the clipboard.
      {"mail fills a link", "T", fills_link, "mail", {}, "null", {"open_url mailto:?subject=T&body=" + fills_link}},
      {"mail past a link", "T", fills_link + "x", "mail", {}, R"("clipboard")",
       {"copy_text " + fills_link + "x", "open_url mailto:?subject=T"}},
      {"mail of a long note", "Ein Titel", note_size, "mail", {}, R"("clipboard")",
       {"copy_text " + note_size, "open_url mailto:?subject=Ein%20Titel"}},
      {"whatsapp of a long note", "T", note_size, "whatsapp", {}, R"("clipboard")",
       {"copy_text T\n\n" + note_size, "open_url https://web.whatsapp.com/send"}},
      {"claude draft", " T ", "b", "claude", {"claude"}, R"("draft")",
       {"scheme_handler menu claude://claude.ai/new?q=T%0A%0Ab"}},
      {"chatgpt no app", "T", "b", "chatgpt", {"claude"}, R"("clipboard")",
       {"copy_text T\n\nb", "open_url https://chatgpt.com/"}},
      {"chatgpt draft", "", "b", "chatgpt", {"codex"}, R"("draft")", {"scheme_handler menu codex://new?prompt=b"}},
      {"claude too long", "", long_text, "claude", {"claude"}, R"("clipboard")",
       {"copy_text " + long_text, "open_url https://claude.ai/new"}},
      {"blank body", " Titel ", " \n ", "claude", {}, R"("clipboard")",
       {"copy_text Titel", "open_url https://claude.ai/new"}},
      {"body as stored", "", "  b  \r\n", "claude", {}, R"("clipboard")",
       {"copy_text   b  \r\n", "open_url https://claude.ai/new"}},
      {"empty", " ", "\n", "claude", {}, "Die Notiz ist leer.", {}},
      {"share sheet", "T", "b", "windows", {}, "null", {"share_text reader-1 20250303_t.txt T\n\nb"}},
      {"case matters", "T", "b", "TXT", {}, "Unbekannte Freigabe.", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingSharing fresh;
    fresh.handlers = row.handlers;
    EXPECT_EQ(share_on(fresh, note(row.title, row.body), row.action), row.reply);
    EXPECT_EQ(fresh.taken(), row.calls);
  }
}

TEST_F(ShareTest, ChatFailures) {
  platform.failures = {{"copy_text", "kein X-Server"}};
  EXPECT_EQ(share_as(note("T", "b"), "claude"), "Die Zwischenablage ist nicht verfügbar.");
  EXPECT_EQ(platform.taken(), std::vector<std::string>{"copy_text T\n\nb"});

  RecordingSharing opener_fails;
  opener_fails.failures = {{"open_url", "kein Browser"}};
  try {
    share({*store, opener_fails, note("T", "b"), "menu", "reader-1", "de"}, "chatgpt");
    ADD_FAILURE() << "no failure";
  } catch (const ShareFailure& e) {
    EXPECT_STREQ(e.what(), "Der Inhalt ist kopiert. Der Chat konnte nicht geöffnet werden.");
    EXPECT_EQ(e.cause(), "kein Browser");
  }
  EXPECT_EQ(opener_fails.taken(), (std::vector<std::string>{"copy_text T\n\nb", "open_url https://chatgpt.com/"}));

  // The other targets pass the platform's own message on, a mail too long
  // for a link as well: it names no chat.
  struct Row {
    std::string name, action, body, fails, message;
  };
  const std::string long_body(100'000, 'x');
  const Row rows[] = {
      {"clip", "clip", "b", "copy_text", "kein X-Server"},
      {"short mail", "mail", "b", "open_url", "kein Mailprogramm"},
      {"long mail, opener", "mail", long_body, "open_url", "kein Mailprogramm"},
      {"long mail, clipboard", "mail", long_body, "copy_text", "kein X-Server"},
  };
  for (const auto& row : rows) {
    RecordingSharing fails;
    fails.failures = {{row.fails, row.message}};
    EXPECT_EQ(share_on(fails, note("T", row.body), row.action), row.message) << row.name;
  }
}

TEST_F(ShareTest, Images) {
  auto only_images = note("", "");
  only_images.images = {image(4, 3), image(2, 2)};
  EXPECT_EQ(share_as(only_images, "claude"), R"("clipboard")");
  EXPECT_EQ(platform.taken(),
            (std::vector<std::string>{"copy_files " + only_images.images[0].id + ".png " + only_images.images[1].id + ".png",
                                      "open_url https://claude.ai/new"}));

  // WhatsApp copies only the first picture, then opens the page.
  RecordingSharing whatsapp;
  auto with_text = only_images;
  with_text.title = "T";
  EXPECT_EQ(share_on(whatsapp, with_text, "whatsapp"), "null");
  EXPECT_EQ(whatsapp.taken(), (std::vector<std::string>{"copy_image 4x3", "open_url https://web.whatsapp.com/send?text=T%0A%0A"}));

  // A text too long for the link takes the clipboard, not the picture.
  RecordingSharing long_text;
  auto long_note = with_text;
  long_note.body = std::string(10'000, 'x');
  EXPECT_EQ(share_on(long_text, long_note, "whatsapp"), R"("clipboard")");
  EXPECT_EQ(long_text.taken(),
            (std::vector<std::string>{"copy_text T\n\n" + long_note.body, "open_url https://web.whatsapp.com/send"}));

  // A missing file fails before the clipboard is touched.
  fs::remove(store->images_dir() / (only_images.images[1].id + ".png"));
  RecordingSharing gone;
  EXPECT_EQ(share_on(gone, only_images, "chatgpt"), "Ein Bild der Notiz fehlt.");
  EXPECT_TRUE(gone.taken().empty());
  fs::remove(store->images_dir() / (only_images.images[0].id + ".png"));
  EXPECT_EQ(share_on(gone, with_text, "whatsapp"), std::strerror(ENOENT));
  EXPECT_TRUE(gone.taken().empty());
}

TEST_F(ShareTest, SaveDialog) {
  // Cancelled: false, nothing written.
  EXPECT_EQ(share_as(note("Grüße", "b"), "pdf"), "false");
  EXPECT_EQ(platform.taken(), std::vector<std::string>{"save_dialog menu Speichern als: 20250303_gruesse.pdf PDF *.pdf"});
  EXPECT_TRUE(fs::is_empty(folder.path()));

  platform.save_path = out("gewählt.md");
  EXPECT_EQ(share_as(note("Grüße", "b"), "md"), "null");
  EXPECT_EQ(read_all(out("gewählt.md")), "# Grüße\n\nb\n");

  // The QR code needs no platform.
  auto qr = json::parse(share_as(note("T", "b"), "qr"));
  EXPECT_EQ(qr["truncated"], false);
  EXPECT_EQ(qr["svg"], qr_svg("T\n\nb").svg);
}

}  // namespace
