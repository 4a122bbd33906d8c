#include "commands/pending.hpp"

#include "util/failure.hpp"

namespace velmora::commands {

void voice_request(main::App&, const std::string&) { throw util::Failure("Diktat ist nicht verfügbar."); }

nlohmann::json share_note(main::App&, const std::string&, const store::Note&, const std::string&) {
  throw util::Failure("Diese Funktion ist nicht verfügbar.");
}

}  // namespace velmora::commands

