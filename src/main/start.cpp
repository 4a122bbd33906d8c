/*
 * Reads the start mode and the autostart flag from the arguments, makes an application identifier
 * for a data folder by hashing its resolved path, and builds the application context on a thread
 * of its own. The caller of run_context_thread is blocked until that thread ends, and an exception
 * the thread throws comes back to the caller as util::Failure.
 */
#include "main/start.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "util/failure.hpp"

namespace velmora::main {

// args[0] is the program path, so the flag counts only as the first real argument. A span with
// only the program path gives false.
bool is_migrate_only(std::span<const std::string> args) {
  return args.size() >= 2 && args[1] == "--migrate-user-install";
}

bool has_autostart_flag(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == "--autostart") return true;
  return false;
}

namespace {
// b must stay within 1..63, since a shift by 64 is undefined. The callers pass only 13, 16, 17, 21
// and 32.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
}  // namespace

uint64_t siphash13(std::string_view m) {
  uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
  uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
  // One compression round. There is one round per 8-byte word, then three after the final block,
  // which is what makes it 1-3.
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  auto byte = [&](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(m[i])); };
  std::size_t n = m.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = 0;
    // Each word is read little-endian: the bytes "abcdefgh" put 'a' in the lowest byte of w.
    for (int k = 0; k < 8; ++k) w |= byte(i + k) << (8 * k);
    v3 ^= w;
    round();
    v0 ^= w;
  }
  // The last block has the length's low byte in its top byte and the 0 to 7 leftover bytes below
  // it. For example, 11 bytes put bytes 8-10 in positions 0-2 and 11 in the top byte.
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= byte(i + k) << (8 * k);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string profile_hash(std::string_view folder) {
  // Puts an 8-byte little-endian length before the folder text. A 5-byte folder gives 05 00 00 00
  // 00 00 00 00 and then its bytes.
  std::string input(8, '\0');
  uint64_t length = folder.size();
  for (int k = 0; k < 8; ++k) input[k] = static_cast<char>(length >> (8 * k));
  input.append(folder);
  // The buffer holds 16 hex digits plus the terminator, enough for any 64-bit value.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(siphash13(input)));
  return hex;
}

std::string application_identifier(std::string_view context_identifier, const std::optional<std::string>& data_dir_env) {
  // Only the presence of the variable counts. An empty value still gives a profile identifier.
  if (!data_dir_env) return std::string(context_identifier);
  return "app.velmora.profile." + profile_hash(*data_dir_env);
}

std::string resolved_data_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  // An empty name is the working folder, where the data then lies.
  const fs::path given = folder.empty() ? fs::path(".") : fs::path(folder);
  std::error_code ec;
  // A failure here stops nothing: absolute then overwrites ec, and weakly_canonical resolves only
  // the part that exists.
  fs::create_directories(given, ec);
  fs::path path = fs::absolute(given, ec);
  if (!ec) path = fs::weakly_canonical(path, ec);
  // When absolute or weakly_canonical fails, the text is returned as given, an empty one included.
  if (ec) return folder;
  // A folder that could not be made keeps its missing tail as written,
  // trailing separator and all: without it, "dir/" and "dir" are one name.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path.string();
}

namespace {

// The caller writes this and the thread fills it. It is read only after pthread_join, which orders
// the two accesses.
struct ContextJob {
  const AssetTable* assets;
  std::optional<AppContext> context;
  std::exception_ptr failure;
};

// The thread's entry point. An exception must not leave it, so it is stored for the joining
// thread.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = generate_context(*job->assets);
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

AppContext run_context_thread(const AssetTable& assets) {
  ContextJob job{&assets, std::nullopt, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    // 8u << 20 is 8 MiB. The attribute is destroyed whether or not the thread started.
    started = pthread_attr_setstacksize(&attr, 8u << 20) == 0 && pthread_create(&thread, &attr, build_context, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) throw util::Failure(std::string(kContextThreadFailure));
  pthread_join(thread, nullptr);
  if (job.failure) {
    // Only std::exception types are wrapped. Any other thrown value leaves rethrow_exception as it
    // is.
    try {
      std::rethrow_exception(job.failure);
    } catch (const std::exception& e) {
      throw util::Failure(std::string("the application context failed during creation: ") + e.what());
    }
  }
  // Without a stored failure, generate_context returned, so context holds a value.
  return std::move(*job.context);
}

}  // namespace velmora::main
