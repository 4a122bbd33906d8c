#pragma once
// The operation router: one op name and its JSON arguments, from one window,
// to one JSON answer. A failure is thrown as util::Failure with the text the
// page shows.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/app.hpp"

namespace velmora::commands {

nlohmann::json route_op(main::App& app, const std::string& label, const std::string& op, const nlohmann::json& args);

// The 45 op names.
const std::vector<std::string>& op_names();

}  // namespace velmora::commands
