// Many threads on one store, a saving process killed at random moments, and a
// first start ended between its writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::TempDir;

// This is the message the test expects from the losing save when two saves start from the same
// revision.
constexpr const char* kChanged = "Die Notiz wurde inzwischen geändert oder gelöscht.";

// Runs under the store's lock. SQLite's integrity check must answer "ok", the full-text index's
// integrity-check command must not throw, and the foreign key check must find no row.
void expect_consistent(Store& store) {
  with_lock(store, [](Connection& conn) {
    auto check = conn.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    conn.exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')");
    auto fk = conn.prepare("PRAGMA foreign_key_check");
    EXPECT_FALSE(fk.step());
  });
}

// Ends this process at the n-th commit of any connection it opens, before
// that commit takes effect: as if the process were killed between two writes.
int commits_left = 0;
// Every connection in the process shares the counter, so with commits_left = 3 the third commit
// anywhere exits with status 9. Returning 0 lets the earlier commits through.
int exit_at_commit(void*) {
  if (--commits_left == 0) _exit(9);
  return 0;
}
// Has the shape of an extension entry point, so sqlite3_auto_extension runs it on every connection
// opened later and the hook is installed before any statement.
int hook_commits(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_commit_hook(db, exit_at_commit, nullptr);
  return SQLITE_OK;
}

// notes.db was lost; the start that makes it anew is ended before each of its
// writes in turn, then the program starts normally, twice. The images of the
// lost notes, older than any new database, must outlive every such start.
TEST(StoreCrash, AFirstStartEndedAtAnyWriteKeepsTheImagesOfLostNotes) {
  const std::string id = "88888888-8888-4888-8888-888888888888";
  const std::string files[] = {id + ".png", id + "_thumb.webp"};
  int ended = 0;
  // Pass n ends the first start at its n-th commit. Once a start finishes with fewer commits, it
  // exits 0 and the loop stops.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("ended before commit " + std::to_string(n));
    TempDir dir;
    const auto images = dir.path() / "images";
    std::filesystem::create_directories(images);
    for (const auto& file : files) {
      std::ofstream(images / file) << "x";
      // The time is set an hour back, so the images are older than the database the start creates.
      std::filesystem::last_write_time(images / file,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // Only the child sets the hook and the counter, so the parent's opens below run without the
    // hook.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      commits_left = n;
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(hook_commits));
      try {
        open_at(dir.path());
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2);
    // Both ordinary starts must keep the images, not only the one that first finds the interrupted
    // state.
    for (int start = 0; start < 2; ++start) {
      open_at(dir.path());
      for (const auto& file : files) EXPECT_TRUE(std::filesystem::exists(images / file)) << file << " start " << start;
    }
    if (WEXITSTATUS(status) == 0) break;  // the start got through all its writes
    ++ended;
    ASSERT_LT(n, 1000);
  }
  // At least one pass must have interrupted a write, or nothing was tested.
  EXPECT_GT(ended, 0);
}

