#include "commands/router.hpp"

#include "util/failure.hpp"

namespace velmora::commands {

nlohmann::json route_op(main::App&, const std::string&, const std::string&, const nlohmann::json&) {
  throw util::Failure("Unbekannte Aktion.");
}

}  // namespace velmora::commands
