/*
 * Checks what opening a data folder does: building the schema, keeping data across reopen,
 * refusing a newer schema, cleaning at start-up (staged attachment rows, orphan image files,
 * expired deletes), and recovery when notes.db is lost while its images or its WAL log remain. It
 * also covers the lock that stops working after an unexpected exception, and how the data folder
 * is chosen from environment variables. A file-scope utimensat replacement lets a test make the
 * file system refuse times on notes.db, and set_modified_ms dates image files exactly relative to
 * now or to the recorded making, so the sweep's time rules are tried at their edges. Tests that
 * damage or replace the database use TempDir and open_at directly instead of the fixture.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

#include "fixture.hpp"
#include "image_fixtures.hpp"
#include "store/schema.hpp"

// While set, the file system refuses to set the time of notes.db (as some
// network and FAT mounts do).
static std::atomic<bool> refuse_database_times{false};

// Replaces the libc entry point for the whole test process and forwards to the raw system call
// unless refusal is switched on. The eight-byte suffix check matches ".../notes.db" but not
// "notes.db-wal", so only the database file is refused, with EPERM.
extern "C" int utimensat(int dir, const char* path, const timespec times[2], int flags) noexcept {
  const std::string_view name(path);
  if (refuse_database_times.load() && name.size() >= 8 && name.substr(name.size() - 8) == "notes.db") {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(syscall(SYS_utimensat, dir, path, times, flags));
}

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::TempDir;
using testing::failure_of;

// Creates or truncates the file with one byte of content.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// Gives a file the modification time `ms` (epoch milliseconds), exactly.
void set_modified_ms(const std::filesystem::path& path, int64_t ms) {
  // Splits epoch milliseconds into seconds and nanoseconds: 5123 gives tv_sec 5 and tv_nsec
  // 123000000. Access and modification times are both set.
  const timespec at{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  const timespec both[2] = {at, at};
  // Goes through the override above, which refuses only names ending in notes.db, so image files
  // are always dated.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}

// A fresh folder gets an images directory, schema version 1, WAL journaling, foreign keys, the
// nine listed tables and four triggers, and grip_hint_seen stored as 0, so the hint is due.
TEST_F(StoreTest, NewFolderGetsTheWholeSchema) {
  EXPECT_TRUE(std::filesystem::is_directory(images()));
  EXPECT_EQ(query_int("PRAGMA user_version"), 1);
  EXPECT_EQ(query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('notes','foreground_notes',"
                      "'hidden_placements','notes_fts','attachments','settings','undo','garbage','window_layouts')"),
            9);
  EXPECT_EQ(query_int("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 4);
  EXPECT_EQ(query_int("SELECT value FROM settings WHERE key='grip_hint_seen'"), 0);
  EXPECT_TRUE(grip_hint_due(*store));
}

TEST_F(StoreTest, ReopeningKeepsDataAndForeignKeys) {
  const int64_t id = add_note("a");
  store = reopen();
  EXPECT_EQ(load_note(*store, id).title, "a");
  EXPECT_EQ(query_int("PRAGMA foreign_keys"), 1);
}

// A database without the grip row gets it back as seen (1) on open, while an existing 0 is kept.
// Marking it seen twice leaves 1.
TEST_F(StoreTest, GripHintRowOfAnOlderDatabase) {
  exec("DELETE FROM settings WHERE key='grip_hint_seen'");
  store = reopen();
  EXPECT_EQ(query_int("SELECT value FROM settings WHERE key='grip_hint_seen'"), 1);
  EXPECT_FALSE(grip_hint_due(*store));
  exec("UPDATE settings SET value=0 WHERE key='grip_hint_seen'");
  store = reopen();
  EXPECT_TRUE(grip_hint_due(*store));
  mark_grip_hint_seen(*store);
  mark_grip_hint_seen(*store);
  EXPECT_EQ(query_int("SELECT value FROM settings WHERE key='grip_hint_seen'"), 1);
}

// Builds a database at user_version 2 holding one table and one row that looks staged. open_at
// must refuse, and the raw checks afterwards show that it added no table, removed no row and left
// the version at 2.
TEST(StoreOpen, NewerSchemaIsRefusedBeforeAnythingRuns) {
  TempDir dir;
  const auto db = dir.path() / "notes.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE attachments(id TEXT, note_id INTEGER);"
                         "INSERT INTO attachments VALUES('x', NULL);PRAGMA user_version=2;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  try {
    open_at(dir.path());
    FAIL() << "opened";
  } catch (const util::Failure& e) {
    EXPECT_STREQ(e.what(), "Diese Datenbank benötigt eine neuere Version von velmora.");
  }
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "SELECT (SELECT count(*) FROM sqlite_master),(SELECT count(*) FROM attachments)", -1, &stmt,
                     nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);  // no table added
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);  // the staged row is still there
  sqlite3_finalize(stmt);
  sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

// Four image ids: one staged with no note, one attached to a live note, one attached to a note
// deleted 10000 ms before the clock, and one with files but no row, dated a minute ahead. After
// reopen only the live note's pair survives, together with the two files whose names are not in
// the lower-case id form.
TEST_F(StoreTest, StartUpCleansStagedRowsOrphansAndExpiredDeletes) {
  const std::string staged = "11111111-1111-4111-8111-111111111111";
  const std::string kept = "22222222-2222-4222-8222-222222222222";
  const std::string of_deleted = "33333333-3333-4333-8333-333333333333";
  const std::string orphan = "44444444-4444-4444-8444-444444444444";
  for (const auto& id : {staged, kept, of_deleted, orphan}) {
    touch(images() / (id + ".png"));
    touch(images() / (id + "_thumb.webp"));
  }
  // The orphan was written well after the database was made.
  for (const auto& file : {orphan + ".png", orphan + "_thumb.webp"}) set_modified_ms(images() / file, now_ms() + 60'000);
  touch(images() / "notes.txt");
  touch(images() / "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.png");
  for (const auto& id : {kept, of_deleted}) {
    exec("INSERT INTO attachments(id,file,thumb,width,height) VALUES('" + id + "','" + id + ".png','" + id +
         "_thumb.webp',1,1)");
  }
  const int64_t live = add_note("live", "", {kept});
  const int64_t gone = add_note("gone", "", {of_deleted});
  exec("INSERT INTO attachments(id,file,thumb,width,height) VALUES('" + staged + "','" + staged + ".png','" + staged +
       "_thumb.webp',1,1)");
  // The clock has already moved 10000 ms past the delete, so the reopen purges that note, its
  // attachment row and its files.
  change_note(*store, gone, "delete", clock - 10000);
  clock += 1;

  store = reopen();
  EXPECT_EQ(query_int("SELECT count(*) FROM attachments"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM notes"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM garbage"), 0);
  EXPECT_EQ(load_note(*store, live).images.size(), 1u);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(images())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{kept + ".png", kept + "_thumb.webp", "notes.txt",
                                         "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.png"}));
}

// Removing the blocked orphan fails, but the open still completes and the store still saves.
TEST_F(StoreTest, AnUndeletableOrphanDoesNotStopTheStart) {
  // A non-empty folder under an image name cannot be removed, even by root.
  const auto blocked = images() / "55555555-5555-4555-8555-555555555555.png";
  std::filesystem::create_directory(blocked);
  touch(blocked / "inside");
  store = reopen();
  EXPECT_TRUE(std::filesystem::exists(blocked));
  EXPECT_EQ(add_note("still works") > 0, true);
}

// For each way of losing notes.db, a note with an image is saved, its files are dated an hour
// back, and the database is lost. Two starts follow: both must keep the files, and an orphan
// placed a minute ahead during the first start must be gone by the second.
TEST(StoreOpen, ADatabaseMadeAfreshLeavesTheImagesAlone) {
  // A sync tool or the user took notes.db away: the new database names no
  // image, but the files are what is left of the notes.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& db)> accident;
  };
  const Case cases[] = {
      {"emptied", [](const auto& db) { std::ofstream(db, std::ios::trunc); }},
      {"removed", [](const auto& db) { std::filesystem::remove(db); }},
      {"schema cut short before its version",
       [](const auto& db) {
         std::filesystem::remove(db);
         std::string batch = std::string(kConnectionPragmas) + kSchema;
         batch.erase(batch.rfind("PRAGMA user_version"));
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(raw, batch.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(raw);
       }},
  };
  const std::string id = "66666666-6666-4666-8666-666666666666";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto images = dir.path() / "images";
    {
      auto store = open_at(dir.path());
      touch(images / (id + ".png"));
      touch(images / (id + "_thumb.webp"));
      // The insert stages the row; the save below claims it for the note.
      with_lock(*store, [&](Connection& conn) {
        conn.exec(("INSERT INTO attachments(id,file,thumb,width,height) VALUES('" + id + "','" + id + ".png','" + id +
                   "_thumb.webp',1,1)")
                      .c_str());
      });
      Edit edit;
      edit.title = "mit Bild";
      edit.source = "typed";
      edit.images = {id};
      save_note(*store, edit, false);
    }
    // The lost notes' images are older than the database made anew.
    for (const auto& file : {id + ".png", id + "_thumb.webp"}) {
      std::filesystem::last_write_time(images / file,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    c.accident(dir.path() / "notes.db");

    // Neither the start that makes the database anew nor any later start
    // takes them; an orphan left well after the new database still goes.
    const std::string later = "77777777-7777-4777-8777-777777777777.png";
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      auto store = open_at(dir.path());
      EXPECT_TRUE(std::filesystem::exists(images / (id + ".png")));
      EXPECT_TRUE(std::filesystem::exists(images / (id + "_thumb.webp")));
      EXPECT_FALSE(std::filesystem::exists(images / later));
      if (start == 0) {
        touch(images / later);
        set_modified_ms(images / later, now_ms() + 60'000);
      }
    }
  }
}

// The name encodes |age| and uses the sign to pick the suffix, so every age has its own file:
// -1000 gives "...-100000001000.png".
TEST(StoreOpen, PicturesInTheFolderWhenADatabaseIsMadeAnewAreKeptWhateverTheirTime) {
  // Pictures saved before notes.db went (a crash, a sync tool) are what is
  // left of those notes. Their file times say nothing: the clock may have
  // been set back since, or they were copied back from a machine whose clock
  // ran ahead. A picture staged after the making and never saved still goes.
  const int64_t ages[] = {-3'600'000, -1'000, 0, 3'000, 3'600'000, 86'400'000};  // ms from now
  struct Accident {
    const char* what;
    std::function<void(const std::filesystem::path&)> happen;
  };
  const Accident accidents[] = {
      {"removed", [](const auto& db) { std::filesystem::remove(db); }},
      {"emptied", [](const auto& db) { std::ofstream(db, std::ios::trunc); }},
  };
  auto name = [](int64_t age) {
    return "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + std::llabs(age)) +
           (age < 0 ? ".png" : "_thumb.webp");
  };
  // The file system may also refuse to set a file's time.
  for (const bool refused : {false, true}) {
    for (const auto& accident : accidents) {
      SCOPED_TRACE(std::string(accident.what) + (refused ? ", file times refused" : ""));
      TempDir dir;
      const auto images = dir.path() / "images";
      // The first open creates notes.db and the images folder that the files go into.
      open_at(dir.path());
      for (const int64_t age : ages) {
        touch(images / name(age));
        set_modified_ms(images / name(age), now_ms() + age);
      }
      accident.happen(dir.path() / "notes.db");
      // Only the open that makes the database anew runs with refused times; the flag is cleared
      // before the later starts.
      refuse_database_times = refused;
      std::string staged;
      try {
        auto store = open_at(dir.path());
        // A picture imported after the making and never saved must be removed by the later starts.
        staged = import_image(*store, testing::png_bytes(2, 2)).id;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      refuse_database_times = false;
      for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        open_at(dir.path());
        for (const int64_t age : ages) EXPECT_TRUE(std::filesystem::exists(images / name(age))) << age;
        EXPECT_FALSE(std::filesystem::exists(images / (staged + ".png")));
        EXPECT_FALSE(std::filesystem::exists(images / (staged + "_thumb.webp")));
      }
    }
  }
}

// Files are dated relative to the making time read from settings. With images_kept dropped, the
// fallback rule that uses only the making time also keeps a file dated exactly at the making,
// which this release removes.
TEST(StoreOpen, PicturesThatComeBackAfterADatabaseIsMadeAnewAreKeptWhenOlderThanIt) {
  // A backup restored with its file times (cp -p), or a sync tool delivering
  // the pictures after the first start on a new machine made its own
  // notes.db: they come into the folder after the making, older than it.
  // This release and an earlier one that knows only the making's time (after
  // a downgrade) both keep them, and a picture in the folder at the making.
  struct Picture {
    const char* what;
    bool at_making;
    int64_t ms;  // its file time less the making's
    bool kept;
  };
  const Picture pictures[] = {
      {"in the folder at the making", true, -3'600'000, true},
      {"back two days older", false, -2 * 86'400'000, true},
      {"back a second older", false, -1'000, true},
      {"back at the making", false, 0, false},
      {"back an hour newer", false, 3'600'000, false},
  };
  // i stays below 10, so the last group keeps twelve digits.
  auto name = [](std::size_t i) { return "00000000-0000-4000-8000-00000000000" + std::to_string(i) + ".png"; };
  for (const bool earlier_release : {false, true}) {
    SCOPED_TRACE(earlier_release ? "read by an earlier release" : "read by this release");
    TempDir dir;
    const auto images = dir.path() / "images";
    std::filesystem::create_directories(images);
    for (std::size_t i = 0; i < std::size(pictures); ++i)
      if (pictures[i].at_making) touch(images / name(i));
    const int64_t before = now_ms();
    int64_t made = 0;
    {
      auto store = open_at(dir.path());
      with_lock(*store, [&](Connection& conn) {
        {
          // The making time is stored in settings under images_swept_from.
          auto stmt = conn.prepare("SELECT value FROM settings WHERE key='images_swept_from'");
          ASSERT_TRUE(stmt.step()) << "the making's time is not recorded";
          made = stmt.int64(0);
        }
        if (earlier_release) conn.exec("DROP TABLE images_kept");
      });
    }
    // The file system's clock may lag the precise one by a tick.
    EXPECT_GE(made, before - 1'000);
    EXPECT_LE(made, now_ms());
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
      if (!pictures[i].at_making) touch(images / name(i));
      set_modified_ms(images / name(i), made + pictures[i].ms);
    }
    open_at(dir.path());
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
      // Under the earlier rule, the file dated exactly at the making is also kept.
      const bool kept = pictures[i].kept || (earlier_release && pictures[i].ms == 0);
      EXPECT_EQ(std::filesystem::exists(images / name(i)), kept) << pictures[i].what;
    }
  }
}

// With only the recorded making (no images_kept table), files up to 1900 ms after it are kept and
// files from 2500 ms on are removed. The making is set 10 s back so that the small positive ages
// are still in the past.
TEST(StoreOpen, ADatabaseMadeAnewByAnEarlierReleaseKeepsItsTimeRule) {
  // Such a database recorded the file time of its making: a picture near
  // it or before it is kept, an orphan clearly made after it goes.
  struct Age {
    int64_t ms;  // the picture's time less the recorded making
    bool kept;
  };
  const Age ages[] = {{-3'600'000, true}, {-1'000, true}, {1'900, true}, {2'500, false}, {3'600'000, false}};
  TempDir dir;
  const auto images = dir.path() / "images";
  const int64_t made = now_ms() - 10'000;
  {
    auto store = open_at(dir.path());
    with_lock(*store, [&](Connection& conn) {
      conn.exec("DROP TABLE images_kept");
      conn.prepare("INSERT OR REPLACE INTO settings(key,value) VALUES('images_swept_from',?)").bind(1, made).run();
    });
  }
  auto name = [](const Age& age) {
    return "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + std::llabs(age.ms)) +
           (age.ms < 0 ? ".png" : "_thumb.webp");
  };
  for (const Age& age : ages) {
    touch(images / name(age));
    set_modified_ms(images / name(age), made + age.ms);
  }
  open_at(dir.path());
  for (const Age& age : ages) EXPECT_EQ(std::filesystem::exists(images / name(age)), age.kept) << age.ms;
}

// Reads the whole file as bytes, so the log can be compared exactly.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child process saves five notes and exits without closing, which leaves them in notes.db-wal.
// After notes.db is removed or emptied, open_at must rename both -wal and -shm to names that
// contain "without-database", keep the log bytes unchanged, print each new path on stderr, and
// start with no notes. With the database kept, nothing moves, nothing is printed and the five
// notes are there.
TEST(StoreOpen, ALogLeftWithoutItsDatabaseIsMovedAside) {
  // Notes saved, then the program killed: its log holds them. Then notes.db
  // is taken away or emptied (a sync tool, a careless copy).
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& db)> accident;
    bool moved;
  };
  const Case cases[] = {
      {"removed", [](const auto& db) { std::filesystem::remove(db); }, true},
      {"emptied", [](const auto& db) { std::ofstream(db, std::ios::trunc); }, true},
      {"kept", [](const auto&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The fork keeps the child's abrupt exit from ending the test itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        auto store = open_at(dir.path());
        for (int i = 0; i < 5; ++i) {
          Edit edit;
          edit.title = "Notiz " + std::to_string(i);
          edit.source = "typed";
          save_note(*store, edit, false);
        }
        _exit(0);  // as if killed: no close, no checkpoint
      } catch (...) {
        _exit(2);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A status of 2 means the child threw.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto db = dir.path() / "notes.db";
    const std::string log = read_all(dir.path() / "notes.db-wal");
    ASSERT_FALSE(log.empty());
    c.accident(db);

    ::testing::internal::CaptureStderr();
    auto store = open_at(dir.path());
    const std::string said = ::testing::internal::GetCapturedStderr();
    std::map<std::string, std::filesystem::path> aside;  // "-wal" / "-shm" -> where it went
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      for (const char* kind : {"-wal", "-shm"}) {
        // rfind at position 0 tests for the prefix, matching "notes.db-wal." but not
        // "notes.db-wal" itself.
        if (name.rfind(std::string("notes.db") + kind + ".", 0) == 0) aside[kind] = entry.path();
      }
    }
    const int64_t notes = list_notes(*store, false, "", 0, 64).counts[0];
    if (c.moved) {
      ASSERT_EQ(aside.size(), 2u) << said;
      EXPECT_EQ(read_all(aside["-wal"]), log);
      for (const auto& [kind, path] : aside) {
        EXPECT_NE(path.filename().string().find("without-database"), std::string::npos) << path;
        EXPECT_NE(said.find(path.string()), std::string::npos) << said;
      }
      EXPECT_EQ(notes, 0);
    } else {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(said, "");
      EXPECT_EQ(notes, 5);
    }
  }
}

// Without images_kept and without images_swept_from, every image that no note names is removed,
// however old: here a file an hour old.
TEST_F(StoreTest, ADatabaseFromBeforeAnyRecordOfItsMakingIsSweptWhole) {
  // Releases before the making was recorded swept every image no note
  // names, however old; a database without either record still is.
  const auto old_orphan = images() / "99999999-9999-4999-8999-999999999999.png";
  exec("DROP TABLE images_kept");
  exec("DELETE FROM settings WHERE key='images_swept_from'");
  touch(old_orphan);
  std::filesystem::last_write_time(old_orphan, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  store = reopen();
  EXPECT_FALSE(std::filesystem::exists(old_orphan));
}

// Ids come back in ascending order whatever the order of pinning, and a deleted note is left out.
TEST_F(StoreTest, PinnedNoteIdsAscending) {
  const int64_t a = add_note("a");
  const int64_t b = add_note("b");
  const int64_t c = add_note("c");
  set_pinned(*store, c, true);
  set_pinned(*store, a, true);
  set_pinned(*store, b, true);
  change_note(*store, b, "delete", clock);
  EXPECT_EQ(pinned_note_ids(*store), (std::vector<int64_t>{a, c}));
}

// Refusals and kNoRow leave the store usable. An exception of another type thrown inside with_lock
// is passed on, and from then on every call, both reads and saves, fails with the unavailable
// message; the loop shows this lasts.
TEST_F(StoreTest, UnexpectedFailurePoisonsTheLockButRefusalsDoNot) {
  Edit empty;
  empty.source = "typed";
  EXPECT_EQ(failure_of([&] { save_note(*store, empty, false); }), "Die Notiz ist leer.");
  EXPECT_EQ(failure_of([&] { load_note(*store, 999); }), kNoRow);
  EXPECT_EQ(failure_of([&] { set_pinned(*store, 999, true); }), "Notiz nicht verfügbar.");
  EXPECT_NO_THROW(list_notes(*store, false, "", 0, 64));

  EXPECT_THROW(with_lock(*store, [](Connection&) { throw std::logic_error("bug"); }), std::logic_error);
  for (int i = 0; i < 2; ++i) {
    try {
      list_notes(*store, false, "", 0, 64);
      FAIL() << "still usable";
    } catch (const util::Failure& e) {
      EXPECT_STREQ(e.what(), "Datenbank vorübergehend nicht verfügbar.");
    }
  }
  EXPECT_EQ(failure_of([&] { add_note("x"); }), "Datenbank vorübergehend nicht verfügbar.");
}

// Order of choice: VELMORA_DATA_DIR as given, then APPDATA plus "velmora", then XDG_DATA_HOME plus
// "velmora" only when it is absolute and non-empty, then HOME plus ".local/share/velmora". With no
// HOME, or an empty one, the lookup is refused with the APPDATA message.
TEST(StoreOpen, DataFolderFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // "" : refused
  };
  const Case cases[] = {
      {{{"VELMORA_DATA_DIR", "/d"}, {"APPDATA", "/a"}, {"HOME", "/h"}}, "/d"},
      {{{"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/a/velmora"},
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/velmora"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/velmora"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/velmora"},
      {{{"HOME", "/h"}}, "/h/.local/share/velmora"},
      {{}, ""},
      {{{"HOME", ""}}, ""},
  };
  for (const auto& c : cases) {
    // The lookup returns nullptr for unset names, like getenv.
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    if (c.expected.empty()) {
      try {
        data_dir_from_env(env);
        ADD_FAILURE() << "no refusal";
      } catch (const util::Failure& e) {
        EXPECT_STREQ(e.what(), "APPDATA fehlt");
      }
    } else {
      EXPECT_EQ(data_dir_from_env(env), std::filesystem::path(c.expected));
    }
  }
}

// now_ms must be epoch milliseconds on the system clock, not earlier than a reading taken just
// before it and less than 5 s after it.
TEST(StoreClock, NowIsEpochMilliseconds) {
  const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const int64_t now = now_ms();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 5000);
}

}  // namespace
}  // namespace velmora::store
