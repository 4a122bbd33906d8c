// Ops on notes and settings against the real store: saving, changing, the
// list page, settings, opacity, and the events each sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "desktop/desktop.hpp"
#include "store/sqlite.hpp"
#include "util/json_args.hpp"
#include "support/test_core.hpp"
#include "support/tiny_png.hpp"

using nlohmann::json;
using velmora::desktop::View;
using velmora::testing::TestCore;

namespace {

// Each test gets its own TestCore: a real store plus a shell and facilities that record the events
// and requests they receive, which the helpers below read back and shape.
class NotesOps : public ::testing::Test {
 protected:
  // Builds the args of a "save". `revision` is the revision the caller last saw, 0 for a new note;
  // leaving `id` out creates a note.
  json edit(std::optional<int64_t> id, int64_t revision, const std::string& title = "T") {
    json e = {{"title", title}, {"body", "B"}, {"draft", false}, {"source", "typed"}, {"images", json::array()},
              {"revision", revision}};
    if (id) e["id"] = *id;
    return e;
  }
  // Saves from "panel" and relies on the reply carrying the new note's id.
  int64_t new_note(const std::string& title = "T") { return core.ok("panel", "save", edit(std::nullopt, 0, title))["id"]; }

  // Puts a View into a window label; the View's kind decides whether that window counts as showing
  // the note, as the settings window in a later test shows.
  void show(const std::string& label, const std::string& kind, std::optional<int64_t> id, bool pinned = false) {
    View view = velmora::desktop::new_view(kind);
    view.id = id;
    view.pinned = pinned;
    core.set_view(label, view);
  }
  // Marks the panel as open; the tests that skip this see no "notes-changed" for the panel, so
  // events to it depend on this set.
  void open_panel() {
    core.desk.open.with([](std::set<std::string>& open) { open.insert("panel"); });
  }
  // The compose generation that saves and changes from compose are checked against.
  void set_generation(uint64_t g) {
    core.desk.compose.with([&](velmora::desktop::ComposeQueue& q) { q.generation = g; });
  }
  // Runs one query under the store lock and returns the first column of its first row, or "(none)"
  // when there is no row.
  std::string sql_text(const std::string& sql) {
    return velmora::store::with_lock(core.store(), [&](velmora::store::Connection& conn) {
      auto stmt = conn.prepare(sql);
      return stmt.step() ? stmt.text(0) : std::string("(none)");
    });
  }
  // Events as "label name payload", in the order sent.
  std::vector<std::string> events() {
    // Reads every event the shell has recorded so far; earlier events stay in the list unless
    // clear_events ran before.
    std::vector<std::string> out;
    for (const auto& e : core.shell.events()) out.push_back(e.label + " " + e.name + " " + e.json);
    return out;
  }

  TestCore core;
};

}  // namespace

// The first save creates revision 1; a save claiming revision 1 moves the note to 2, so a second
// save still claiming 1 is stale and refused, and the title stays "T2".
TEST_F(NotesOps, SaveNewThenStaleRevision) {
  open_panel();
  auto first = core.ok("panel", "save", edit(std::nullopt, 0));
  EXPECT_EQ(first.dump(), R"({"id":1,"revision":1})");
  EXPECT_EQ(core.ok("reader-1", "save", edit(1, 1, "T2")).dump(), R"({"id":1,"revision":2})");
  EXPECT_EQ(core.error("reader-1", "save", edit(1, 1, "T3")), "Die Notiz wurde inzwischen geändert oder gelöscht.");
  EXPECT_EQ(core.ok("panel", "note", {{"id", 1}})["title"], "T2");
  // One revision step and one "notes-changed" per successful save.
  EXPECT_EQ(core.desk.notes_revision.load(), 2u);
  // The payload of each "notes-changed" is the notes revision after that save.
  EXPECT_EQ(events(), (std::vector<std::string>{"panel notes-changed 1", "panel notes-changed 2"}));
}

