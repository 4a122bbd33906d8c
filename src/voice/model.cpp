/*
 * Keeps the speech model file present and proven. ensure_model hashes any existing file with
 * file_sha256 and calls download_model only when the file is absent or its digest differs.
 * download_model streams the HTTP body through one Sha256 and into a temporary file that is
 * created once the response head arrives. It reports percentages and checks job.active in every
 * callback, and it moves the file onto the target path only after the digest of the whole body
 * matches. Sha256 wraps an OpenSSL EVP context, and hex() finalises it, so each instance yields
 * one digest.
 */
#include "voice/model.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "util/failure.hpp"
#include "util/temp_file.hpp"

namespace fs = std::filesystem;

namespace velmora::voice {
namespace {

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw util::Failure("EVP_DigestInit_ex failed");
  }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

  // Finalises the context, so call it once after the last update. Each digest byte becomes two
  // lower-case characters, high nibble first: 0x3f gives "3f", and SHA-256's 32 bytes give 64
  // characters.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_, digest, &size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out.push_back(kHex[digest[i] >> 4]);
      out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Turns an errno value into util::Failure carrying the system's message text.
[[noreturn]] void fail_errno(int error) { throw util::Failure(std::strerror(error)); }

}  // namespace

fs::path model_path(const fs::path& data_dir) { return data_dir / "models" / "ggml-base.bin"; }

void remove_stale_downloads(const fs::path& data_dir) {
  // Well past the request's time-out, so another copy's download is never hit.
  util::remove_stale_temp_files(model_path(data_dir).parent_path(), std::chrono::minutes(15));
}

// Reads the whole file in kVerifyBlock pieces into one Sha256. Closer closes the descriptor on
// every exit, including the throws from fail_errno and the Sha256 constructor.
std::string file_sha256(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Sha256 hash;
  char buffer[kVerifyBlock];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of failing the check.
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    if (n == 0) break;
    hash.update(buffer, static_cast<std::size_t>(n));
  }
  return hash.hex();
}

fs::path ensure_model(const ModelJob& job) {
  const fs::path path = model_path(job.data_dir);
  std::error_code ec;
  // The models folder is made first, so a download's temporary file has a parent to live in.
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw util::Failure(ec.message());

  struct stat st {};
  // A file that is there but cannot be read fails here and is not fetched again.
  const bool proven = ::stat(path.c_str(), &st) == 0 && file_sha256(path) == job.source.sha256;
  if (!proven) download_model(job, path);

  // The proven file stays for the next start.
  if (!job.active.load()) throw util::Failure("Aufnahme abgebrochen.");
  // 100 is reported only here, because download_model caps its own percentages at 99.
  if (job.progress) job.progress(100);
  return path;
}

void download_model(const ModelJob& job, const fs::path& path) {
  std::optional<util::TempFile> temp;
  Sha256 hash;
  // Starts at the assumed size, so percentages work even when the head announces no length.
  uint64_t expected = kAssumedModelSize;
  uint64_t downloaded = 0;
  uint8_t last_percent = 0;

  auto check_cancel = [&] {
    if (!job.active.load()) throw util::Failure("Download abgebrochen.");
  };
  auto head = [&](std::optional<uint64_t> length) {
    // An announced length of 0 becomes 1, so the percentage division below never divides by zero.
    // The temporary file exists only from here on, after check_status has accepted the response.
    expected = length ? std::max<uint64_t>(1, *length) : kAssumedModelSize;
    temp.emplace(path.parent_path());
    check_cancel();
  };
  job.http.get(
      job.source.url, head,
      [&](std::string_view block) {
        downloaded += block.size();
        // A block that lifts the total past kMaxModelDownload is neither hashed nor written, and
        // the throw ends the transfer.
        if (downloaded > kMaxModelDownload) throw util::Failure("Unerwartete Modellgrösse.");
        hash.update(block.data(), block.size());
        temp->write(block);
        // With expected 147,951,465 and 73,975,733 bytes in, 7,397,573,300 / 147,951,465 gives 50.
        // The cap keeps the value at 99 when more bytes arrive than announced or assumed.
        const auto percent = static_cast<uint8_t>(std::min<uint64_t>(99, downloaded * 100 / expected));
        // Progress is reported only when the whole percentage changes, not for every 64 KiB block.
        if (percent != last_percent) {
          last_percent = percent;
          if (job.progress) job.progress(percent);
        }
        check_cancel();
      },
      // Also while no byte arrives: a quit must not wait for the server.
      check_cancel);
  if (!temp) head(std::nullopt);  // a client that saw no head: an empty body

  // The digest covers every byte received. On a mismatch the temporary file is never persisted,
  // and the file at path is left as it was.
  if (hash.hex() != job.source.sha256) throw util::Failure("Die Prüfsumme des Sprachmodells stimmt nicht.");
  temp->sync();
  temp->persist(path);
}

// context_params() gives ContextParams' defaults.
std::shared_ptr<Model> load_model(Engine& engine, const fs::path& path) { return engine.load(path, context_params()); }

}  // namespace velmora::voice
