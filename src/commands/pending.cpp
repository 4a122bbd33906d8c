#include "commands/pending.hpp"

#include "util/failure.hpp"

namespace velmora::commands {

void voice_request(main::App&, const std::string&) { throw util::Failure("Diktat ist nicht verfügbar."); }

}  // namespace velmora::commands