TEST_F(NotesOps, SaveFromComposeChecksItsGenerationFirstAndBindsTheNewNote) {
  set_generation(2);
  show("compose", "compose", std::nullopt);
  // The generation check comes before the arguments are validated: this title is a number, yet the
  // answer is the stale-generation sentence.
  json stale = {{"generation", 1}, {"title", 5}};  // malformed, yet the stale generation answers
  EXPECT_EQ(core.error("compose", "save", stale), "Der Entwurf wurde bereits geschlossen.");
  auto args = edit(std::nullopt, 0);
  args["generation"] = 2;
  auto saved = core.ok("compose", "save", args);
  // A new note saved from compose becomes the id of compose's View.
  EXPECT_EQ(velmora::desktop::view_of(core.app, "compose")->id, saved["id"].get<int64_t>());
  // A generation from any other window is not read at all.
  args["generation"] = 1;
  // reader-1 is no compose window, so its generation of 1 is ignored and the save succeeds.
  EXPECT_TRUE(core.call("reader-1", "save", args).ok);
}

// After a delete whose undo time runs, only a window whose View is a note window showing the note
// may still save it; the panel and the settings window get the stale-note sentence.
TEST_F(NotesOps, OnlyTheOwningWindowSavesADeletedNoteWhileItsUndoRuns) {
  int64_t id = new_note();
  show("reader-1", "note", id);
  show("settings", "settings", id);  // not a note window: its View does not count
  ASSERT_TRUE(core.call("panel", "change", {{"id", id}, {"kind", "delete"}}).ok);
  EXPECT_EQ(core.error("panel", "save", edit(id, 1)), "Die Notiz wurde inzwischen geändert oder gelöscht.");
  EXPECT_EQ(core.error("settings", "save", edit(id, 1)), "Die Notiz wurde inzwischen geändert oder gelöscht.");
  EXPECT_TRUE(core.call("reader-1", "save", edit(id, 1)).ok);
}

// Expected order: "archive-change" to the panel, "removed" to each other window showing the note,
// then "notes-changed" with revision 2, the new note being 1. "run_later 3501" is the undo time,
// which the purge test below waits out.
TEST_F(NotesOps, ArchiveFromThePanelTellsEveryWindowThatShowsTheNote) {
  int64_t id = new_note();
  show("reader-3", "note", id);
  show("compose", "compose", id);
  open_panel();
  core.shell.clear_events();
  ASSERT_TRUE(core.call("panel", "change", {{"id", id}, {"kind", "archive"}}).ok);
  EXPECT_EQ(events(), (std::vector<std::string>{"panel archive-change null", "reader-3 removed " + std::to_string(id),
                                                "compose removed " + std::to_string(id), "panel notes-changed 2"}));
  EXPECT_EQ(core.facilities.taken(), (std::vector<std::string>{"run_later 3501"}));
  // The undo entry is there and undoes the archive.
  auto token = sql_text("SELECT token FROM undo");
  ASSERT_TRUE(core.call("panel", "undo", {{"token", token}}).ok);
  // counts holds the unarchived and archived totals, so [1,0] means the archive is undone.
  EXPECT_EQ(core.ok("panel", "list")["counts"], json::array({1, 0}));
}

// The calling compose gets no "removed", and the closed panel gets no "notes-changed". A negative
// generation reads as absent, so no generation is checked.
TEST_F(NotesOps, ChangeFromComposeSendsNoRemovedToCompose) {
  int64_t id = new_note();
  show("reader-3", "note", id);
  show("compose", "compose", id);
  core.shell.clear_events();
  ASSERT_TRUE(core.call("compose", "change", {{"id", id}, {"kind", "delete"}, {"generation", -1}}).ok);
  EXPECT_EQ(events(), (std::vector<std::string>{"reader-3 removed " + std::to_string(id)}));
  EXPECT_EQ(sql_text("SELECT kind FROM undo"), "delete");
}

// A generation from a note window is refused and the note stays unarchived; an unknown kind is
// refused with its own sentence.
TEST_F(NotesOps, ChangeWithAGenerationFromANoteWindowChangesNothing) {
  int64_t id = new_note();
  EXPECT_EQ(core.error("reader-1", "change", {{"id", id}, {"kind", "archive"}, {"generation", 0}}), "Kein Eingabefenster.");
  EXPECT_EQ(core.ok("panel", "list")["counts"], json::array({1, 0}));
  EXPECT_EQ(core.error("panel", "change", {{"id", id}, {"kind", "burn"}}), "Unbekannte Aktion.");
}

