// Image attachments: names and paths of the image files, staging pasted
// images, unstaging, and the answers of the image scheme.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "store/codec.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "util/uuid.hpp"

namespace velmora::store {

namespace {

constexpr std::string_view kThumbSuffix = "_thumb.webp";
constexpr std::string_view kPngSuffix = ".png";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Fails with the system's own message.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Mode "x" opens exclusively: the open fails when the file already exists, so an existing image
  // is never overwritten.
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (f == nullptr) throw util::Failure(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved before `fclose`, which may change `errno`.
  const int write_errno = errno;
  // A failed write reports the write's error; a good write followed by a failed close reports the
  // close's error.
  if (std::fclose(f) != 0 || !written) throw util::Failure(std::strerror(written ? errno : write_errno));
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Missing paths and non-regular files such as directories give no body instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return body;
}

}  // namespace

bool is_image_name(std::string_view name) {
  std::string_view stem;
  if (name.size() > 10 && ends_with(name, kThumbSuffix)) {
    stem = name.substr(0, name.size() - kThumbSuffix.size());
  } else if (ends_with(name, kPngSuffix)) {
    stem = name.substr(0, name.size() - kPngSuffix.size());
  } else {
    return false;
  }
  // Only a stem in canonical UUID form passes, as in "<uuid>.png" or "<uuid>_thumb.webp".
  return util::is_canonical_uuid(stem);
}

std::filesystem::path image_path(const Store& store, std::string_view name) {
  // Every path is built from a checked name, so a name without the expected form never reaches the
  // images directory.
  if (!is_image_name(name)) throw util::Failure("Ungültiger Bildname.");
  return store.images_dir() / std::string(name);
}

Attachment import_image(Store& store, std::string_view bytes) {
  // The image is checked before decoding; the stored width and height are those of the original,
  // not of the thumbnail.
  const ImageInfo info = check_image(bytes);
  Image image = decode_image(bytes);
  Attachment attachment{util::new_uuid_v4(), info.width, info.height};
  const std::string file = attachment.id + std::string(kPngSuffix);
  const std::string thumb = attachment.id + std::string(kThumbSuffix);
  const auto file_path = store.images_dir() / file;
  const auto thumb_path = store.images_dir() / thumb;
  try {
    // The full image goes to disk as PNG before `image` is replaced by its resized copy for the
    // thumbnail.
    write_file(file_path, encode_png(image));
    const auto [tw, th] = thumbnail_size(image.width, image.height);
    image = resize(image, tw, th);
    write_file(thumb_path, encode_webp_lossless(image));
    // The row is inserted without a note, so the image is staged until `sync_attachments` claims
    // it when a note is saved.
    with_lock(store, [&](Connection& conn) {
      conn.prepare("INSERT INTO attachments(id,file,thumb,width,height) VALUES(?,?,?,?,?)")
          .bind(1, attachment.id)
          .bind(2, file)
          .bind(3, thumb)
          .bind(4, static_cast<int64_t>(info.width))
          .bind(5, static_cast<int64_t>(info.height))
          .run();
    });
  } catch (...) {
    // On any failure both files are removed, errors ignored because either may not exist yet, and
    // the exception passes on.
    std::error_code ignored;
    std::filesystem::remove(file_path, ignored);
    std::filesystem::remove(thumb_path, ignored);
    throw;
  }
  return attachment;
}

void unstage_image(Store& store, std::string_view id) {
  with_lock(store, [&](Connection& conn) {
    // Only a staged row is removed; an id already attached to a note is left untouched without
    // error.
    conn.prepare("DELETE FROM attachments WHERE id=? AND note_id IS NULL").bind(1, id).run();
  });
  // The row is gone for good; files the sweep leaves stay listed for the next one.
  try {
    // A failed sweep is only logged; the deleted row is not restored.
    collect_garbage(store);
  } catch (const std::exception& e) {
    std::cerr << "velmora: garbage sweep after unstaging failed: " << e.what() << "\n";
  }
}

shell::SchemeResponse image_response(const Store& store, std::string_view path) {
  shell::SchemeResponse not_found{404, "", "", {}};
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Invalid names give 404 before `image_path`, which would otherwise throw.
  if (!is_image_name(path)) return not_found;
  auto body = read_file(image_path(store, path));
  if (!body) return not_found;
  shell::SchemeResponse response;
  response.status = 200;
  response.content_type = ends_with(path, kPngSuffix) ? "image/png" : "image/webp";
  response.body = std::move(*body);
  response.headers = {{"Content-Type", response.content_type},
                      {"Cache-Control", "private, max-age=86400, immutable"}};
  return response;
}

}  // namespace velmora::store
