#pragma once
// The speech model: the file `models/ggml-base.bin` in the data folder,
// accepted only when its SHA-256 equals the compiled-in digest, fetched once
// over HTTPS when missing or unproven, and loaded as a whisper.cpp context.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "voice/transcribe.hpp"

namespace velmora::voice {

// One published revision of whisper.cpp's multilingual base model and its digest.
inline constexpr std::string_view kModelUrl =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-base.bin";
inline constexpr std::string_view kModelSha256 = "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe";
inline constexpr uint64_t kAssumedModelSize = 147'951'465;  // for the progress when no length is announced
inline constexpr uint64_t kMaxModelDownload = 160'000'000;
inline constexpr std::size_t kDownloadBlock = 65'536;
inline constexpr std::size_t kVerifyBlock = 8'192;

// Where the model comes from. The program uses the compiled-in pair; only
// tests point it elsewhere.
struct ModelSource {
  std::string url{kModelUrl};
  std::string sha256{kModelSha256};
};

// A blocking HTTP GET.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Calls `on_head` once the response head is in (with the exact body length
  // when announced), also for an empty body, then `on_body` with each block of
  // at most 65,536 bytes in order, and `on_wait` about once a second or more
  // often while the request runs, also while no data arrives. A throw from any
  // of them ends the transfer and passes on. A transport failure, a time-out or
  // a status that is not a success throws util::Failure with the client's own message.
  virtual void get(const std::string& url, const std::function<void(std::optional<uint64_t> length)>& on_head,
                   const std::function<void(std::string_view block)>& on_body,
                   const std::function<void()>& on_wait) = 0;
};

struct CurlOptions {
  // Trust only this certificate file instead of the system's (tests).
  std::optional<std::filesystem::path> ca_file;
};
// libcurl: connection time-out 15 s, 600 s for the whole request, TLS,
// redirects over HTTPS, proxies from the environment.
std::shared_ptr<HttpClient> curl_http_client(CurlOptions options = {});

// What the model step works with.
struct ModelJob {
  std::filesystem::path data_dir;
  HttpClient& http;
  const ModelSource& source;
  const std::atomic<bool>& active;                 // the user still wants the dictation
  std::function<void(uint8_t percent)> progress;  // "loading" with this percentage
};

std::filesystem::path model_path(const std::filesystem::path& data_dir);

// Removes what interrupted downloads left in the model folder: temporary files
// unchanged for longer than any download may run (its request ends after 600 s).
void remove_stale_downloads(const std::filesystem::path& data_dir);

// Makes the model file present and proven; returns its path.
std::filesystem::path ensure_model(const ModelJob& job);

// Fetches the model into a temporary file beside `path` and moves it there
// once its digest is proven; the old file stays untouched until then.
void download_model(const ModelJob& job, const std::filesystem::path& path);

// The lower-case hex SHA-256 of a whole file (8 KiB reads). Failure: the system's message.
std::string file_sha256(const std::filesystem::path& path);

// Loads the proven file: GPU off, flash attention off, GPU device 0, no DTW.
std::shared_ptr<Model> load_model(Engine& engine, const std::filesystem::path& path);

}  // namespace velmora::voice
