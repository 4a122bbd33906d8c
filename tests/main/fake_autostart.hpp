/*
 * Implements both autostart interfaces on one object, so tests see reads, writes and facility
 * calls in one ordered log. Each method logs its call before failing or acting, so a refused or
 * throwing call still appears.
 */
#pragma once
// An autostart entry and facility in memory: the entry's text, what was asked
// of them, and failures where told.
#include <optional>
#include <string>
#include <vector>

#include "main/autostart.hpp"
#include "util/failure.hpp"

namespace velmora::testing {

class FakeAutostart : public main::AutostartEntry, public main::AutostartFacility {
 public:
  std::optional<std::string> read() override {
    calls.push_back("read");
    return entry;
  }
  bool write(const std::string& command) override {
    calls.push_back("write " + command);
    // An unwritable entry keeps its old text, and write returns false.
    if (!writable) return false;
    entry = command;
    return true;
  }
  bool is_enabled() override {
    calls.push_back("is_enabled");
    if (is_enabled_failure) throw util::Failure(*is_enabled_failure);
    return enabled;
  }
  void enable() override {
    calls.push_back("enable");
    if (enable_failure) throw util::Failure(*enable_failure);
    enabled = true;
  }
  void disable() override {
    calls.push_back("disable");
    enabled = false;
  }

  std::optional<std::string> entry;
  bool writable = true;
  bool enabled = false;
  std::optional<std::string> is_enabled_failure;
  std::optional<std::string> enable_failure;
  std::vector<std::string> calls;
};

}  // namespace velmora::testing
