// The request side of dictation and the hand-written event payloads.
#include <gtest/gtest.h>

#include "support/test_core.hpp"
#include "util/failure.hpp"
#include "voice/voice.hpp"

namespace velmora::voice {
namespace {

// Receives with a zero timeout, so it stops as soon as the channel is empty and returns every
// command queued since the previous drain, in order.
std::vector<VoiceCommand> drain(VoiceChannel& channel) {
  std::vector<VoiceCommand> out;
  VoiceCommand c;
  while (channel.receive(c, std::chrono::milliseconds(0)) == VoiceChannel::Received::message) out.push_back(c);
  return out;
}

// Each row is checked after its request. A start from inactive raises the session by one (0→1,
// 2→3). A repeated start sends nothing. A stop keeps the session and is sent even when nothing is
// active. Each cancel raises the session (1→2, 3→4) and clears the flag.
TEST(VoiceRequest, StartStopAndCancelMoveTheFlagAndTheSession) {
  auto channel = std::make_shared<VoiceChannel>();
  auto flags = std::make_shared<VoiceFlags>();
  Voice voice(channel, flags);
  struct Row {
    const char* action;
    bool active;
    uint64_t session;
    std::vector<std::pair<uint8_t, uint64_t>> sent;
  };
  const Row rows[] = {
      {"start", true, 1, {{VoiceCommand::start, 1}}},
      {"start", true, 1, {}},  // already active: nothing is sent
      {"stop", false, 1, {{VoiceCommand::stop, 1}}},
      {"stop", false, 1, {{VoiceCommand::stop, 1}}},
      {"cancel", false, 2, {{VoiceCommand::cancel, 2}}},
      {"start", true, 3, {{VoiceCommand::start, 3}}},
      {"cancel", false, 4, {{VoiceCommand::cancel, 4}}},
  };
  for (const Row& row : rows) {
    voice.request(row.action);
    EXPECT_EQ(flags->active.load(), row.active) << row.action;
    EXPECT_EQ(flags->session.load(), row.session) << row.action;
    std::vector<std::pair<uint8_t, uint64_t>> sent;
    for (auto c : drain(*channel)) sent.emplace_back(c.kind, c.session);
    EXPECT_EQ(sent, row.sent) << row.action;
  }
}

// Action names match exactly: "Start" with a capital and the empty string fail like an unknown
// word, and none of them touches the session.
TEST(VoiceRequest, FailuresOfTheRequest) {
  auto channel = std::make_shared<VoiceChannel>();
  auto flags = std::make_shared<VoiceFlags>();
  Voice voice(channel, flags);
  for (const char* action : {"Start", "pause", ""}) {
    try {
      voice.request(action);
      ADD_FAILURE() << action;
    } catch (const util::Failure& e) {
      EXPECT_STREQ(e.what(), "Unbekannte Aufnahmeaktion.");
    }
  }
  EXPECT_EQ(flags->session.load(), 0u);

  // The flag is set before the send fails, so the second start sees an active dictation and
  // returns without trying the closed channel.
  channel->close();  // the worker is gone
  try {
    voice.request("start");
    ADD_FAILURE() << "sent";
  } catch (const util::Failure& e) {
    EXPECT_STREQ(e.what(), "Diktat ist nicht verfügbar.");
  }
  // the flag stays set: later starts succeed without sending
  EXPECT_TRUE(flags->active.load());
  EXPECT_NO_THROW(voice.request("start"));
}

TEST(VoicePayloads, AreCompactJsonInFieldOrder) {
  EXPECT_EQ(voice_payload("recording", 100, "", 7), R"({"phase":"recording","progress":100,"text":"","session":7})");
  EXPECT_EQ(voice_payload("done", 100, "Sag \"hallo\"\\\n\x01 grüezi", 0),
            R"({"phase":"done","progress":100,"text":"Sag \"hallo\"\\\n\u0001 grüezi","session":0})");
  EXPECT_EQ(voice_payload("error", 0, "bad \xC3", 0), "{\"phase\":\"error\",\"progress\":0,\"text\":\"bad \xEF\xBF\xBD\",\"session\":0}");
  EXPECT_EQ(wave_payload(7, {{-120, 340}, {-5, 7}}), R"({"session":7,"pairs":[[-120,340],[-5,7]]})");
  EXPECT_EQ(wave_payload(18446744073709551615u, {{-32768, 32767}}),
            R"({"session":18446744073709551615,"pairs":[[-32768,32767]]})");
}

// Op "voice" reaches the registered dictation; without one it says so.
TEST(VoiceOp, GoesToTheRegisteredDictation) {
  // Only the first start reaches the channel: "halt" fails as an unknown action and the call from
  // note-4 is refused before anything is sent, hence one drained command.
  testing::TestCore core;
  EXPECT_EQ(core.call("compose", "voice", {{"action", "start"}}).text, "Diktat ist nicht verfügbar.");
  auto channel = std::make_shared<VoiceChannel>();
  auto flags = std::make_shared<VoiceFlags>();
  Voice voice(channel, flags);
  core.app.voice = &voice;
  EXPECT_EQ(core.call("compose", "voice", {{"action", "start"}}).text, "null");
  EXPECT_EQ(core.call("compose", "voice", {{"action", "halt"}}).text, "Unbekannte Aufnahmeaktion.");
  EXPECT_EQ(core.call("note-4", "voice", {{"action", "stop"}}).text, "Das Diktat gehört in eine neue Notiz.");
  EXPECT_EQ(drain(*channel).size(), 1u);
  // The Voice is declared after the core and so is destroyed first; clearing the pointer leaves
  // the core holding no dangling address.
  core.app.voice = nullptr;
}

}  // namespace
}  // namespace velmora::voice
