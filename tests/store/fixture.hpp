#pragma once
// A store on a fresh temporary data folder with a settable clock and system
// language, plus direct SQL for looking at what the store wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "store/sqlite.hpp"
#include "support/failure_text.hpp"
#include "support/temp_dir.hpp"
#include "store/store.hpp"

namespace velmora::store::testing {

using velmora::testing::TempDir;

using velmora::testing::failure_of;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store = reopen(); }

  std::unique_ptr<Store> reopen() {
    store.reset();
    Options options;
    options.clock = [this] { return clock; };
    options.system_language = [this] { return language; };
    return open_at(dir.path(), options);
  }

  std::filesystem::path images() const { return dir.path() / "images"; }

  // Runs SQL directly on the store's connection.
  void exec(const std::string& sql) {
    with_lock(*store, [&](Connection& conn) { conn.exec(sql.c_str()); });
  }
  int64_t query_int(const std::string& sql) {
    return with_lock(*store, [&](Connection& conn) {
      auto stmt = conn.prepare(sql);
      expect_row(stmt);
      return stmt.int64(0);
    });
  }
  std::string query_text(const std::string& sql) {
    return with_lock(*store, [&](Connection& conn) {
      auto stmt = conn.prepare(sql);
      expect_row(stmt);
      return stmt.text(0);
    });
  }

  // A new typed note; answers its id.
  int64_t add_note(const std::string& title, const std::string& body = "", std::vector<std::string> images = {}) {
    Edit edit;
    edit.title = title;
    edit.body = body;
    edit.source = "typed";
    edit.images = std::move(images);
    return save_note(*store, edit, false).id;
  }

  // An edit of an existing note at its current revision.
  Edit edit_of(int64_t id) {
    Note note = load_note(*store, id);
    Edit edit;
    edit.id = id;
    edit.title = note.title;
    edit.body = note.body;
    edit.source = note.source;
    edit.draft = note.draft;
    edit.revision = note.revision;
    for (const auto& a : note.images) edit.images.push_back(a.id);
    return edit;
  }

  TempDir dir;
  int64_t clock = 1700000000000;
  std::string language = "de_CH.UTF-8";
  std::unique_ptr<Store> store;
};

}  // namespace velmora::store::testing
