/*
 * Runs a TLS listener on a free loopback port with one background thread that serves connections
 * strictly one after another, so a silent route holds up every later client until it ends. The
 * constructor writes the certificate and builds the TLS context before that thread starts, and the
 * destructor stops it through `stopping_` and a socket shutdown. Routes and hit counts are shared
 * with the test's thread under `m_`. Bodies come from each route's `body` function in 64 KiB
 * blocks, and `sha256` replays the same function, so a test can check a download without holding
 * the body in memory.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 for the download tests: a key and a
// self-signed certificate made when it starts (the client trusts that file
// only), one request per connection, answers from a table of routes. Bodies
// are sent with a length or chunked, and can be large: they are produced
// block by block. A silent route takes the request and answers nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::testing {

class HttpsServer {
 public:
  // With no changes, a route answers 200 with a zero-length body; `body` is called only for
  // offsets below `size`.
  struct Route {
    int status = 200;
    std::string location;        // for a redirect
    uint64_t size = 0;           // body bytes
    bool announce_length = true; // else chunked
    bool silent = false;         // no answer, not even a head, until the client hangs up
    // Fills `out` with the body's bytes from `offset` on.
    std::function<void(uint64_t offset, char* out, std::size_t n)> body = pattern;
  };

  static Route sized(uint64_t size) {
    Route r;
    r.size = size;
    return r;
  }
  static Route chunked(uint64_t size) {
    Route r = sized(size);
    r.announce_length = false;
    return r;
  }
  static Route silence() {
    Route r;
    r.silent = true;
    return r;
  }
  static Route answer(int status, std::string location = {}) {
    Route r;
    r.status = status;
    r.location = std::move(location);
    return r;
  }

  // A fixed pseudo-random byte for each offset.
  static void pattern(uint64_t offset, char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ull;
      out[i] = static_cast<char>(x >> 56);
    }
  }

  static std::string sha256(const Route& route) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::string block(1 << 16, '\0');
    for (uint64_t at = 0; at < route.size; at += block.size()) {
      // The last block is shorter: for a size of 100,000 the blocks are 65,536 and 34,464 bytes.
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), route.size - at));
      route.body(at, block.data(), n);
      EVP_DigestUpdate(ctx, block.data(), n);
    }
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char buf[3];
    // 32 digest bytes become 64 lowercase hex characters.
    for (unsigned i = 0; i < len; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", digest[i]);
      hex += buf;
    }
    return hex;
  }

  explicit HttpsServer(const std::filesystem::path& folder) : cert_file_(folder / "server.pem") {
    // Ignored for the whole process, so writing to a closed socket makes `SSL_write` fail instead
    // of ending the test run.
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-body
    make_identity();
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // `addr` still holds port 0 here, so the kernel picks a free port, which `getsockname` then
    // reads back.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once `ctx_` and the listening socket exist, because `serve` uses both.
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsServer() {
    // Set before the shutdown: the shutdown makes a blocked `accept4` fail, and the loop then sees
    // the flag and ends, so `join` returns.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
  }

  // Replaces any earlier route for the path, and is allowed while the server runs.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(m_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::filesystem::path& certificate() const { return cert_file_; }
  // Ends the silent answers under way: their connections close.
  void hang_up() { hung_up_ = true; }
  // Counts every request that reached the head, including 404s and silent ones; an unseen path
  // reads 0.
  int requests(const std::string& path) {
    std::lock_guard lock(m_);
    return hits_[path];
  }

 private:
  void make_identity() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to a day ahead, so small clock differences do not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, so the certificate signs itself; CA:TRUE lets the client use this
    // file as its only trust anchor, and the IP entry matches the host in `url`.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(cert_file_.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    // The context keeps its own references, which is why the certificate and key can be freed
    // right after.
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // A failed handshake still goes through shutdown, free and close.
      if (SSL_accept(ssl) == 1) respond(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  bool send(SSL* ssl, const char* data, std::size_t n) {
    while (n > 0) {
      const int w = SSL_write(ssl, data, static_cast<int>(n));
      // Partial writes are continued from where they stopped.
      if (w <= 0) return false;  // the client went away
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool send(SSL* ssl, const std::string& s) { return send(ssl, s.data(), s.size()); }

  void respond(SSL* ssl) {
    std::string request;
    char buf[4096];
    // Reads until the blank line ending the head; any request body is ignored. A client that
    // closes first gets no answer and is not counted.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int r = SSL_read(ssl, buf, sizeof buf);
      if (r <= 0) return;
      request.append(buf, static_cast<std::size_t>(r));
    }
    // From "GET /a?b HTTP/1.1" this takes "/a?b": a query string stays part of the route key.
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::optional<Route> found;
    {
      std::lock_guard lock(m_);
      ++hits_[path];
      if (auto it = routes_.find(path); it != routes_.end()) found = it->second;
    }
    Route r = found.value_or(answer(404));
    if (r.silent) return wait_for_hang_up(ssl);
    // Every status uses the same reason phrase, and the connection always closes after one answer.
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    head += r.announce_length ? "Content-Length: " + std::to_string(r.size) + "\r\n"
                              : std::string("Transfer-Encoding: chunked\r\n");
    if (!send(ssl, head + "\r\n")) return;
    std::string block(1 << 16, '\0');
    for (uint64_t at = 0; at < r.size; at += block.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), r.size - at));
      r.body(at, block.data(), n);
      if (!r.announce_length) {
        char size[32];
        // Chunk sizes are hex: a full block is "10000".
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        if (!send(ssl, size)) return;
      }
      if (!send(ssl, block.data(), n)) return;
      if (!r.announce_length && !send(ssl, "\r\n")) return;
    }
    // The zero-size chunk ends a chunked body.
    if (!r.announce_length) send(ssl, "0\r\n\r\n");
  }

  // Until the client closes the connection or the server stops.
  void wait_for_hang_up(SSL* ssl) {
    pollfd p{SSL_get_fd(ssl), POLLIN, 0};
    char buf[256];
    // The 50 ms poll bounds how long `hang_up` or the destructor waits; whatever the client sends
    // meanwhile is read and discarded.
    while (!stopping_ && !hung_up_) {
      if (::poll(&p, 1, 50) > 0 && SSL_read(ssl, buf, sizeof buf) <= 0) return;
    }
  }

  std::filesystem::path cert_file_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> hung_up_{false};
  std::thread thread_;
  std::mutex m_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace velmora::testing