// "revision" echoes desk.notes_revision, set here to 40 by hand; hasMore is true while rows lie
// beyond offset plus limit.
TEST_F(NotesOps, ListPagesWithHasMoreAndCounts) {
  for (int i = 0; i < 3; ++i) new_note("n" + std::to_string(i));
  core.desk.notes_revision = 40;
  auto page = core.ok("panel", "list", {{"limit", 2}});
  EXPECT_EQ(page["rows"].size(), 2u);
  EXPECT_EQ(page["hasMore"], true);
  EXPECT_EQ(page["counts"], json::array({3, 0}));
  EXPECT_EQ(page["revision"], 40);
  auto rest = core.ok("panel", "list", {{"limit", 2}, {"offset", 2}});
  EXPECT_EQ(rest["rows"].size(), 1u);
  EXPECT_EQ(rest["hasMore"], false);
  // Mistyped optional arguments take their defaults.
  EXPECT_EQ(core.ok("panel", "list", {{"limit", "2"}, {"offset", -1}, {"archived", 1}})["rows"].size(), 3u);
  EXPECT_EQ(core.error("panel", "list", {{"limit", 0}}), "Ungültige Seitengröße.");
  EXPECT_EQ(core.ok("panel", "list", {{"archived", true}})["rows"].size(), 0u);
}

// route_op gives a json value and route_op_text gives text; dumping the value must equal the text,
// checked on titles with quotes, a newline and non-ASCII letters.
TEST_F(NotesOps, ValueAndTextFormsOfAListAgree) {
  for (int i = 0; i < 3; ++i) new_note("Grüsse \"" + std::to_string(i) + "\"\n");
  json args = {{"limit", 2}};
  auto value = velmora::commands::route_op(core.app, "panel", "list", args);
  EXPECT_EQ(velmora::util::json_args::dump(value), velmora::commands::route_op_text(core.app, "panel", "list", args));
}

// pinned is true only on the list row of the draft compose shows pinned; the single-note reply
// reports false for that same note.
TEST_F(NotesOps, ThePinnedComposeDraftIsMarkedInTheReplyOnly) {
  auto draft = edit(std::nullopt, 0, "d");
  draft["draft"] = true;
  int64_t id = core.ok("panel", "save", draft)["id"];
  new_note("other");
  show("compose", "compose", id, /*pinned=*/true);
  auto rows = core.ok("panel", "list")["rows"];
  for (const auto& row : rows) EXPECT_EQ(row["pinned"], row["id"] == id) << row.dump();
  EXPECT_EQ(core.ok("panel", "note", {{"id", id}})["pinned"], false);
}

// Reply keys come sorted by bytes, so "always_on_top" comes first and "updated_at" last.
TEST_F(NotesOps, ReplyKeysAreInByteOrder) {
  int64_t id = new_note();
  auto note = core.call("panel", "note", {{"id", id}});
  EXPECT_EQ(note.text, R"({"always_on_top":false,"archived":false,"body":"B","created_at":1700000000000,"draft":false,"id":1,)"
                       R"("images":[],"opacity":null,"pinned":false,"revision":1,"source":"typed","title":"T",)"
                       R"("updated_at":1700000000000})");
  EXPECT_EQ(core.call("panel", "menu-note", {{"id", id}}).text,
            R"({"always_on_top":false,"archived":false,"draft":false,"has_images":false,"has_text":false,"id":1,"opacity":null})");
  EXPECT_EQ(core.call("panel", "settings").text,
            R"({"autostart":true,"language":"system","locale":"de","opacity":50,"panel_opacity":100,"scale":0})");
}

