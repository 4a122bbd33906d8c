#pragma once
// Notes built in memory over a store on a temporary data folder (for the
// image files), PNG files made with the store's own encoder, and running the
// command-line readers (poppler, zbar, LibreOffice) on what the export wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "store/codec.hpp"
#include "store/fixture.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "util/uuid.hpp"

namespace velmora::export_::testing {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

// 3 March 2025, 14:05 in Zurich.
inline constexpr int64_t kMarch3 = 1741007100000;

// Local time is Zurich's for every test of this program.
inline const bool kZurich = [] {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return true;
}();

using store::testing::failure_of;

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A shell command's standard output; its exit status in `status`.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool have_tool(const std::string& name) {
  int status = 0;
  run("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The folder's entries by name.
inline std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : store(store::open_at(data.path() / "data")) {}

  static store::Note note(std::string title, std::string body, int64_t created_at = kMarch3) {
    store::Note n;
    n.id = 1;
    n.title = std::move(title);
    n.body = std::move(body);
    n.source = "typed";
    n.created_at = created_at;
    n.updated_at = created_at;
    return n;
  }

  // A w x h PNG in the images folder, one colour with the given alpha; the
  // attachment names it.
  store::Attachment image(uint32_t w, uint32_t h, uint32_t rgb = 0x2060C0, uint8_t alpha = 255) {
    store::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
      img.rgba[i] = static_cast<uint8_t>(rgb >> 16);
      img.rgba[i + 1] = static_cast<uint8_t>(rgb >> 8);
      img.rgba[i + 2] = static_cast<uint8_t>(rgb);
      img.rgba[i + 3] = alpha;
    }
    store::Attachment a{util::new_uuid_v4(), w, h};
    auto png = store::encode_png(img);
    fs::create_directories(store->images_dir());
    write_all(store->images_dir() / (a.id + ".png"), std::string(png.begin(), png.end()));
    return a;
  }

  fs::path out(const std::string& name) const { return folder.path() / name; }

  TempDir data;
  TempDir folder{"velmora-export"};
  std::unique_ptr<store::Store> store;
};

}  // namespace velmora::export_::testing
