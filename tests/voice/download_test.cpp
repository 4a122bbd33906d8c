// The model check and download against a local HTTPS server whose
// self-signed certificate only the test's client trusts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "https_server.hpp"
#include "support/temp_dir.hpp"
#include "util/failure.hpp"
#include "voice/model.hpp"

namespace velmora::voice {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the whole body the route would serve by asking its body function for every byte from
// offset 0.
std::string body_of(const HttpsServer::Route& route) {
  std::string out(route.size, '\0');
  route.body(0, out.data(), out.size());
  return out;
}

// Gives each test its own folders for the server's certificate and for the data, a client that
// trusts only that certificate, the cancel flag and a log of progress reports.
struct Download : ::testing::Test {
  testing::TempDir tls;
  testing::TempDir data;
  HttpsServer server{tls.path()};
  std::shared_ptr<HttpClient> client = curl_http_client({server.certificate()});
  ModelSource source;
  std::atomic<bool> active{true};
  std::vector<int> progress;
  std::function<void(int)> on_progress;  // runs inside each progress report

  fs::path model() { return model_path(data.path()); }

  // Serves `route` at /model and expects the file to be proven with its digest.
  void serve(const HttpsServer::Route& route, const std::string& path = "/model") {
    server.route(path, route);
    source.url = server.url(path);
    source.sha256 = HttpsServer::sha256(route);
  }

  // The model step; the failure's text, or "" when the file was proven.
  std::string ensure() {
    progress.clear();
    // The progress callback logs each percentage and then runs on_progress, so a test can look at
    // the files while the download runs.
    const ModelJob job{data.path(), *client, source, active, [this](uint8_t p) {
                         progress.push_back(p);
                         if (on_progress) on_progress(p);
                       }};
    std::string failure;
    try {
      EXPECT_EQ(ensure_model(job), model());
    } catch (const util::Failure& e) {
      failure = e.what();
    }
    // at most 100 reports, rising
    EXPECT_LE(progress.size(), 100u);
    // Reports must rise strictly, so each percentage is reported at most once.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
    return failure;
  }

  std::optional<fs::path> temp_file() {
    if (!fs::exists(model().parent_path())) return std::nullopt;
    for (const auto& e : fs::directory_iterator(model().parent_path()))
      if (e.path().filename().string().rfind(".tmp", 0) == 0) return e.path();
    return std::nullopt;
  }