// The stored language relabels the tray and is announced to every window, shown as "*"; the
// event's keys follow the settings record, not the byte order of replies.
TEST_F(NotesOps, SettingStoresThenRelabelsAndAnnouncesInRecordOrder) {
  ASSERT_TRUE(core.call("panel", "setting", {{"key", "language"}, {"value", "fr"}}).ok);
  EXPECT_EQ(core.ok("panel", "settings")["language"], "fr");
  EXPECT_EQ(core.facilities.taken(), (std::vector<std::string>{"relabel_tray fr"}));
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(* settings-changed {"language":"fr","locale":"fr","autostart":true,"scale":0,"opacity":50,"panel_opacity":100})"}));
}

// One row per "setting" call; stored -1 skips the check of the stored value.
struct SettingCase {
  const char* name;
  bool data_dir_overridden;
  const char* failing;      // facility or event that fails, or ""
  const char* key;
  int value;
  const char* expected;     // "" = success
  const char* requests;     // facility requests, joined by ";"
  int stored;               // the stored value afterwards (-1: look at nothing)
};

class Setting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Setting, Steps) {
  const auto& c = GetParam();
  TestCore core;
  core.facilities.overridden = c.data_dir_overridden;
  // "settings-changed" names an event that fails on the shell; any other non-empty name is a
  // facility that fails.
  if (std::string(c.failing) == "settings-changed") {
    core.shell.fail_emit("settings-changed", "Das Ereignis ging nicht.");
  } else if (*c.failing) {
    core.facilities.failures[c.failing] = "Autostart-Eintrag nicht schreibbar";
  }
  auto out = core.call("panel", "setting", {{"key", c.key}, {"value", c.value}});
  // A success compares as "" so that one column holds either outcome.
  EXPECT_EQ(out.ok ? "" : out.text, c.expected);
  std::string requests;
  for (const auto& r : core.facilities.taken()) requests += (requests.empty() ? "" : ";") + r;
  EXPECT_EQ(requests, c.requests);
  if (c.stored >= 0) {
    // autostart is stored as a boolean, so the expected integer is turned into one first.
    auto expected = c.key == std::string("autostart") ? json(c.stored == 1) : json(c.stored);
    EXPECT_EQ(core.ok("panel", "settings")[c.key], expected);
  }
}

