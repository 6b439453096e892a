/*
 * Lets update tests sign with the actual tool and download over an actual TLS connection.
 * SigningKey and TestCertificates run command-line tools that write into a folder the caller
 * provides, and ReleaseServer answers from a table of paths held in memory. A test makes the
 * certificates first, starts the server with them, then puts a package and a manifest_json text at
 * paths whose full addresses come from url(). The server's threads and the test share the file
 * table, the request log and the count of open streams, all guarded by one mutex.
 */
#pragma once
// A release host for the update tests: a loopback HTTPS server with a
// certificate from a CA made for the test, and minisign keys made and used
// through Debian's minisign tool.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace pellor::testing {

namespace fs = std::filesystem;

// The tool's output is discarded, so the command in the failure message is the main clue.
// ASSERT_EQ returns from this function only: the caller carries on, and usually meets an empty or
// missing file next.
inline void run_tool(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(rc, 0) << cmd;
}

// A file that cannot be opened reads as an empty string, so comparisons with expected content fail
// instead of throwing.
inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline std::string base64(std::string_view text) {
  // The length sodium reports counts a closing NUL: three bytes become 4 characters in a buffer of
  // 5, cut back to 4 below.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

inline std::string unbase64(std::string_view text) {
  // Four base64 characters decode to at most three bytes, so the length of the text is always room
  // enough; len then cuts the result to its true size.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    ADD_FAILURE() << "not base64: " << text;
  out.resize(len);
  return out;
}

// A minisign key pair made without a password.
struct SigningKey {
  fs::path pub, sec;

  // Two keys may share a folder as long as their names differ. Without a password the tool has
  // nothing to prompt for, so signing runs unattended.
  static SigningKey make(const fs::path& dir, const std::string& name) {
    SigningKey k{dir / (name + ".pub"), dir / (name + ".key")};
    run_tool("minisign -G -W -p '" + k.pub.string() + "' -s '" + k.sec.string() + "'");
    return k;
  }
  // The form of the build setting: base64 of the whole public-key file.
  std::string setting() const { return base64(read_text(pub)); }

  // The signature file's text; `legacy` makes an "Ed" (not prehashed) one.
  std::string sign(const fs::path& file, bool legacy = false) const {
    fs::path sig = file.string() + ".minisig";
    // The signature path is the same for each signing of a file. Removing the old one means a
    // failed run yields empty text, not the signature of an earlier call.
    fs::remove(sig);
    run_tool("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec.string() + "' -m '" + file.string() +
             "' -x '" + sig.string() + "' -t 'pellor test release'");
    return read_text(sig);
  }
};

// A CA and a server certificate for 127.0.0.1 signed by it.
struct TestCertificates {
  fs::path ca, cert, key;

  static TestCertificates make(const fs::path& dir) {
    TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string d = dir.string();
    // The order matters: the CA must exist before it can sign, and the server's request and the
    // extension file must be written before the last command reads them.
    run_tool(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=pellor-test-ca"
        " -keyout '" +
        d + "/ca.key' -out '" + c.ca.string() + "'");
    run_tool(
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
        " -keyout '" +
        c.key.string() + "' -out '" + d + "/server.csr'");
    // Clients match the host they connect to against this list, and url() uses the bare address,
    // so the IP entry is needed. The signing step takes it from this file through -extfile.
    write_text(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    run_tool("openssl x509 -req -in '" + d + "/server.csr' -CA '" + c.ca.string() + "' -CAkey '" + d +
             "/ca.key' -CAcreateserial -days 2 -extfile '" + d + "/ext.cnf' -out '" + c.cert.string() + "'");
    return c;
  }
};

// Serves files under fixed paths; "/truncated/..." paths promise the whole
// file but send half, "/endless/..." paths send a little at a time and never
// end, and every request is recorded.
class ReleaseServer {
 public:
  explicit ReleaseServer(const TestCertificates& certs) : server_(certs.cert.c_str(), certs.key.c_str()) {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      bool found;
      {
        // The request is logged before the lookup, so paths that answer 404 show up too. The body
        // is copied out, so the lock is not held during sending and put() may replace the file
        // meanwhile.
        std::lock_guard lock(mu_);
        requests_.push_back({req.path, req.get_header_value("Accept")});
        auto it = files_.find(req.path);
        found = it != files_.end();
        if (found) body = it->second;
      }
      if (!found) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      // This comes after the 404 check, so an endless path must also have been put, though its
      // stored body is never sent.
      if (req.path.starts_with("/endless/")) {
        {
          std::lock_guard lock(mu_);
          ++open_streams_;
        }
        cv_.notify_all();
        res.set_chunked_content_provider(
            "application/octet-stream",
            [](size_t, httplib::DataSink& sink) {
              // 1024 bytes every 50 ms keeps the connection from looking idle while the total
              // stays small: roughly 80 KB in 4 seconds.
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              const std::string some(1024, '#');
              return sink.write(some.data(), some.size());  // false once the client has gone
            },
            [this](bool) {
              {
                // Runs when the response is released, whether it succeeded or not, so each count
                // up above is matched by one count down.
                std::lock_guard lock(mu_);
                --open_streams_;
              }
              cv_.notify_all();
            });
        return;
      }
      if (req.path.starts_with("/truncated/")) {
        // The content provider runs after this handler has returned, so the body is kept alive by
        // shared ownership.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                   // The provider is called until the promised length is sent. For
                                   // 1000 bytes the first call, at offset 0, sends 500; the next
                                   // one, at offset 500, gives up.
                                   if (offset > 0) return false;  // the connection drops mid-body
                                   sink.write(shared->data(), shared->size() / 2);
                                   return true;
                                 });
        return;
      }
      res.set_content(body, req.path.ends_with(".json") ? "application/json" : "application/octet-stream");
    });
    // The system picks a free port. Binding before the thread starts means url() has the right
    // port as soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    server_.stop();
    // The handlers use the mutex, table and counter, so the serving thread must be finished before
    // those members are destroyed.
    thread_.join();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void put(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(body);
  }

  struct Request {
    std::string path, accept;
  };
  std::vector<Request> requests() {
    // Hands back a copy, so a test can loop over it while further requests arrive.
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Waits until exactly `n` endless downloads are being sent.
  bool wait_for_streams(int n, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    // Gives false when the limit passes first. Waiting for 0 succeeds at once if no stream has
    // opened yet, so wait for the streams to start before waiting for them to end.
    return cv_.wait_for(lock, limit, [&] { return open_streams_ == n; });
  }
  int open_streams() {
    std::lock_guard lock(mu_);
    return open_streams_;
  }
  bool was_asked_for(const std::string& path) {
    // requests() takes the lock itself; holding mu_ here as well would deadlock, as the mutex is
    // not recursive.
    for (const auto& r : requests())
      if (r.path == path) return true;
    return false;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int open_streams_ = 0;
  std::map<std::string, std::string> files_;
  std::vector<Request> requests_;
};

inline std::string manifest_json(const std::string& version, const std::string& platform, const std::string& url,
                                 const std::string& signature) {
  // The values are pasted in without JSON escaping, so they must hold no quotes or backslashes.
  // The signature is passed as the raw file text and encoded here.
  std::ostringstream o;
  o << R"({"version":")" << version << R"(","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","platforms":{")"
    << platform << R"(":{"url":")" << url << R"(","signature":")" << base64(signature) << R"("}}})";
  return o.str();
}

}  // namespace pellor::testing
