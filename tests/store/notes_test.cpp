#include <gtest/gtest.h>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, SavesAndLoadsANewNote) {
  Edit edit;
  edit.title = "Einkauf";
  edit.body = "Milch\nBrot";
  edit.source = "typed";
  const SavedNote saved = save_note(*store, edit, false);
  EXPECT_EQ(saved.revision, 1);
  const Note note = load_note(*store, saved.id);
  EXPECT_EQ(note.title, "Einkauf");
  EXPECT_EQ(note.body, "Milch\nBrot");
  EXPECT_EQ(note.source, "typed");
  EXPECT_EQ(note.created_at, clock);
  EXPECT_EQ(note.updated_at, clock);
  EXPECT_FALSE(note.archived || note.draft || note.pinned || note.always_on_top);
  EXPECT_FALSE(note.opacity.has_value());
  EXPECT_FALSE(note.restore_height.has_value());
  EXPECT_TRUE(note.images.empty());
}

}  // namespace
}  // namespace velmora::store