// Notes on the rows: an autostart of 2 is refused before any facility request, leaving the stored
// default of 1; a failing facility leaves the old value; an overridden data dir stores the value
// without touching the autostart entry; an equal scale requests nothing; an event failure comes
// after the store, so both the value and the grip request remain.
INSTANTIATE_TEST_SUITE_P(
    Table, Setting,
    ::testing::Values(
        SettingCase{"autostart_on", false, "", "autostart", 1, "", "enable_autostart", 1},
        SettingCase{"autostart_off", false, "", "autostart", 0, "", "disable_autostart", 0},
        SettingCase{"autostart_2_goes_to_the_store", false, "", "autostart", 2, "Ungültige Einstellung.", "", 1},
        SettingCase{"autostart_failure_stores_nothing", false, "disable_autostart", "autostart", 0,
                    "Autostart-Eintrag nicht schreibbar", "disable_autostart", 1},
        SettingCase{"data_dir_set_leaves_the_entry", true, "", "autostart", 0, "", "", 0},
        SettingCase{"opacity_tells_the_grip", false, "", "opacity", 70, "", "grip_idle_opacity 70", 70},
        SettingCase{"opacity_out_of_range", false, "", "opacity", 20, "Ungültige Einstellung.", "", 50},
        SettingCase{"same_scale_is_not_applied", false, "", "scale", 0, "", "", 0},
        SettingCase{"new_scale_is_applied", false, "", "scale", 125, "", "", 125},
        SettingCase{"scale_out_of_the_list", false, "", "scale", 120, "Ungültige Einstellung.", "", 0},
        SettingCase{"event_failure_keeps_the_value", false, "settings-changed", "opacity", 80, "Das Ereignis ging nicht.",
                    "grip_idle_opacity 80", 80},
        SettingCase{"unknown_key", false, "", "grip_hint_seen", 1, "Ungültige Einstellung.", "", -1}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// A click on "150 %" and Ctrl+0 right after it come as two calls at once.
// The first is held as it sizes the settings window until the second has
// ended (or has waited a while for it): the window, its zoom, the scale the
// windows use and the last announcement all follow the scale stored last.
TEST_F(NotesOps, TwoScalesAtOnceEndAtTheOneStoredLast) {
  // At scale 0 the settings window is 448 by 600.
  View settings = velmora::desktop::new_view("settings");
  core.give_window("settings", settings, true);
  velmora::desktop::apply_saved_geometry(core.app, "settings", settings);
  auto size = [&] {
    auto s = core.shell.window("settings")->size;
    return std::pair{s.w, s.h};
  };
  ASSERT_EQ(size(), (std::pair{448, 600}));

  std::promise<void> held, second_ended;
  std::shared_future<void> ended = second_ended.get_future().share();
  std::atomic<bool> holding{false};
  // Holds the first call at its first set_size until the second call has ended or 2 s have passed;
  // the exchange lets only one set_size be held.
  core.shell.set_call_hook([&](const char* op) {
    if (std::string_view(op) != "set_size" || holding.exchange(true)) return;
    held.set_value();
    ended.wait_for(std::chrono::seconds(2));
  });
  std::thread first([&] { EXPECT_TRUE(core.call("settings", "setting", {{"key", "scale"}, {"value", 150}}).ok); });
  // The second call starts only once the first is held, so 0 is the scale stored last.
  held.get_future().wait();
  std::thread second([&] {
    EXPECT_TRUE(core.call("settings", "setting", {{"key", "scale"}, {"value", 0}}).ok);
    second_ended.set_value();
  });
  first.join();
  second.join();
  core.shell.set_call_hook(nullptr);

  // Everything follows the scale stored last, 0: a ui scale of 1.0, a zoom of 1.0 and the original
  // size.
  EXPECT_EQ(core.ok("settings", "settings")["scale"], 0);
  EXPECT_EQ(velmora::desktop::ui_scale(core.app), 1.0);
  EXPECT_EQ(core.shell.window("settings")->zoom, 1.0);
  EXPECT_EQ(size(), (std::pair{448, 600}));
  // Only the last "settings-changed" is checked, since both calls announce.
  std::string last;
  for (const auto& e : core.shell.events())
    if (e.name == "settings-changed") last = e.json;
  EXPECT_EQ(json::parse(last)["scale"], 0) << last;
}

// A preview sends a null value to every window showing the note and stores nothing; a real value
// is sent with preview false and stored.
TEST_F(NotesOps, OpacityPreviewSendsNullAndStoresNothing) {
  int64_t id = new_note();
  show("reader-2", "note", id);
  show("compose", "compose", id);
  core.shell.clear_events();
  ASSERT_TRUE(core.call("reader-2", "opacity", {{"id", id}, {"preview", true}}).ok);
  ASSERT_TRUE(core.call("reader-2", "opacity", {{"id", id}, {"value", 40}}).ok);
  auto idn = std::to_string(id);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "reader-2 note-opacity {\"id\":" + idn + ",\"preview\":true,\"value\":null}",
                          "compose note-opacity {\"id\":" + idn + ",\"preview\":true,\"value\":null}",
                          "reader-2 note-opacity {\"id\":" + idn + ",\"preview\":false,\"value\":40}",
                          "compose note-opacity {\"id\":" + idn + ",\"preview\":false,\"value\":40}"}));
  EXPECT_EQ(core.ok("panel", "note", {{"id", id}})["opacity"], 40);
  // A mistyped value is the default: the note follows the global value again.
  ASSERT_TRUE(core.call("reader-2", "opacity", {{"id", id}, {"value", "40"}}).ok);
  EXPECT_EQ(core.ok("panel", "note", {{"id", id}})["opacity"], nullptr);
}

