// Store benchmark: list pages, full-text searches, saving and loading, each
// beside the plain queries whose answers the store's faster roads must match
// (for the list: the counts, then one page query over the list index and the
// full-text index, with no counts kept between changes and no lookups by
// ranges of ids), run straight through the SQLite API on the same connection.
// A ratio below 1 is the store being faster than those plain queries. Two
// databases: short notes of made-up words, and notes of realistic length and
// vocabulary (bench/support/corpus).
//
//   bench_store            100,000 notes each (the figures to report)
//   bench_store --short    a few thousand notes, for the test run
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "../tests/support/temp_dir.hpp"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

std::string extra_pragma;  // for trying connection settings

// These defaults are the full run; --short replaces all five fields at once with 4000, 2000, 60,
// 40 and 20.
struct Config {
  int notes = 100000;
  int realistic_notes = 100000;
  int iterations = 300;
  int saves = 300;
  // Fewer rounds on the realistic notes, where one search could take half a second.
  int realistic_iterations = 30;
};

// ---------------------------------------------------------------- test data

const char* const kCommon[] = {"und", "der", "die", "das", "ist", "nicht", "mit", "für", "auf", "ein", "eine", "zu",
                               "im", "den", "von", "es", "sich", "auch", "noch", "wir", "morgen", "heute", "bitte"};

// Makes 4000 words of two to four syllables (random() % 3 gives 0 to 2); duplicates are kept.
// Drawn from fill's generator seeded with 42, the list is the same on every run.
std::vector<std::string> make_vocabulary(std::mt19937& random) {
  static const char* const kSyllables[] = {"ka", "lo", "mü", "ber", "sch", "en", "ter", "ä", "ra", "tion", "ung",
                                           "ge", "zi", "ne", "mar", "bri", "ö", "land", "haus", "weg", "keit"};
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    const int parts = 2 + static_cast<int>(random() % 3);
    for (int k = 0; k < parts; ++k) w += kSyllables[random() % std::size(kSyllables)];
    words.push_back(w);
  }
  return words;
}

// A few hundred characters of words, some notes much longer; "und" in most.
std::string make_text(std::mt19937& random, const std::vector<std::string>& vocabulary, std::size_t chars) {
  std::string text;
  // A geometric draw with p 0.002 has a mean near 499, so the first words of the vocabulary turn
  // up far more often than the last; the modulo folds the rare draws past 4000 back into range.
  std::geometric_distribution<int> rank(0.002);
  while (text.size() < chars) {
    // On average one word in four comes from kCommon, the other three from the vocabulary.
    const int r = static_cast<int>(random() % 4);
    if (r == 0) {
      text += kCommon[random() % std::size(kCommon)];
    } else {
      text += vocabulary[static_cast<std::size_t>(rank(random)) % vocabulary.size()];
    }
    // About one word in twelve ends a sentence with a full stop and a line break. The loop checks
    // the length before each word, so a text ends up to one word and separator past `chars`.
    text += random() % 12 == 0 ? ".\n" : " ";
  }
  return text;
}

void fill(store::Store& st, int count) {
  // The fixed seed gives the same notes for the same count on every run.
  std::mt19937 random(42);
  const auto vocabulary = make_vocabulary(random);
  store::with_lock(st, [&](store::Connection& conn) {
    // A large cache while filling only, so the one big transaction is not spilled.
    conn.exec("PRAGMA cache_size=-1000000");
    store::Transaction tx(conn);
    auto insert = conn.prepare(
        "INSERT INTO notes(title,body,source,draft,created_at,updated_at,archived) VALUES(?1,?2,?3,0,?4,?4,?5)");
    for (int i = 0; i < count; ++i) {
      // One note in twenty gets 3000 to 22999 characters, the others 150 to 649.
      const std::size_t chars = random() % 20 == 0 ? 3000 + random() % 20000 : 150 + random() % 500;
      std::string body = make_text(random, vocabulary, chars);
      // With 4000 notes, count / 20 is 200, so notes 7, 207, ..., 3807 get the word, 20 in all.
      if (i % (count / 20) == 7) body += " Zitronenbaum";  // the rare word: 20 notes
      const std::string title = random() % 3 == 0 ? "" : make_text(random, vocabulary, 10 + random() % 30);
      // A finished statement resets itself at its next step.
      insert.bind(1, title).bind(2, body).bind(3, random() % 10 == 0 ? "voice" : "typed");
      // Creation and update times start at 1700000000000 ms and step one minute per note, so later
      // notes sort as newer; one note in ten is archived.
      insert.bind(4, static_cast<int64_t>(1700000000000 + i * 60000LL)).bind(5, random() % 10 == 0);
      insert.run();
    }
    tx.commit();
    // After the commit the cache goes back to 2000 KiB (a negative size counts KiB), the size the
    // timed runs see.
    conn.exec("PRAGMA cache_size=-2000");
    if (!extra_pragma.empty()) conn.exec(extra_pragma.c_str());
  });
}

