#pragma once
// A sharing platform that records every request instead of touching the
// desktop: clipboard contents, opened URLs, started scheme handlers, save
// dialogs (answered with a scripted path) and the application chooser.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "util/failure.hpp"

namespace velmora::testing {

class RecordingSharing : public export_::Platform {
 public:
  void copy_text(const std::string& text) override { record("copy_text " + text); }
  void copy_image(const store::Image& image) override {
    record("copy_image " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  void copy_files(const std::vector<std::filesystem::path>& files) override {
    std::string line = "copy_files";
    for (const auto& f : files) line += " " + f.filename().string();
    record(line);
  }
  void open_url(const std::string& url) override { record("open_url " + url); }
  bool open_with_scheme_handler(const std::string& scheme, const std::string& link,
                                const std::string& window) override {
    if (!handlers.count(scheme)) return false;
    record("scheme_handler " + window + " " + link);
    return true;
  }
  std::optional<std::filesystem::path> choose_save_path(const std::string& window, const std::string& title,
                                                        const std::string& name, const std::string& filter,
                                                        const std::string& extension) override {
    record("save_dialog " + window + " " + title + ": " + name + " " + filter + " *." + extension);
    return save_path;
  }
  void share_text(const std::string& window, const std::string& name, const std::string& text) override {
    record("share_text " + window + " " + name + " " + text);
  }

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::set<std::string> handlers;                 // schemes with a registered desktop app
  std::optional<std::filesystem::path> save_path; // the dialog's answer; none: cancelled
  std::map<std::string, std::string> failures;    // request name -> failure text

 private:
  void record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (auto f = failures.find(call.substr(0, call.find(' '))); f != failures.end()) throw util::Failure(f->second);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace velmora::testing
