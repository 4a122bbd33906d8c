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

// The same answer as the JSON text the `dispatch` command sends (objects in
// byte order, invalid UTF-8 replaced); large replies are written straight to
// text, so this is the fast road for the command.
std::string route_op_text(main::App& app, const std::string& label, const std::string& op, const nlohmann::json& args);

// The 45 op names.
const std::vector<std::string>& op_names();

}  // namespace velmora::commands
