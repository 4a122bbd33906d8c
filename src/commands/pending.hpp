#pragma once
// Dictation as the op reaches it: without a registered `Voice` it fails with
// a plain sentence.
#include <string>

#include <nlohmann/json.hpp>

#include "main/app.hpp"
#include "store/store.hpp"

namespace velmora::commands {

// Op "voice": start, stop or cancel dictation.
void voice_request(main::App& app, const std::string& action);

}  // namespace velmora::commands

