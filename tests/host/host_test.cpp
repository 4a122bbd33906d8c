// Drives the test host as a scripted client would: JSON lines in, JSON lines
// out, with the real core behind it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/test_core.hpp"

// Declared here so posix_spawn can hand this process's own environment to the spawned host.
extern char** environ;

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Runs the test host as a child process whose stdin and stdout are two pipes, so a test can talk
// to it line by line. The object owns both stream ends and the child for its whole life.
class HostProcess {
 public:
  // The `in` pipe carries requests from the test to the host, and the `out` pipe carries answers
  // back. A failed pipe or spawn aborts the test binary, so no test runs without a host.
  explicit HostProcess(const std::string& data_dir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child. They make the pipe ends its stdin and stdout and close
    // the parent's ends there. If the child kept a copy of in[1], closing `to_` here would never
    // give the host end-of-file.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = VELMORA_TEST_HOST;
    std::string flag = "--data";
    // The child sees the arguments `<host> --data <dir>`, which the host's main reads as its data
    // folder.
    char* argv[] = {program.data(), flag.data(), const_cast<char*>(data_dir.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Otherwise reading `from_` could never reach end-of-file
    // after the host exits.
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  // Closing `to_` first ends the host's getline loop, so it exits and waitpid can reap it. The
  // exit status is not checked.
  ~HostProcess() {
    fclose(to_);
    fclose(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // Sends one request and reads its one answer, keys in the order sent.
  ordered_json ask(const std::string& line) {
    // The host reads one request per line, so the newline ends the request. The flush sends it at
    // once; otherwise the buffered pipe could hold the line while both sides wait.
    fputs((line + "\n").c_str(), to_);
    fflush(to_);
    std::string answer;
    char buffer[4096];
    // fgets returns at most 4095 characters per call, so a longer answer is built up chunk by
    // chunk until its closing newline arrives.
    while (fgets(buffer, sizeof buffer, from_) != nullptr) {
      answer += buffer;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    // Parsing as ordered_json keeps the keys in the order the host wrote them, so the dump()
    // comparisons below also check key order.
    return ordered_json::parse(answer);
  }

 private:
  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// A 3×2 RGB PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12, 0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x41, 0xd2, 0x05, 0xfb,
    0x87, 0xf0, 0xb9, 0x48, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The args of a save without its revision. Tests splice it between braces and add their own
// revision.
const char* kEdit = R"("title":"Einkauf","body":"Brot","draft":false,"source":"typed","images":[])";

}  // namespace

// One host session in sequence: open the panel window, save a note, give a reader a view of it,
// archive it, read the events, then delete it and let the clock pass.
TEST(Host, SaveArchiveUndoThroughTheRealCore) {
  velmora::testing::TempDir dir;
  HostProcess host(dir.path().string());
  EXPECT_EQ(host.ask(R"({"window":"panel","open":true})").dump(), R"({"ok":true})");
  // The host copies the request's "id" into the answer before anything else, so "id" comes first.
  // A save with revision 0 answers id 1 at revision 1.
  EXPECT_EQ(host.ask(std::string(R"({"id":"a","call":"save","as":"panel","args":{)") + kEdit + R"(,"revision":0}})").dump(),
            R"({"id":"a","ok":true,"reply":{"id":1,"revision":1}})");
  // The reader's view of note 1 is why it receives "removed" once that note is archived.
  EXPECT_EQ(host.ask(R"({"window":"reader-0","view":{"kind":"note","id":1}})")["ok"], true);
  // Without an "id" in the request, the answer carries no "id" key.
  EXPECT_EQ(host.ask(R"({"call":"change","as":"panel","args":{"id":1,"kind":"archive"}})").dump(),
            R"({"ok":true,"reply":null})");
  // Events reach each label in the order they were sent.
  EXPECT_EQ(host.ask(R"({"events":"panel"})").dump(),
            R"({"ok":true,"events":[{"name":"notes-changed","payload":1},{"name":"archive-change","payload":null},)"
            R"({"name":"notes-changed","payload":2}]})");
  EXPECT_EQ(host.ask(R"({"events":"reader-0"})").dump(),
            R"({"ok":true,"events":[{"name":"removed","payload":1}]})");
  // A second read is empty because the host remembers, per label, how many events it has already
  // returned.
  EXPECT_EQ(host.ask(R"({"events":"reader-0"})").dump(), R"({"ok":true,"events":[]})");
  EXPECT_EQ(host.ask(R"({"call":"list","as":"panel","args":{"archived":true}})")["reply"]["counts"].dump(), "[0,1]");
  // After the undo window has passed, a deleted note is gone for good.
  EXPECT_EQ(host.ask(R"({"call":"change","as":"panel","args":{"id":1,"kind":"delete"}})")["ok"], true);
  EXPECT_EQ(host.ask(R"({"advance":3600})")["ok"], true);
  EXPECT_EQ(host.ask(R"({"call":"deletion-final","as":"panel","args":{"id":1}})")["reply"], true);
}

// The same request at two depths of nested args checks which side refuses it.
TEST(Host, DeeplyNestedArgumentsAreAnsweredWithAnError) {
  velmora::testing::TempDir dir;
  HostProcess host(dir.path().string());
  const auto nested = [](int depth) {
    return R"({"id":7,"call":"list","as":"panel","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Just past the program's own bound the program answers; far past it the host does.
  auto answer = host.ask(nested(200));
  // At depth 200 the line passes the host's depth probe. The core refuses it, and the answer keeps
  // id 7.
  EXPECT_EQ(answer.dump(), R"({"id":7,"ok":false,"error":"invalid args for command `dispatch`: recursion limit exceeded"})");
  // A million levels exceed the host's own bound, so it answers before parsing. That is why this
  // answer has no "id", though the request has one.
  answer = host.ask(nested(1'000'000));
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "bad request: recursion limit exceeded");
  // "quit" is answered ok and the host leaves its loop, so the destructor finds the child exiting.
  EXPECT_EQ(host.ask(R"({"quit":true})").dump(), R"({"ok":true})");
}

// Checks refused calls, the raw command path, a settings change and its event, and an image staged
// from a file then saved with a note.
TEST(Host, FailuresSettingsEventsAndImages) {
  velmora::testing::TempDir dir;
  HostProcess host(dir.path().string());
  // Op names are matched by case, so "List" is refused.
  EXPECT_EQ(host.ask(R"({"call":"List","as":"panel"})").dump(), R"({"ok":false,"error":"Unbekannte Aktion."})");
  EXPECT_EQ(host.ask(R"({"call":"website","as":"settings"})")["error"], "Unbekannte Aktion.");
  // The shell's own checks of the command.
  EXPECT_EQ(host.ask(R"({"command":"Dispatch","as":"panel","body":"{\"op\":\"list\",\"args\":{}}"})")["ok"], false);
  EXPECT_EQ(host.ask(R"({"command":"dispatch","as":"panel","body":"{\"op\":\"list\"}"})")["ok"], false);
  EXPECT_EQ(host.ask(R"({"command":"dispatch","as":"panel","body":"{\"op\":\"list\",\"args\":null}"})")["ok"], true);
  // Image data given as a JSON array instead of raw bytes is refused.
  EXPECT_EQ(host.ask(R"({"command":"stage_image","as":"panel","body":"[1,2]"})")["error"], "Bilddaten fehlen.");
  EXPECT_EQ(host.ask(R"({"call":"setting","as":"settings","args":{"key":"language","value":"it"}})")["ok"], true);
  // "settings-changed" keeps the record's field order; the reply is sorted.
  EXPECT_EQ(host.ask(R"({"events":"about"})").dump(),
            R"({"ok":true,"events":[{"name":"settings-changed","payload":{"language":"it","locale":"it",)"
            R"("autostart":true,"scale":0,"opacity":50,"panel_opacity":100}}]})");
  // The event payload kept its record's field order, but this reply comes back with its keys
  // sorted.
  EXPECT_EQ(host.ask(R"({"call":"settings","as":"about"})")["reply"].dump(),
            R"({"autostart":true,"language":"it","locale":"it","opacity":50,"panel_opacity":100,"scale":0})");
  // A staged image answers id, width, height in this order.
  velmora::testing::TempDir files;
  // The PNG is written to its own temp folder, and the host reads it back by path through "stage".
  auto png = files.path() / "small.png";
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  auto staged = host.ask(R"({"stage":")" + png.string() + R"(","as":"compose"})");
  ASSERT_EQ(staged["ok"], true) << staged.dump();
  std::vector<std::string> keys;
  // items() on an ordered_json goes in insertion order, which is the order of the host's answer
  // text.
  for (auto& [key, value] : staged["reply"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "width", "height"}));
  EXPECT_EQ(staged["reply"]["width"], 3);
  EXPECT_EQ(staged["reply"]["height"], 2);
  // The staged id is then put into a draft's images, so the saved note lists it.
  auto id = staged["reply"]["id"].get<std::string>();
  EXPECT_EQ(host.ask(std::string(R"({"call":"save","as":"compose","args":{"title":"","body":"","draft":true,)") +
                     R"("source":"typed","images":[")" + id + R"("],"revision":0}})")["ok"],
            true);
  auto note = host.ask(R"({"call":"note","as":"panel","args":{"id":1}})");
  EXPECT_EQ(note["reply"]["images"].dump(), R"([{"height":2,"id":")" + id + R"(","width":3}])");
  // A line that is not JSON gets ok false, and the host stays up for the quit that follows.
  EXPECT_EQ(host.ask("not json")["ok"], false);
  EXPECT_EQ(host.ask(R"({"quit":true})").dump(), R"({"ok":true})");
}