TEST_F(StoreTest, ThreadsSavingListingAndDeletingLeaveAConsistentDatabase) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 60;
  struct Outcome {
    std::map<int64_t, std::string> live;  // id -> last saved title
    std::vector<int64_t> deleted;
  };
  // Each thread has its own slot and is the only one to write it, so recording needs no lock; only
  // the failure counter is shared.
  std::vector<Outcome> outcomes(kThreads);
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      Outcome& out = outcomes[t];
      // Only this thread edits its notes, so the revision kept here is never stale when it is
      // passed back.
      std::map<int64_t, int64_t> revisions;
      try {
        for (int i = 0; i < kRounds; ++i) {
          // 0–3 create (40%), 4–6 edit (30%), 7–8 list (20%) and 9 deletes (10%); a thread with no
          // notes always creates.
          const int action = static_cast<int>(random() % 10);
          if (action < 4 || revisions.empty()) {
            Edit edit;
            edit.title = "t" + std::to_string(t) + " n" + std::to_string(i);
            edit.body = "Inhalt " + std::to_string(i);
            edit.source = "typed";
            const SavedNote saved = save_note(*store, edit, false);
            revisions[saved.id] = saved.revision;
            out.live[saved.id] = edit.title;
          } else if (action < 7) {
            // Picks a random note of this thread: with three notes, random() = 7 picks the one at
            // position 1.
            auto it = std::next(revisions.begin(), static_cast<long>(random() % revisions.size()));
            Edit edit;
            edit.id = it->first;
            edit.title = "t" + std::to_string(t) + " e" + std::to_string(i);
            edit.source = "typed";
            edit.revision = it->second;
            it->second = save_note(*store, edit, false).revision;
            out.live[it->first] = edit.title;
          } else if (action < 9) {
            const NotePage page = list_notes(*store, false, random() % 2 ? "Inhalt" : "", 0, 20);
            if (page.rows.size() > 20) unexpected++;
          } else {
            auto it = std::next(revisions.begin(), static_cast<long>(random() % revisions.size()));
            change_note(*store, it->first, "delete", store->now());
            out.deleted.push_back(it->first);
            out.live.erase(it->first);
            revisions.erase(it);
          }
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        unexpected++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(unexpected.load(), 0);

  std::size_t live = 0;
  for (const auto& out : outcomes) {
    live += out.live.size();
    // Each surviving note must carry the title its thread saved last, and each deleted note must
    // be gone.
    for (const auto& [id, title] : out.live) EXPECT_EQ(load_note(*store, id).title, title);
    for (int64_t id : out.deleted) EXPECT_FALSE(note_exists(*store, id));
  }
  // The listing's first count must equal the number of notes the threads left alive.
  EXPECT_EQ(list_notes(*store, false, "", 0, 1000).counts[0], static_cast<int64_t>(live));
  expect_consistent(*store);
}

TEST_F(StoreTest, TwoSavesOfTheSameRevisionGiveOneSuccess) {
  const int64_t id = add_note("start");
  int64_t revision = 1;
  for (int round = 0; round < 40; ++round) {
    // A two-party barrier, made anew each round, releases both savers together onto the same
    // revision.
    std::barrier start(2);
    std::string results[2];
    std::thread savers[2];
    for (int k = 0; k < 2; ++k) {
      savers[k] = std::thread([&, k] {
        Edit edit;
        edit.id = id;
        edit.title = "writer " + std::to_string(k);
        edit.source = "typed";
        edit.revision = revision;
        start.arrive_and_wait();
        try {
          save_note(*store, edit, false);
          results[k] = "ok";
        } catch (const util::Failure& e) {
          results[k] = e.what();
        }
      });
    }
    for (auto& s : savers) s.join();
    // The order does not matter: exactly one success and one refusal are expected, never two of
    // either.
    std::multiset<std::string> got{results[0], results[1]};
    EXPECT_EQ(got, (std::multiset<std::string>{"ok", kChanged})) << round;
    ++revision;
    EXPECT_EQ(load_note(*store, id).revision, revision);
  }
}

// A child saves in a loop and reports each finished save through a pipe; it
// is killed at a random moment. Every reported save must survive.
TEST(StoreCrash, KilledWhileSavingLosesNoReportedSave) {
  // One directory serves all rounds, so each child reopens the database the last kill left behind.
  TempDir dir;
  std::mt19937 random(99);
  std::map<int64_t, std::pair<int64_t, std::string>> reported;  // id -> revision, title
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      try {
        auto store = open_at(dir.path());
        std::map<int64_t, int64_t> mine;
        for (int i = 0;; ++i) {
          Edit edit;
          edit.source = "typed";
          edit.body = std::string(200 + i % 300, 'b');
          // Every third save, and the first, makes a new note. The others edit one of this child's
          // notes with the revision it got back: i = 4 with two notes edits the one at position 0.
          if (i % 3 == 0 || mine.empty()) {
            edit.title = "r" + std::to_string(round) + " n" + std::to_string(i);
          } else {
            auto it = std::next(mine.begin(), static_cast<long>(i % mine.size()));
            edit.id = it->first;
            edit.revision = it->second;
            edit.title = "r" + std::to_string(round) + " e" + std::to_string(i);
          }
          const SavedNote saved = save_note(*store, edit, false);
          mine[saved.id] = saved.revision;
          // The line is written only after save_note has returned, so each full line stands for a
          // save the store reported done.
          const std::string line =
              std::to_string(saved.id) + " " + std::to_string(saved.revision) + " " + edit.title + "\n";
          if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
        }
      } catch (...) {
        _exit(2);
      }
    }
    // Without closing this copy of the write end, the reads below would never see end of file.
    close(fds[1]);
    // Kill only once the child is saving, at a random moment after that.
    std::string text;
    char buf[4096];
    // Reads until the first full line arrives, or until the pipe ends if the child quit early.
    for (ssize_t n; text.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0;) {
      text.append(buf, static_cast<std::size_t>(n));
    }
    usleep(static_cast<useconds_t>(random() % 200000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      // getline sets eof only on a last piece with no newline, which is a line the kill cut short.
      if (lines.eof()) break;  // a half-written last line
      std::istringstream fields(line);
      int64_t id = 0, revision = 0;
      fields >> id >> revision;
      std::string title;
      // Skips the space before the title; the title itself contains a space, so getline takes the
      // rest of the line whole.
      fields.get();
      std::getline(fields, title);
      reported[id] = {revision, title};
      ++count;
    }
    EXPECT_GT(count, 0) << round;

    // Each round starts from what the last one left, as the next start would.
    auto store = open_at(dir.path());
    for (const auto& [id, saved] : reported) {
      const Note note = load_note(*store, id);
      // The stored revision must be at least the reported one, and when they are equal the title
      // must match too.
      EXPECT_GE(note.revision, saved.first) << id;
      if (note.revision == saved.first) {
        EXPECT_EQ(note.title, saved.second) << id;
      }
      // A later save may have committed without being reported.
      reported[id] = {note.revision, note.title};
    }
    expect_consistent(*store);
  }
}

}  // namespace
}  // namespace velmora::store