// 30 and 100 are both allowed; refused values emit nothing, and a failed emit becomes the op's
// error.
TEST_F(NotesOps, PreviewOpacityBoundaries) {
  for (int v : {30, 100}) EXPECT_TRUE(core.call("panel", "preview-opacity", {{"value", v}}).ok) << v;
  for (int v : {29, 101}) EXPECT_EQ(core.error("panel", "preview-opacity", {{"value", v}}), "Ungültige Transparenz.");
  EXPECT_EQ(events(), (std::vector<std::string>{"* opacity-preview 30", "* opacity-preview 100"}));
  core.shell.fail_emit("opacity-preview", "kein Fenster");
  EXPECT_EQ(core.error("panel", "preview-opacity", {{"value", 50}}), "kein Fenster");
}

// The limit is 400,000 bytes, so 200,000 two-byte letters just pass and one byte more is refused.
TEST_F(NotesOps, VoiceDraftsCountBytesNotCharacters) {
  std::string at_limit;
  while (at_limit.size() < 400'000) at_limit += "ä";  // two bytes each
  ASSERT_EQ(at_limit.size(), 400'000u);
  EXPECT_TRUE(core.call("compose", "voice-drafts", {{"text", at_limit}}).ok);
  EXPECT_EQ(core.error("compose", "voice-drafts", {{"text", at_limit + "x"}}), "Der Notiztext ist zu lang.");
  // The refused call adds nothing; both drafts come from the one accepted call.
  EXPECT_EQ(core.ok("panel", "list")["counts"], json::array({2, 0}));  // 200,000 characters: two drafts
}

// Deleting a note with an image, end to end: once the undo time has run out,
// the program's own delayed purge removes the note and both image files.
TEST_F(NotesOps, DeleteThenTheDelayedPurgeRemovesTheImageFiles) {
  // Replaces the recording facilities with the program's own, so that run_later really schedules
  // the purge on the pool.
  velmora::commands::Facilities program;  // its run_later: a pool job after the delay
  core.app.facilities = &program;
  // Staging writes the image and its thumbnail into the images directory.
  auto staged = core.command("compose", "stage_image", velmora::testing::tiny_png(), true);
  ASSERT_TRUE(staged.ok) << staged.text;
  const std::string image = json::parse(staged.text)["id"];
  json e = edit(std::nullopt, 0);
  e["images"] = {image};
  const int64_t id = core.ok("panel", "save", e)["id"];
  const auto images = core.store().images_dir();
  ASSERT_TRUE(std::filesystem::exists(images / (image + ".png")));
  ASSERT_TRUE(std::filesystem::exists(images / (image + "_thumb.webp")));

  ASSERT_TRUE(core.call("panel", "change", {{"id", id}, {"kind", "delete"}}).ok);
  // Moves the store's clock past the 3501 ms undo time, so the purge finds the deletion final.
  core.clock += 3501;   // the store's clock, as the purge reads it
  core.pool.wait_idle();  // the purge job sleeps 3.501 s first
  EXPECT_FALSE(std::filesystem::exists(images / (image + ".png")));
  EXPECT_FALSE(std::filesystem::exists(images / (image + "_thumb.webp")));
  EXPECT_EQ(sql_text("SELECT count(*) FROM notes WHERE id=" + std::to_string(id)), "0");
  EXPECT_EQ(sql_text("SELECT count(*) FROM attachments"), "0");
}

// Not final for a live note nor 2000 ms after the delete, final at 4000 ms; an unknown id counts
// as final.
TEST_F(NotesOps, DeletionFinal) {
  int64_t id = new_note();
  EXPECT_EQ(core.ok("panel", "deletion-final", {{"id", id}}), false);
  ASSERT_TRUE(core.call("panel", "change", {{"id", id}, {"kind", "delete"}}).ok);
  core.clock += 2000;
  EXPECT_EQ(core.ok("panel", "deletion-final", {{"id", id}}), false);
  core.clock += 2000;
  EXPECT_EQ(core.ok("panel", "deletion-final", {{"id", id}}), true);
  EXPECT_EQ(core.ok("panel", "deletion-final", {{"id", 999}}), true);
}

// A note never sized has no saved height; an unknown share action is refused, and a missing action
// gives "Text fehlt." as a missing text argument does.
TEST_F(NotesOps, SavedHeightAndShareOrder) {
  int64_t id = new_note();
  EXPECT_EQ(core.ok("panel", "saved-height", {{"id", id}}), nullptr);
  EXPECT_EQ(core.error("panel", "share", {{"id", id}, {"action", "TXT"}}), "Unbekannte Freigabe.");
  EXPECT_EQ(core.error("panel", "share", {{"id", id}}), "Text fehlt.");
}

// The website request goes through the facilities, which record exactly one request.
TEST_F(NotesOps, WebsiteOnlyFromAbout) {
  EXPECT_TRUE(core.call("about", "website").ok);
  EXPECT_EQ(core.facilities.taken(), (std::vector<std::string>{"open_url https://velmora.app/"}));
}

// One change from the panel: the toast must show the message given, or the default for its kind.
struct ToastCase {
  const char* kind;
  json message;  // null: not given
  const char* shown;
};

class ChangeToast : public ::testing::TestWithParam<ToastCase> {};

// A message that is no string, such as 5, falls back to the default; the toast's undo token is
// that of the one undo row.
TEST_P(ChangeToast, CarriesTheMessageAndTheUndoToken) {
  const auto& c = GetParam();
  TestCore core;
  json edit = {{"title", "T"}, {"body", "B"}, {"draft", false}, {"source", "typed"}, {"images", json::array()}, {"revision", 0}};
  int64_t id = core.ok("panel", "save", edit)["id"];
  json args = {{"id", id}, {"kind", c.kind}};
  if (!c.message.is_null()) args["message"] = c.message;
  ASSERT_TRUE(core.call("panel", "change", args).ok);
  auto toast = velmora::desktop::view_of(core.app, "toast");
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->payload["message"], c.shown);
  auto token = velmora::store::with_lock(core.store(), [](velmora::store::Connection& conn) {
    auto stmt = conn.prepare("SELECT token FROM undo");
    return stmt.step() ? stmt.text(0) : std::string();
  });
  EXPECT_EQ(toast->payload["undo"], token);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeToast,
                         ::testing::Values(ToastCase{"archive", nullptr, "Notiz verschoben"},
                                           ToastCase{"delete", nullptr, "Notiz gelöscht"},
                                           ToastCase{"archive", "Notiz archiviert", "Notiz archiviert"},
                                           ToastCase{"delete", 5, "Notiz gelöscht"}));

// Generation 0 is current, so the change dismisses compose and raises the generation to 1; a
// repeat with 0 is then stale.
TEST_F(NotesOps, ChangeWithTheCurrentGenerationDismissesCompose) {
  int64_t id = new_note();
  show("compose", "compose", id);
  velmora::shell::WindowSpec spec;
  spec.label = "compose";
  core.shell.create_window(spec);
  ASSERT_TRUE(core.call("compose", "change", {{"id", id}, {"kind", "delete"}, {"generation", 0}}).ok);
  EXPECT_EQ(core.desk.compose.with([](velmora::desktop::ComposeQueue& q) { return q.generation; }), 1u);
  EXPECT_EQ(core.error("compose", "change", {{"id", id}, {"kind", "delete"}, {"generation", 0}}),
            "Der Entwurf wurde bereits geschlossen.");
}

// The hide fails and its sentence is the op's error, yet the delete stands.
TEST_F(NotesOps, AFailedComposeDismissalStillLeavesTheUndoToast) {
  int64_t id = new_note();
  show("compose", "compose", id);
  velmora::shell::WindowSpec spec;
  spec.label = "compose";
  core.shell.create_window(spec);
  open_panel();
  core.shell.fail_next("hide", "compose", "Fenster klemmt");
  core.shell.clear_events();
  EXPECT_EQ(core.error("compose", "change", {{"id", id}, {"kind", "delete"}, {"generation", 0}}), "Fenster klemmt");
  // The note is deleted, the panel knows, and the toast carries the undo.
  EXPECT_EQ(core.ok("panel", "list")["counts"], json::array({0, 0}));
  EXPECT_EQ(events().back(), "panel notes-changed 2");
  auto toast = velmora::desktop::view_of(core.app, "toast");
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->payload["undo"], sql_text("SELECT token FROM undo"));
  // The undo time is still scheduled despite the failed hide.
  EXPECT_EQ(core.facilities.taken(), (std::vector<std::string>{"run_later 3501"}));
}

