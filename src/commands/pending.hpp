#pragma once
// Dictation and export/sharing as the ops reach them. Until those parts of
// the program exist, each fails with a plain sentence.
#include <string>

#include <nlohmann/json.hpp>

#include "main/app.hpp"
#include "store/store.hpp"

namespace velmora::commands {

// Op "voice": start, stop or cancel dictation.
void voice_request(main::App& app, const std::string& action);

// Op "share" for every action but "print": export, QR code, clipboard, mail,
// chats, WhatsApp and the share sheet. Answers the op's reply.
nlohmann::json share_note(main::App& app, const std::string& caller, const store::Note& note, const std::string& action);

}  // namespace velmora::commands

