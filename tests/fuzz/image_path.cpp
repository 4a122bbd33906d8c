// The image scheme's request paths. Only a canonical image name answers with
// a file, and only a file of the images folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

#include "store/store.hpp"
#include "support/temp_dir.hpp"

using namespace velmora;

namespace {

constexpr std::string_view kStored = "0b1e2f3a-4c5d-4e6f-8a7b-9c0d1e2f3a4b";

store::Store& the_store() {
  static testing::TempDir dir("velmora-fuzz");
  static std::unique_ptr<store::Store> store = [] {
    auto s = store::open_at(dir.path());
    for (const char* suffix : {".png", "_thumb.webp"}) {
      std::ofstream(s->images_dir() / (std::string(kStored) + suffix)) << "image";
    }
    // Files beside the folder that no path may reach.
    std::ofstream(dir.path() / "secret.png") << "secret";
    return s;
  }();
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const shell::SchemeResponse response = store::image_response(the_store(), path);
  std::string_view name = path;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (response.status == 200) {
    if (!store::is_image_name(name) || response.body != "image") std::abort();
    if (name.substr(0, kStored.size()) != kStored) std::abort();
  } else if (response.status != 404 || !response.body.empty()) {
    std::abort();
  }
  return 0;
}
