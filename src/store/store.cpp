// The store itself: data folder, opening with the start-up clean-ups, the
// poisoning lock and the clock.
#include "store/store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace velmora::store {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr std::size_t kStatementCache = 16;
constexpr int kBusyTimeoutMillis = 4000;

// A database made anew beside an images folder (notes.db was lost or emptied)
// names none of the files already there; they may be all that is left of the
// lost notes. So the making records, in the same transaction as its schema,
// the names of the pictures in the folder and the time it was made. The sweep
// keeps a picture named there, whatever its file time (the clock set back
// since, pictures copied back from a machine whose clock ran ahead), and one
// whose file time is older than the making (a backup restored with its times,
// a sync tool delivering later). Only a picture made after the making that
// no note names goes. An orphan left costs nothing; a picture deleted is gone.
constexpr const char* kCreateKeptTable = "CREATE TABLE IF NOT EXISTS images_kept (file TEXT PRIMARY KEY)";
constexpr const char* kSweepFromKey = "images_swept_from";

// Earlier releases recorded only the time; a file within this margin of it
// may be older and is kept there. Such a database keeps that rule, and one
// with no record at all predates both and is swept whole.
constexpr int64_t kFileClockMarginMs = 2000;

int64_t modified_ms(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The time now as the file system stamps files: its coarse clock lags the
// precise one by up to a tick, so a picture written just after the making
// could otherwise carry a time before it.
int64_t file_clock_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::optional<int64_t> modified_ms(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return modified_ms(st);
}

// Whether the sweep keeps an orphan by its file time. A file whose time
// cannot be read is kept.
bool kept_by_time(const std::filesystem::path& path, int64_t made_ms, bool names_recorded) {
  const std::optional<int64_t> modified = modified_ms(path);
  if (!modified) return true;
  if (names_recorded) return *modified < made_ms;
  return made_ms >= INT64_MAX - kFileClockMarginMs || *modified <= made_ms + kFileClockMarginMs;
}

// The picture files in `images`, by name.
std::vector<std::filesystem::path> image_files(const std::filesystem::path& images) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(images, ec);
  if (ec) throw util::Failure(ec.message());
  for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    if (is_image_name(it->path().filename().string())) out.push_back(it->path());
  if (ec) throw util::Failure(ec.message());
  return out;
}

// Part of the making's transaction. The time is taken before the folder is
// read: a picture written in between is named as well.
void record_making(Connection& conn, const std::filesystem::path& images) {
  conn.prepare("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)")
      .bind(1, kSweepFromKey)
      .bind(2, file_clock_ms())
      .run();
  conn.exec(kCreateKeptTable);
  auto insert = conn.prepare("INSERT OR IGNORE INTO images_kept(file) VALUES(?)");
  for (const auto& path : image_files(images)) insert.bind(1, path.filename().string()).run();
}

bool has_table(Connection& conn, const char* name) {
  auto stmt = conn.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  stmt.bind(1, name);
  return stmt.step();
}

// Deletes the files in `images` that no attachment names, except those the
// database's making keeps. A file that cannot be deleted is harmless: it is
// skipped (and logged) rather than stopping the start.
void sweep_orphan_images(Store& store) {
  with_lock(store, [&](Connection& conn) {
    std::unordered_set<std::string> spared;
    auto stmt = conn.prepare("SELECT file FROM attachments UNION ALL SELECT thumb FROM attachments");
    while (auto name = next_text_row(stmt)) spared.insert(std::move(*name));
    const bool names_recorded = has_table(conn, "images_kept");
    if (names_recorded) {
      auto kept = conn.prepare("SELECT file FROM images_kept");
      while (auto name = next_text_row(kept)) spared.insert(std::move(*name));
    }
    std::optional<int64_t> made;
    {
      auto from = conn.prepare("SELECT value FROM settings WHERE key=?");
      from.bind(1, kSweepFromKey);
      if (from.step()) made = from.int64(0);
    }

    for (const auto& path : image_files(store.images_dir())) {
      if (spared.count(path.filename().string()) != 0) continue;
      if (made && kept_by_time(path, *made, names_recorded)) continue;
      std::error_code remove_ec;
      std::filesystem::remove(path, remove_ec);
      if (remove_ec) std::cerr << "velmora: cannot delete " << path << ": " << remove_ec.message() << "\n";
    }
  });
}

// SQLite drops a write-ahead log whose database is missing or empty, and such
// a log may hold the only copy of the last notes saved (the program killed,
// then notes.db taken away). Before a database is made anew, the log and its
// index are moved aside under a name that says what they are.
void set_aside_log_without_database(const std::filesystem::path& data_dir) {
  std::error_code ec;
  const auto db = data_dir / "notes.db";
  if (std::filesystem::exists(db, ec) && std::filesystem::file_size(db, ec) > 0) return;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  struct Kept {
    const char* name;
    const char* what;
  };
  for (const Kept& kept : {Kept{"notes.db-wal", "its log, which may hold the last notes saved,"},
                           Kept{"notes.db-shm", "the log's index"}}) {
    const auto file = data_dir / kept.name;
    if (!std::filesystem::exists(file, ec)) continue;
    const std::string base = std::string(kept.name) + ".without-database-" + stamp;
    auto aside = data_dir / base;
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) aside = data_dir / (base + "-" + std::to_string(n));
    std::filesystem::rename(file, aside, ec);
    if (ec) throw util::Failure(file.string() + ": " + ec.message());
    std::cerr << "velmora: notes.db is missing or empty; " << kept.what << " was moved to " << aside.string() << "\n";
  }
}

