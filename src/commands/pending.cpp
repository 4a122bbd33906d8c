/*
 * Forwards a dictation action to app.voice, or fails with a plain message when none is registered.
 */
#include "commands/pending.hpp"

#include "util/failure.hpp"
#include "voice/voice.hpp"

namespace velmora::commands {

void voice_request(main::App& app, const std::string& action) {
  if (!app.voice) throw util::Failure("Diktat ist nicht verfügbar.");
  app.voice->request(action);
}

}  // namespace velmora::commands