// The database file with its write-ahead log, in MB.
double database_mb(const std::filesystem::path& dir) {
  std::uintmax_t bytes = 0;
  for (const char* name : {"notes.db", "notes.db-wal"}) {
    std::error_code ec;
    // A file that is not there, such as a log already folded into the database, reports an error
    // code and adds nothing instead of throwing.
    const auto size = std::filesystem::file_size(dir / name, ec);
    if (!ec) bytes += size;
  }
  return static_cast<double>(bytes) / 1e6;
}

// ---------------------------------------------------------------- timing

struct Stats {
  double median = 0;
  double p99 = 0;
};

// Times fn; `before` runs ahead of each timed call, untimed.
Stats measure(int iterations, const std::function<void(int)>& fn, const std::function<void(int)>& before = nullptr) {
  // Up to ten untimed calls with indices 0 to 9 warm the caches; `before` does not run for them,
  // so in the save cases only the timed rounds change the database.
  for (int i = 0; i < std::min(iterations, 10); ++i) fn(i);  // warm the caches
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    if (before) before(i);
    const auto t0 = Clock::now();
    fn(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // Nearest rank, rounded: with 300 samples the median is index round(149.5) = 150 and the 99th
  // percentile index round(296.01) = 296.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  return Stats{at(0.5), at(0.99)};
}

void report(const char* name, Stats ours, Stats bare) {
  // The ratio is ours over bare, printed as 0 when the bare median is 0.
  std::printf("%-40s %9.3f %9.3f   %9.3f %9.3f   %6.2fx\n", name, ours.median, ours.p99, bare.median, bare.p99,
              bare.median > 0 ? ours.median / bare.median : 0.0);
}

// ---------------------------------------------------------------- the bare SQL

// Statements prepared once on the store's own connection, run under its lock.
class Bare {
 public:
  // Holds a reference only; the statements it prepares belong to it and are finalised in the
  // destructor, so it must go before the store's connection does.
  explicit Bare(store::Store& st) : store_(st) {}
  ~Bare() {
    for (auto* s : stmts_) sqlite3_finalize(s);
  }

  sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times; a failed
    // prepare ends the whole program with SQLite's message.
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    stmts_.push_back(s);
    return s;
  }

  // Steps every row and reads every column, as a caller would.
  static std::size_t drain(sqlite3_stmt* s) {
    // Adds the byte length of each text column and the integer value of each other column, NULL
    // reading as 0, so every column is really fetched.
    std::size_t bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
          std::string text(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
          bytes += text.size();
        } else {
          bytes += static_cast<std::size_t>(sqlite3_column_int64(s, c));
        }
      }
    }
    // The reset lets the statement be stepped again; its bindings stay until they are replaced.
    sqlite3_reset(s);
    return bytes;
  }

  template <class F>
  void locked(F&& fn) {
    // Hands the raw connection handle to `fn` while the store's lock is held, so the bare
    // statements never run alongside the store's own.
    store::with_lock(store_, [&](store::Connection& conn) { fn(conn.handle()); });
  }

 private:
  store::Store& store_;
  std::vector<sqlite3_stmt*> stmts_;
};

// Both counts are read on every bare page, as the plain road keeps no counts between changes.
const char* const kCounts =
    "SELECT (SELECT count(*) FROM notes WHERE deleted=0 AND archived=0),\n"
    "                    (SELECT count(*) FROM notes WHERE deleted=0 AND archived=1)";