// Brings a full-text index declared by an earlier release to today's
// declaration: dropped, declared anew and rebuilt from the notes in one
// transaction. A failure leaves the old index as it was, which searches the
// same way only slower, so the start goes on and the next start tries again.
void upgrade_full_text_index(Connection& conn) {
  {
    auto stmt = conn.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name='notes_fts'");
    if (stmt.step() && stmt.text(0) == kFullTextTable) return;
  }
  try {
    Transaction tx(conn);
    conn.exec("DROP TABLE notes_fts");
    conn.exec(kFullTextTable);
    conn.exec("INSERT INTO notes_fts(notes_fts) VALUES('rebuild')");
    tx.commit();
    // The rebuild went through the write-ahead log: give its space back.
    conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const util::Failure& failure) {
    std::cerr << "velmora: search index not upgraded: " << failure.what() << "\n";
  }
}

}  // namespace

// ---------------------------------------------------------------- Store

Store::Store(std::filesystem::path data_dir, std::unique_ptr<Connection> conn, Options options)
    : data_dir_(std::move(data_dir)), conn_(std::move(conn)), options_(std::move(options)) {}

Store::~Store() = default;

int64_t Store::now() const { return options_.clock ? options_.clock() : now_ms(); }

std::string system_language_from_env() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string Store::system_language() const {
  return options_.system_language ? options_.system_language() : system_language_from_env();
}

void Store::poison() noexcept { poisoned_.store(true); }
bool Store::poisoned() const noexcept { return poisoned_.load(); }

Guard lock(Store& store) {
  std::unique_lock<std::mutex> held(store.mutex_);
  if (store.poisoned_.load()) {
    held.unlock();
    throw util::Failure("Datenbank vorübergehend nicht verfügbar.");
  }
  return Guard(store, std::move(held));
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- opening

std::filesystem::path data_dir_from_env(const std::function<const char*(const char*)>& env) {
  if (const char* dir = env("VELMORA_DATA_DIR")) return std::filesystem::path(dir);
  if (const char* appdata = env("APPDATA")) return std::filesystem::path(appdata) / "velmora";
  // The Linux places for application data (XDG base directories).
  if (const char* xdg = env("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / "velmora";
  }
  if (const char* home = env("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "velmora";
  }
  throw util::Failure("APPDATA fehlt");
}

std::unique_ptr<Store> open() {
  return open_at(data_dir_from_env([](const char* name) { return std::getenv(name); }));
}

std::unique_ptr<Store> open_at(const std::filesystem::path& data_dir, Options options) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir / "images", ec);
  if (ec) throw util::Failure(ec.message());

  set_aside_log_without_database(data_dir);
  const auto db = data_dir / "notes.db";
  auto conn = std::make_unique<Connection>(db, kOpenFlags, kStatementCache);
  conn->busy_timeout(kBusyTimeoutMillis);

  int64_t version = 0;
  {
    auto stmt = conn->prepare("PRAGMA user_version");
    expect_row(stmt);
    version = stmt.int64(0);
  }
  if (version > kSchemaVersion) throw util::Failure("Diese Datenbank benötigt eine neuere Version von velmora.");

  conn->exec(kConnectionPragmas);
  {
    // A start ended half-way leaves either none of these or all of them: never
    // a database with its version but without the rows made with it.
    Transaction tx(*conn);
    conn->exec(kSchema);
    conn->prepare("INSERT OR IGNORE INTO settings(key,value) VALUES('grip_hint_seen',?)")
        .bind(1, static_cast<int64_t>(version != 0 ? 1 : 0))
        .run();
    conn->prepare("DELETE FROM attachments WHERE note_id IS NULL").run();
    if (version == 0) record_making(*conn, data_dir / "images");
    tx.commit();
  }
  upgrade_full_text_index(*conn);

  auto store = std::make_unique<Store>(data_dir, std::move(conn), std::move(options));
  purge_expired_undo(*store, store->now());
  sweep_orphan_images(*store);
  return store;
}

// ---------------------------------------------------------------- start-up reads

std::vector<int64_t> pinned_note_ids(Store& store) {
  return with_lock(store, [](Connection& conn) {
    std::vector<int64_t> ids;
    auto stmt = conn.prepare("SELECT id FROM notes WHERE pinned=1 AND deleted=0 ORDER BY id");
    while (auto id = next_id_row(stmt)) ids.push_back(*id);
    return ids;
  });
}

bool grip_hint_due(Store& store) {
  return with_lock(store, [](Connection& conn) {
    auto stmt = conn.prepare("SELECT value=0 FROM settings WHERE key='grip_hint_seen'");
    expect_row(stmt);
    return stmt.boolean(0);
  });
}

}  // namespace velmora::store