// The print preview belongs to the window showing the note, not to the caller.
TEST_F(NotesOps, SharePrintOpensAPreviewOwnedByTheNotesWindow) {
  int64_t id = new_note();
  show("reader-4", "note", id);
  ASSERT_TRUE(core.call("panel", "share", {{"id", id}, {"action", "print"}}).ok);
  auto preview = velmora::desktop::view_of(core.app, "preview");
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->mode, "print");
  EXPECT_EQ(preview->id, id);
  EXPECT_EQ(preview->owner, "reader-4");
}

// The share sheet goes to the note's own window, else the caller's; dialogs
// and handlers belong to the caller.
TEST_F(NotesOps, ShareTargetsTheRightWindows) {
  // The first share runs before any note window exists, so it goes to the caller "menu"; the
  // second goes to reader-4.
  int64_t id = new_note("Titel");
  ASSERT_TRUE(core.call("menu", "share", {{"id", id}, {"action", "windows"}}).ok);
  show("reader-4", "note", id);
  ASSERT_TRUE(core.call("menu", "share", {{"id", id}, {"action", "windows"}}).ok);
  EXPECT_EQ(core.ok("menu", "share", {{"id", id}, {"action", "docx"}}), false);
  core.sharing.handlers = {"claude"};
  EXPECT_EQ(core.ok("menu", "share", {{"id", id}, {"action", "claude"}}), "draft");
  auto calls = core.sharing.taken();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].substr(0, 17), "share_text menu 2");
  EXPECT_EQ(calls[1].substr(0, 21), "share_text reader-4 2");
  EXPECT_EQ(calls[2].substr(0, 17), "save_dialog menu ");
  // The handler receives the title and body joined by two encoded newlines.
  EXPECT_EQ(calls[3], "scheme_handler menu claude://claude.ai/new?q=Titel%0A%0AB");
}