// Yields the first 180 characters of the body, a flag for voice notes, and the first attachment's
// id and the attachment count from subqueries. The parameters are ?1 archived, ?2 offset, ?3 limit
// and ?4 the match text; kMatch goes between this and kOrder.
const char* const kPage =
    "SELECT n.id,n.title,substr(n.body,1,180),n.created_at,n.updated_at,n.draft,n.pinned,n.source='voice',\n"
    "            (SELECT id FROM attachments WHERE note_id=n.id ORDER BY ordinal LIMIT 1),\n"
    "            (SELECT count(*) FROM attachments WHERE note_id=n.id)\n"
    "            FROM notes n WHERE n.deleted=0 AND n.archived=?1";
const char* const kMatch = " AND n.id IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?4)";
const char* const kOrder = "\n            ORDER BY n.updated_at DESC,n.id DESC LIMIT ?3 OFFSET ?2";

// `query` is what list_notes gets, `match` the FTS5 expression for the bare statement, null for a
// list without search.
struct ListCase {
  const char* name;
  const char* query;
  const char* match;
  int64_t offset;
};

// Times the list cases, then loading and saving, on a filled store.
void run_suite(store::Store& st, int notes, const Config& config, const std::vector<ListCase>& lists) {
  std::printf("%-40s %9s %9s   %9s %9s   %7s\n", "milliseconds", "ours med", "ours p99", "bare med", "bare p99",
              "ratio");

  Bare bare(st);
  sqlite3_stmt* counts = nullptr;
  sqlite3_stmt* plain = nullptr;
  sqlite3_stmt* filtered = nullptr;
  sqlite3_stmt* load = nullptr;
  sqlite3_stmt* load_images = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* attached = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  bare.locked([&](sqlite3* db) {
    counts = bare.prepare(db, kCounts);
    plain = bare.prepare(db, std::string(kPage) + kOrder);
    filtered = bare.prepare(db, std::string(kPage) + kMatch + kOrder);
    load = bare.prepare(db,
                        "SELECT id,title,body,source,created_at,updated_at,archived,draft,pinned,opacity,revision,\n"
                        "                    foreground_notes.note_id IS NOT NULL,restore_h FROM notes\n"
                        "             LEFT JOIN foreground_notes ON note_id=notes.id WHERE notes.id=? AND deleted=0");
    load_images = bare.prepare(db, "SELECT id,width,height FROM attachments WHERE note_id=? ORDER BY ordinal");
    update = bare.prepare(
        db,
        "UPDATE notes SET title=?1,body=?2,source=?3,draft=?4,updated_at=?5,revision=revision+1\n"
        "                 WHERE id=?6 AND revision=?7 AND (deleted=0 OR (?8 AND EXISTS (\n"
        "                    SELECT 1 FROM undo WHERE note_id=?6 AND kind='delete' AND expires>?5\n"
        "                 )))");
    attached = bare.prepare(db, "SELECT id FROM attachments WHERE note_id=? ORDER BY ordinal");
    begin = bare.prepare(db, "BEGIN DEFERRED");
    commit = bare.prepare(db, "COMMIT");
  });

  auto bare_page = [&](const char* match, int64_t offset) {
    bare.locked([&](sqlite3*) {
      Bare::drain(counts);
      sqlite3_stmt* s = match ? filtered : plain;
      // Archived is bound as 0, matching the store's call with archived false.
      sqlite3_bind_int64(s, 1, 0);
      sqlite3_bind_int64(s, 2, offset);
      // Asks for 65 rows, one more than the 64 the store is asked for.
      sqlite3_bind_int64(s, 3, 65);
      if (match) sqlite3_bind_text(s, 4, match, -1, SQLITE_TRANSIENT);
      Bare::drain(s);
    });
  };
  for (const auto& c : lists) {
    // An untimed call first counts the rows of the page, shown in brackets after the case's name.
    const std::size_t rows = store::list_notes(st, false, c.query, static_cast<uint64_t>(c.offset), 64).rows.size();
    const Stats ours = measure(config.iterations, [&](int) {
      store::list_notes(st, false, c.query, static_cast<uint64_t>(c.offset), 64);
    });
    const Stats raw = measure(config.iterations, [&](int) { bare_page(c.match, c.offset); });
    report((std::string(c.name) + " [" + std::to_string(rows) + "]").c_str(), ours, raw);
  }

  {
    // The counts are read again after every change: the first page after a save.
    int64_t revision = store::load_note(st, 1).revision;
    // Each save passes the revision the last one returned, so the store's revision check lets it
    // through; as `before` in both measures, it runs ahead of every timed list, so each list is
    // the first page right after a change.
    auto save = [&](int) {
      store::Edit edit;
      edit.id = 1;
      edit.title = "eins";
      edit.body = "gespeichert " + std::to_string(revision);
      edit.source = "typed";
      edit.revision = revision;
      revision = store::save_note(st, edit, false).revision;
    };
    const Stats ours = measure(config.iterations, [&](int) { store::list_notes(st, false, "", 0, 64); }, save);
    const Stats raw = measure(config.iterations, [&](int) { bare_page(nullptr, 0); }, save);
    report("pin board, first page after a save", ours, raw);
  }

  std::vector<int64_t> ids;
  // Fifty ids from 1 to notes, spread by a stride of 7919: with 4000 notes, i = 1 gives 1 + 7919 %
  // 4000 = 3920.
  for (int i = 0; i < 50; ++i) ids.push_back(1 + (static_cast<int64_t>(i) * 7919) % notes);
  {
    const Stats ours = measure(config.iterations, [&](int i) { store::load_note(st, ids[i % ids.size()]); });
    const Stats raw = measure(config.iterations, [&](int i) {
      bare.locked([&](sqlite3*) {
        const int64_t id = ids[static_cast<std::size_t>(i) % ids.size()];
        sqlite3_bind_int64(load, 1, id);
        Bare::drain(load);
        sqlite3_bind_int64(load_images, 1, id);
        Bare::drain(load_images);
      });
    });
    report("load a note", ours, raw);
  }
  {
    // Edits start from the loaded notes, so titles, bodies and revisions are current; the store
    // saves and then the bare saves work on the same edits, so each keeps the revision its note
    // holds.
    std::vector<store::Edit> edits;
    for (int64_t id : ids) {
      const store::Note note = store::load_note(st, id);
      store::Edit edit;
      edit.id = id;
      edit.title = note.title;
      edit.body = note.body;
      edit.source = note.source;
      edit.revision = note.revision;
      edits.push_back(edit);
    }
    const Stats ours = measure(config.saves, [&](int i) {
      store::Edit& edit = edits[static_cast<std::size_t>(i) % edits.size()];
      edit.body += "x";
      edit.revision = store::save_note(st, edit, true).revision;
    });
    const Stats raw = measure(config.saves, [&](int i) {
      store::Edit& edit = edits[static_cast<std::size_t>(i) % edits.size()];
      edit.body += "y";
      bare.locked([&](sqlite3* db) {
        // One bare save: begin, update on a revision match, read the attachment ids, commit. Any
        // step that fails, or an update that changes no row, aborts the program.
        if (sqlite3_step(begin) != SQLITE_DONE) std::abort();
        sqlite3_reset(begin);
        sqlite3_bind_text(update, 1, edit.title.data(), static_cast<int>(edit.title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, edit.body.data(), static_cast<int>(edit.body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 3, edit.source.data(), static_cast<int>(edit.source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 4, 0);
        sqlite3_bind_int64(update, 5, store::now_ms());
        sqlite3_bind_int64(update, 6, *edit.id);
        sqlite3_bind_int64(update, 7, edit.revision);
        // ?8 set to 1 lets the update also reach a deleted note that still has an unexpired delete
        // in the undo table.
        sqlite3_bind_int64(update, 8, 1);
        if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(db) != 1) std::abort();
        sqlite3_reset(update);
        sqlite3_bind_int64(attached, 1, *edit.id);
        Bare::drain(attached);
        if (sqlite3_step(commit) != SQLITE_DONE) std::abort();
        sqlite3_reset(commit);
        // Mirrors revision=revision+1 in the UPDATE, so the next save of this edit matches.
        ++edit.revision;
      });
    });
    report("save an existing note", ours, raw);
  }
}

// The offset of a later page.
int64_t later_page(int notes) { return std::min<int64_t>(64 * 50, notes / 2); }

}  // namespace

int main(int argc, char** argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    // Arguments are read in order, so --short put after --notes or --iterations overwrites them.
    if (std::strcmp(argv[i], "--short") == 0) config = Config{4000, 2000, 60, 40, 20};
    // --notes sizes both databases; --iterations sets list and save rounds but not
    // realistic_iterations.
    if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc) config.notes = config.realistic_notes = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) config.iterations = config.saves = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--pragma") == 0 && i + 1 < argc) extra_pragma = argv[++i];
  }

  int status = 0;
  // Any exception from the store or the fill ends the run with its message and status 1.
  try {
    {
      // Each database lives in its own block, so its store and folder are gone before the next is
      // filled.
      velmora::testing::TempDir dir("velmora-bench");
      auto st = store::open_at(dir.path());
      const auto t0 = Clock::now();
      fill(*st, config.notes);
      std::printf("== %d short notes written in %.1f s (database %.1f MB)\n", config.notes,
                  std::chrono::duration<double>(Clock::now() - t0).count(), database_mb(dir.path()));
      const int64_t later = later_page(config.notes);
      run_suite(*st, config.notes, config,
                {
                    {"pin board, first page", "", nullptr, 0},
                    {"pin board, later page", "", nullptr, later},
                    {"search, common word (und)", "und", "\"und\"*", 0},
                    {"search, rare word (Zitronenbaum)", "Zitronenbaum", "\"Zitronenbaum\"*", 0},
                    {"search, two words (und die)", "und die", "\"und\"* AND \"die\"*", 0},
                    {"search, common word, later page", "und", "\"und\"*", later},
                    {"search, rare and common word", "Zitronenbaum und", "\"Zitronenbaum\"* AND \"und\"*", 0},
                    // Every term is a prefix: a short one makes FTS5 merge the
                    // lists of most words in the index unless it has a prefix index.
                    {"search, one letter (d)", "d", "\"d\"*", 0},
                });
    }
    {
      velmora::testing::TempDir dir("velmora-bench");
      auto st = store::open_at(dir.path());
      const auto t0 = Clock::now();
      bench::fill_with_corpus(*st, config.realistic_notes);
      std::printf("\n== %d notes of realistic length written in %.1f s (database %.1f MB)\n", config.realistic_notes,
                  std::chrono::duration<double>(Clock::now() - t0).count(), database_mb(dir.path()));
      if (!extra_pragma.empty()) store::with_lock(*st, [](store::Connection& conn) { conn.exec(extra_pragma.c_str()); });
      const int64_t later = later_page(config.realistic_notes);
      Config realistic = config;
      // The realistic suite runs 30 rounds, or 20 with --short, for lists and saves alike.
      realistic.iterations = realistic.saves = config.realistic_iterations;
      run_suite(*st, config.realistic_notes, realistic,
                {
                    {"pin board, first page", "", nullptr, 0},
                    {"pin board, later page", "", nullptr, later},
                    {"search, common word (und)", "und", "\"und\"*", 0},
                    {"search, common word (the)", "the", "\"the\"*", 0},
                    {"search, rare word (Quittengelee)", "Quittengelee", "\"Quittengelee\"*", 0},
                    {"search, two words (und die)", "und die", "\"und\"* AND \"die\"*", 0},
                    {"search, rare and common word", "Quittengelee und", "\"Quittengelee\"* AND \"und\"*", 0},
                    {"search, common word, later page", "und", "\"und\"*", later},
                    {"search, one letter (d)", "d", "\"d\"*", 0},
                    {"search, one letter (e)", "e", "\"e\"*", 0},
                    {"search, one letter (\u00e4)", "\u00e4", "\"\u00e4\"*", 0},
                    {"search, one letter, later page", "d", "\"d\"*", later},
                    {"search, two letters (de)", "de", "\"de\"*", 0},
                    {"search, two letters (st)", "st", "\"st\"*", 0},
                    {"search, three letters (ver)", "ver", "\"ver\"*", 0},
                    {"search, three letters (sch)", "sch", "\"sch\"*", 0},
                    {"search, four letters (vers)", "vers", "\"vers\"*", 0},
                    {"search, five letters (versi)", "versi", "\"versi\"*", 0},
                    {"search, two prefixes (d st)", "d st", "\"d\"* AND \"st\"*", 0},
                });
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_store: %s\n", e.what());
    status = 1;
  }
  return status;
}
