/*
 * Maps an op name to its handler by an exact byte match over a fixed table of 45 entries, then
 * runs that handler against the app's store. route_op and route_op_text share the one path through
 * run and differ only in the want_text flag passed in the Call. The text form keeps the handler's
 * own json_text when it wrote one and otherwise dumps the value. op_names exposes the table's
 * names in table order, and a missing store or an unknown name is thrown as util::Failure carrying
 * the page's text.
 */
#include "commands/router.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "commands/ops.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

namespace velmora::commands {

namespace {

// The search is linear and stops at the first match, so each name must appear once for its handler
// to be reachable; the order here is also the order op_names returns.
constexpr std::pair<std::string_view, ops::Op> kOps[] = {
    {"list", ops::list},
    {"note", ops::note},
    {"save", ops::save},
    {"undo", ops::undo},
    {"change", ops::change},
    {"deletion-final", ops::deletion_final},
    {"unstage", ops::unstage},
    {"voice-drafts", ops::voice_drafts},
    {"menu-note", ops::menu_note},
    {"saved-height", ops::saved_height},
    {"opacity", ops::opacity},
    {"preview-opacity", ops::preview_opacity},
    {"setting", ops::setting},
    {"settings", ops::settings},
    {"share", ops::share},
    {"print", ops::print},
    {"voice", ops::voice},
    {"website", ops::website},
    {"open", ops::open},
    {"follow", ops::follow},
    {"park", ops::park},
    {"park-window", ops::park_window},
    {"remove-window", ops::remove_window},
    {"drop", ops::drop},
    {"ready", ops::ready},
    {"context", ops::context},
    {"panel", ops::panel},
    {"panel-pin", ops::panel_pin},
    {"panel-pointer", ops::panel_pointer},
    {"panel-hover-point", ops::panel_hover_point},
    {"preview-card", ops::preview_card},
    {"reset", ops::reset},
    {"height", ops::height},
    {"geometry", ops::geometry},
    {"display-layout", ops::display_layout},
    {"cursor", ops::cursor},
    {"notice", ops::notice},
    {"outside", ops::outside},
    {"compose-next", ops::compose_next},
    {"compose-present", ops::compose_present},
    {"compose-dismiss", ops::compose_dismiss},
    {"compose-pin", ops::compose_pin},
    {"note-foreground", ops::note_foreground},
    {"shutdown", ops::shutdown},
    {"cancel-quit", ops::cancel_quit},
};
static_assert(std::size(kOps) == 45);

}  // namespace

const std::vector<std::string>& op_names() {
  // Built once on the first call; a function-local static is initialised thread-safely, and the
  // returned reference stays valid for the rest of the program.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (auto [name, op] : kOps) out.emplace_back(name);
    return out;
  }();
  return names;
}

namespace {

ops::Reply run(main::App& app, const std::string& label, const std::string& op, const nlohmann::json& args,
               bool want_text) {
  // The store is checked before the name, so an unknown op still reports the missing store first.
  if (app.store == nullptr) throw util::Failure("Datenbank vorübergehend nicht verfügbar.");
  // Exact bytes: no case folding, no trimming, no prefixes.
  for (auto [name, run] : kOps) {
    if (name == op) return run(ops::Call{app, *app.store, label, args, want_text});
  }
  throw util::Failure("Unbekannte Aktion.");
}

}  // namespace

nlohmann::json route_op(main::App& app, const std::string& label, const std::string& op, const nlohmann::json& args) {
  return run(app, label, op, args, false).value;
}

std::string route_op_text(main::App& app, const std::string& label, const std::string& op, const nlohmann::json& args) {
  auto reply = run(app, label, op, args, true);
  // An empty json_text means the handler filled only value, which is then dumped; otherwise the
  // handler's text is moved out without a second serialisation.
  return reply.json_text.empty() ? util::json_args::dump(reply.value) : std::move(reply.json_text);
}

}  // namespace velmora::commands