// 4 threads each do 15 saves and archive on i = 0, 3, 6, 9 and 12: 60 notes, 20 of them archived,
// so counts [40,20] and a revision of 80.
TEST_F(NotesOps, CallsFromManyWindowsAtOnce) {
  open_panel();
  std::vector<std::thread> windows;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    windows.emplace_back([&, w] {
      std::string label = "reader-" + std::to_string(w);
      for (int i = 0; i < 15; ++i) {
        auto saved = core.call(label, "save", edit(std::nullopt, 0, label));
        auto page = core.call("panel", "list", {{"limit", 8}});
        if (!saved.ok || !page.ok) ++failures;
        if (i % 3 == 0) {
          auto id = json::parse(saved.text)["id"].get<int64_t>();
          if (!core.call(label, "change", {{"id", id}, {"kind", "archive"}}).ok) ++failures;
        }
      }
    });
  }
  for (auto& t : windows) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(core.ok("panel", "list")["counts"], json::array({40, 20}));
  // Every list change raised the revision once: 60 saves and 20 changes.
  EXPECT_EQ(core.desk.notes_revision.load(), 80u);
}

// The SQL cast stores invalid UTF-8 text directly; replies must replace the bad bytes and stay
// parseable JSON.
TEST_F(NotesOps, InvalidUtf8InTheDatabaseNeverBreaksAReply) {
  int64_t id = new_note();
  velmora::store::with_lock(core.store(), [&](velmora::store::Connection& conn) {
    conn.exec(("UPDATE notes SET title = CAST(X'61FF62' AS TEXT), body = CAST(X'C3' AS TEXT) WHERE id = " +
               std::to_string(id)).c_str());
  });
  auto note = core.call("panel", "note", {{"id", id}});
  ASSERT_TRUE(note.ok) << note.text;
  EXPECT_NE(note.text.find("\"title\":\"a\xEF\xBF\xBD" "b\""), std::string::npos) << note.text;
  auto list = core.call("panel", "list");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_NE(list.text.find("a\xEF\xBF\xBD" "b"), std::string::npos) << list.text;
  EXPECT_NO_THROW(json::parse(list.text));
}
