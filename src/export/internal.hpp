#pragma once
// Helpers shared by the export module's files; not part of its interface.
#include <string>

#include "store/store.hpp"

namespace velmora::export_ {

inline std::string display_title(const store::Note& note) {
  return store::display_title(note.title, note.body, !note.images.empty(), note.created_at);
}

// The whole content of a file; fails with the system's message.
std::string read_file(const std::filesystem::path& path);

// The file of a note's image ("<id>.png" in the images folder).
std::filesystem::path image_file(const store::Store& store, const store::Attachment& image);

}  // namespace velmora::export_