  void put_model(const std::string& bytes) {
    fs::create_directories(model().parent_path());
    std::ofstream(model(), std::ios::binary) << bytes;
  }
};

TEST_F(Download, AProvenFileIsNotFetchedAgain) {
  serve(HttpsServer::sized(300'000));
  EXPECT_EQ(ensure(), "");
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(read_file(model()), body_of(HttpsServer::sized(300'000)));
  EXPECT_EQ(ensure(), "");
  // The second run finds the file proven by its digest: it reports only 100 and sends no second
  // request.
  EXPECT_EQ(progress, std::vector<int>{100});
  EXPECT_EQ(server.requests("/model"), 1);
  EXPECT_FALSE(temp_file());
}

TEST_F(Download, OneChangedByteIsFetchedAgainAndTheOldFileStaysUntilTheNewOneIsProven) {
  const HttpsServer::Route route = HttpsServer::sized(300'000);
  serve(route);
  std::string old = body_of(route);
  // Flips one bit in the middle, so the size stays the same and only the digest tells the files
  // apart.
  old[150'000] ^= 1;
  put_model(old);
  bool checked = false;
  // The first report comes during the download. The old model must still be in place, with the
  // temporary file beside it.
  on_progress = [&](int) {
    if (checked) return;
    checked = true;
    EXPECT_EQ(read_file(model()), old);
    EXPECT_TRUE(temp_file());
  };
  EXPECT_EQ(ensure(), "");
  EXPECT_TRUE(checked);
  EXPECT_EQ(read_file(model()), body_of(route));
  EXPECT_EQ(server.requests("/model"), 1);
  EXPECT_FALSE(temp_file());
}

// Without a length the progress is measured against 147,951,465 bytes, so a
// larger body sits at 99 until it is proven.
TEST_F(Download, ABodyWithoutALengthReportsAgainstTheAssumedSizeAndStaysAt99) {
  serve(HttpsServer::chunked(150'000'000));
  int reports_at_99 = 0;
  on_progress = [&](int p) {
    if (p == 100) return;
    const auto tmp = temp_file();
    ASSERT_TRUE(tmp);
    const uint64_t downloaded = fs::file_size(*tmp);
    // The percentage is the temporary file's size against kAssumedModelSize, capped at 99. With
    // 150,000,000 bytes it reaches 99 before the end, and rising reports allow only one report of
    // 99.
    EXPECT_EQ(p, std::min<uint64_t>(99, downloaded * 100 / kAssumedModelSize)) << downloaded;
    reports_at_99 += p == 99;
  };
  EXPECT_EQ(ensure(), "");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[progress.size() - 2], 99);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(reports_at_99, 1);
}

TEST_F(Download, FailuresLeaveNoFileBehind) {
  struct Row {
    const char* name;
    HttpsServer::Route route;
    std::function<void(Download&)> setup;
    std::string failure;
  };
  // The rows cover a size over the limit, an empty body against the real digest, a digest of
  // zeros, a 404 with curl's text, and a cancel once progress reaches 10.
  const Row rows[] = {
      {"160,000,001 bytes", HttpsServer::sized(160'000'001), nullptr, "Unerwartete Modellgrösse."},
      {"an empty body", HttpsServer::sized(0), [](Download& t) { t.source.sha256 = std::string(kModelSha256); },
       "Die Prüfsumme des Sprachmodells stimmt nicht."},
      {"another file than the digest names",
       HttpsServer::sized(1'000),
       [](Download& t) { t.source.sha256 = std::string(64, '0'); },
       "Die Prüfsumme des Sprachmodells stimmt nicht."},
      {"a missing file on the server", HttpsServer::answer(404), [](Download& t) { t.source.url = t.server.url("/missing"); },
       "The requested URL returned error: 404"},
      {"a cancel mid-download",
       HttpsServer::sized(2'000'000),
       [](Download& t) { t.on_progress = [&t](int p) { if (p >= 10) t.active = false; }; },
       "Download abgebrochen."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    active = true;
    on_progress = nullptr;
    // Removing the models folder lets each row start with no model and no temporary file.
    fs::remove_all(data.path() / "models");
    serve(row.route);
    if (row.setup) row.setup(*this);
    EXPECT_EQ(ensure(), row.failure);
    EXPECT_FALSE(fs::exists(model()));
    EXPECT_FALSE(temp_file());
  }
}

// A server that takes the request and sends nothing, not even a head: a
// cancel still ends the download (in about a second; ten are allowed here)
// instead of holding the worker until the request's time-out.
TEST_F(Download, ACancelEndsADownloadThatGetsNoByte) {
  serve(HttpsServer::silence());
  // Runs the step on another thread, since it blocks until the cancel.
  auto result = std::async(std::launch::async, [this] { return ensure(); });
  while (server.requests("/model") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the transfer sits idle
  active = false;
  const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Hanging up after the wait lets a stuck download end so the test can finish, while ended still
  // records whether the cancel alone was enough.
  server.hang_up();  // a download still waiting ends with the connection
  EXPECT_TRUE(ended) << "the download still waits for its first byte";
  EXPECT_EQ(result.get(), "Download abgebrochen.");
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(fs::exists(model()));
  EXPECT_FALSE(temp_file());
}

TEST_F(Download, AFailedDownloadKeepsTheOldFile) {
  put_model("an older model");
  serve(HttpsServer::sized(1'000));
  // A digest that the served body does not match.
  source.sha256 = std::string(64, 'f');
  EXPECT_EQ(ensure(), "Die Prüfsumme des Sprachmodells stimmt nicht.");
  EXPECT_EQ(read_file(model()), "an older model");
  EXPECT_FALSE(temp_file());
}

TEST_F(Download, TheRedirectOfThePinnedAddressIsFollowed) {
  const HttpsServer::Route file = HttpsServer::sized(70'000);
  server.route("/file", file);
  // /pinned answers with a 302 that points at /file.
  server.route("/pinned", HttpsServer::answer(302, server.url("/file")));
  source.url = server.url("/pinned");
  source.sha256 = HttpsServer::sha256(file);
  EXPECT_EQ(ensure(), "");
  EXPECT_EQ(read_file(model()), body_of(file));
}

TEST_F(Download, AFileThatCannotBeReadIsNotFetched) {
  // With a folder at the model's path, reading fails before any request is made, and the system's
  // text is the failure.
  fs::create_directories(model());  // open works, read fails, also for root
  serve(HttpsServer::sized(1'000));
  EXPECT_EQ(ensure(), "Is a directory");
  EXPECT_EQ(server.requests("/model"), 0);
}

TEST_F(Download, AProvenFileAfterTheUserStoppedStaysForTheNextStart) {
  const HttpsServer::Route route = HttpsServer::sized(1'000);
  serve(route);
  put_model(body_of(route));
  // Cleared before the step starts. The existing file is proven but kept, and the step fails with
  // the recording's stop message rather than the download's cancel text.
  active = false;
  EXPECT_EQ(ensure(), "Aufnahme abgebrochen.");
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(read_file(model()), body_of(route));
}

// The program's own client trusts the system's authorities, not the test's certificate.
TEST_F(Download, TheProgramsClientRefusesTheTestCertificate) {
  serve(HttpsServer::sized(1'000));
  // Replaces the fixture's client with one that has no extra certificate, so the handshake fails
  // with curl's certificate text.
  client = curl_http_client();
  EXPECT_EQ(ensure().rfind("SSL certificate problem", 0), 0u);
  EXPECT_FALSE(fs::exists(model()));
}

}  // namespace
}  // namespace velmora::voice
