// The test host: runs the real core (real store in a given or temporary data
// folder, the fake shell, an empty window manager) and answers one JSON line
// on stdout for every JSON line on stdin. The protocol is in tests/README.md.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/view.hpp"
#ifdef VELMORA_BRIDGE
#include "bridge.hpp"
#endif
#include "support/test_core.hpp"
#include "util/json_args.hpp"

using nlohmann::json;
using nlohmann::ordered_json;
namespace ja = velmora::util::json_args;

namespace {

constexpr int kMaxRequestDepth = 8 * ja::kMaxDepth;

class Host {
 public:
  explicit Host(std::optional<std::filesystem::path> data_dir) : core_(std::move(data_dir)) {}

  // One request line in, one answer out. Returns false on "quit".
  bool handle(const std::string& line, ordered_json& answer) {
    json request;
    try {
      // Copying and writing values recurse: deeper lines would end the host
      // on its stack. The bound is well above the program's own, so its
      // refusal of too deep arguments stays reachable through the host.
      std::string probe = line;
      ja::repair_page_json(probe, kMaxRequestDepth);
      request = json::parse(line);
    } catch (const velmora::util::Failure& f) {
      answer["ok"] = false;
      answer["error"] = std::string("bad request: ") + f.what();
      return true;
    } catch (const json::parse_error& e) {
      answer["ok"] = false;
      answer["error"] = std::string("not JSON: ") + e.what();
      return true;
    }
    if (const auto* id = ja::find(request, "id")) answer["id"] = *id;
    try {
      if (!request.is_object()) throw velmora::util::Failure("a request is a JSON object");
      if (request.contains("quit")) {
        answer["ok"] = true;
        return false;
      }
      if (request.contains("call")) {
        call(request, answer);
      } else if (request.contains("stage")) {
        stage(request, answer);
      } else if (request.contains("command")) {
        command(request, answer);
      } else if (request.contains("events")) {
        events(request, answer);
      } else if (request.contains("window")) {
        window(request, answer);
      } else if (request.contains("advance")) {
        core_.clock += request.at("advance").get<int64_t>();
        answer["ok"] = true;
      } else {
        throw velmora::util::Failure("unknown request");
      }
    } catch (const velmora::util::Failure& f) {
      answer["ok"] = false;
      answer["error"] = f.what();
    } catch (const json::exception& e) {
      answer["ok"] = false;
      answer["error"] = std::string("bad request: ") + e.what();
    }
    return true;
  }

 private:
  static std::string label_of(const json& request) {
    auto label = ja::as_text(ja::find(request, "as"));
    if (!label) throw velmora::util::Failure("`as` (the window label) is missing");
    return *label;
  }

  static void answer_with(const velmora::testing::Outcome& outcome, ordered_json& answer) {
    answer["ok"] = outcome.ok;
    if (outcome.ok) {
      answer["reply"] = ordered_json::parse(outcome.text);
    } else {
      answer["error"] = outcome.text;
    }
  }

  // An op as the window `as`, sent as the `dispatch` command.
  void call(const json& request, ordered_json& answer) {
    auto label = label_of(request);
    ordered_json body;
    body["op"] = request.at("call");
    body["args"] = request.contains("args") ? ordered_json(request.at("args")) : ordered_json::object();
    answer_with(core_.command(label, "dispatch", ja::dump(body)), answer);
  }

  // The bytes of a file sent as the `stage_image` command.
  void stage(const json& request, ordered_json& answer) {
    auto label = label_of(request);
    std::ifstream in(request.at("stage").get<std::string>(), std::ios::binary);
    if (!in) throw velmora::util::Failure("cannot read the file");
    std::stringstream bytes;
    bytes << in.rdbuf();
    answer_with(core_.command(label, "stage_image", bytes.str(), true), answer);
  }

  // Any page command with a body given as text, as it stands.
  void command(const json& request, ordered_json& answer) {
    auto label = label_of(request);
    auto body = request.contains("body") ? request.at("body").get<std::string>() : std::string();
    answer_with(core_.command(label, request.at("command").get<std::string>(), body, ja::as_flag(ja::find(request, "binary"))),
                answer);
  }

  // The events sent to a label (those to every window included) since the
  // last read for that label; "*" reads every event with its target.
  void events(const json& request, ordered_json& answer) {
    auto label = request.at("events").get<std::string>();
    auto all = core_.shell.events();
    ordered_json list = ordered_json::array();
    size_t& seen = seen_[label];
    for (size_t i = seen; i < all.size(); ++i) {
      const auto& e = all[i];
      if (label != "*" && e.label != label && e.label != "*") continue;
      ordered_json item;
      if (label == "*") item["to"] = e.label;
      item["name"] = e.name;
      item["payload"] = ordered_json::parse(e.json);
      list.push_back(std::move(item));
    }
    seen = all.size();
    answer["ok"] = true;
    answer["events"] = std::move(list);
  }

  // Gives a label a window in the fake shell and, when `view` is given, that
  // View in the window manager; `open` also marks it wanted open.
  void window(const json& request, ordered_json& answer) {
    auto label = request.at("window").get<std::string>();
    std::optional<velmora::desktop::View> view;
    if (request.contains("view")) view = velmora::desktop::deserialize_view(request.at("view"));
    core_.give_window(label, view, ja::as_flag(ja::find(request, "open")));
    answer["ok"] = true;
  }

  velmora::testing::TestCore core_;
  std::map<std::string, size_t> seen_;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  std::optional<int> serve;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
#ifdef VELMORA_BRIDGE
    } else if (arg == "--serve" && i + 1 < argc) {
      serve = std::stoi(argv[++i]);
#endif
    } else {
      std::cerr << "usage: velmora_test_host [--data <folder>] [--serve <port>]\n";
      return 2;
    }
  }
#ifdef VELMORA_BRIDGE
  if (serve) return velmora::testing::run_bridge(data_dir, static_cast<uint16_t>(*serve));
#endif
  Host host(data_dir);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    ordered_json answer;
    bool more = host.handle(line, answer);
    std::cout << answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n" << std::flush;
    if (!more) break;
  }
  return 0;
}
