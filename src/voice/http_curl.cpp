// The model download's HTTP client over libcurl. curl pushes the body through
// a write callback and calls its progress callback about once a second also
// while nothing arrives; a throw in either (cancel, size limit, disk) is kept,
// the transfer aborted, and the throw passed on once curl has returned.
// libcurl, and the TLS, LDAP and Kerberos libraries under it, load with the
// first download: linked in, they would cost every run some 3.5 MB of
// relocations and start-up code for a download that most runs never make.
#include <curl/curl.h>
#include <dlfcn.h>

#include <exception>
#include <string>

#include "util/failure.hpp"
#include "voice/model.hpp"

namespace velmora::voice {
namespace {

struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
};

// Loaded once and kept; a failed load is tried again on the next download.
const Curl& curl() {
  static const Curl api = [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw util::Failure(std::string("libcurl: ") + dlerror());
    auto symbol = [lib]<typename F>(F& to, const char* name) {
      void* found = dlsym(lib, name);
      if (!found) throw util::Failure(std::string("libcurl: no ") + name);
      to = reinterpret_cast<F>(found);
    };
    Curl c{};
    symbol(c.global_init, "curl_global_init");
    symbol(c.easy_init, "curl_easy_init");
    symbol(c.easy_cleanup, "curl_easy_cleanup");
    symbol(c.easy_setopt, "curl_easy_setopt");
    symbol(c.easy_getinfo, "curl_easy_getinfo");
    symbol(c.easy_perform, "curl_easy_perform");
    symbol(c.easy_strerror, "curl_easy_strerror");
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return api;
}

struct Transfer {
  CURL* handle = nullptr;
  const std::function<void(std::optional<uint64_t>)>* on_head = nullptr;
  const std::function<void(std::string_view)>* on_body = nullptr;
  const std::function<void()>* on_wait = nullptr;
  bool head_seen = false;
  std::exception_ptr thrown;
};

void check_status(CURL* handle) {
  long status = 0;
  curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Statuses from 400 on end in curl itself (fail-on-error); this catches the rest.
  if (status < 200 || status > 299)
    throw util::Failure("The requested URL returned error: " + std::to_string(status));
}

void head(Transfer& t) {
  t.head_seen = true;
  check_status(t.handle);
  curl_off_t length = -1;
  curl().easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  (*t.on_head)(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    if (!t.head_seen) head(t);
    (*t.on_body)(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    t.thrown = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    (*t.on_wait)();
    return 0;
  } catch (...) {
    t.thrown = std::current_exception();
    return 1;  // aborts the transfer
  }
}

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(CurlOptions options) : options_(std::move(options)) {}

  void get(const std::string& url, const std::function<void(std::optional<uint64_t>)>& on_head,
           const std::function<void(std::string_view)>& on_body, const std::function<void()>& on_wait) override {
    const Curl& api = curl();
    CURL* handle = api.easy_init();
    if (!handle) throw util::Failure("curl_easy_init failed");
    struct Cleanup {
      const Curl& api;
      CURL* handle;
      ~Cleanup() { api.easy_cleanup(handle); }
    } cleanup{api, handle};

    Transfer t;
    t.handle = handle;
    t.on_head = &on_head;
    t.on_body = &on_body;
    t.on_wait = &on_wait;
    char error[CURL_ERROR_SIZE] = {};
    api.easy_setopt(handle, CURLOPT_URL, url.c_str());
    api.easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    api.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    api.easy_setopt(handle, CURLOPT_TIMEOUT, 600L);
    api.easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // The pinned address answers with a redirect to the file's host.
    api.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadBlock));
    api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
    api.easy_setopt(handle, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
    if (options_.ca_file) api.easy_setopt(handle, CURLOPT_CAINFO, options_.ca_file->c_str());

    const CURLcode rc = api.easy_perform(handle);
    if (t.thrown) std::rethrow_exception(t.thrown);
    if (rc != CURLE_OK) throw util::Failure(error[0] ? error : api.easy_strerror(rc));
    if (!t.head_seen) head(t);  // an empty body never reaches the write callback
  }

 private:
  CurlOptions options_;
};

}  // namespace

std::shared_ptr<HttpClient> curl_http_client(CurlOptions options) {
  return std::make_shared<CurlClient>(std::move(options));
}

}  // namespace velmora::voice
