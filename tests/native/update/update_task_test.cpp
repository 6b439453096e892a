/*
 * Runs whole update attempts against a loopback release host and judges them by what they leave
 * behind: the program file, the folder around it, the notifications and the restart count.
 * UpdateRig installs an old program in a scratch folder and points the platform and updater
 * settings at it and at its own server; offer() then publishes a signed package. A test arranges
 * its conditions, runs the attempt and checks the result, mostly through expect_untouched or
 * expect_updated. Restarts are only recorded, so the test process lives on after a successful
 * update.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "lan/lan_support.h"
#include "main/command_table.h"
#include "main/update_schedule.h"
#include "release_rig.h"
#include "support/fakes.h"

namespace pellor {
namespace {

using namespace pellor::testing;
using Clock = std::chrono::steady_clock;

// Records when the attempt notified and restarted; attempts may run side by side.
class RecordingPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  Status notify(const std::string& title, const std::string& body) override {
    // The base class appends to a plain vector, so attempts that notify at the same time need this
    // lock. The time kept is that of the latest call.
    std::lock_guard lock(mu);
    notified_at = Clock::now();
    return FakePlatform::notify(title, body);
  }
  void restart() override {
    std::lock_guard lock(mu);
    restarted_at = Clock::now();
    FakePlatform::restart();
  }
  std::mutex mu;
  Clock::time_point notified_at, restarted_at;
};

const std::string kOldProgram = "#!/bin/sh\necho old program 1.0.11\n";
// 34 bytes of script, 100,000 of padding and a newline make 100,035 bytes.
const std::string kNewProgram = "#!/bin/sh\necho new program 1.0.12\n" + std::string(100000, '#') + "\n";

// A release host, an installed program in a scratch folder and the
// application the attempt runs in.
// The CA and the release key are made once per test process; every rig gets
// its own server, folders and application.
struct Credentials {
  TempDir dir;
  TestCertificates certs = TestCertificates::make(dir.path());
  SigningKey key = SigningKey::make(dir.path(), "release");
};
const Credentials& credentials() {
  // Built on the first call, so the tools run inside a test that can report their failure. It
  // lives until the process ends, which lets each rig hold plain references into it.
  static const Credentials c;
  return c;
}

struct UpdateRig {
  // Members are built in this order: the paths need dir, the server needs certs, and the handle is
  // given platform, context and tasks, which must exist before it.
  TempDir dir;
  const TestCertificates& certs = credentials().certs;
  const SigningKey& key = credentials().key;
  ReleaseServer server{certs};
  fs::path install_dir = dir.path() / "opt";
  fs::path exe = install_dir / "pellor-pro";
  fs::path package = dir.path() / "pellor-pro-1.0.12";

  RecordingPlatform platform{dir.path() / "data"};
  AppContext context = test_context();
  TaskRuntime tasks;
  AppHandle handle{platform, context, tasks};

  UpdateRig() {
    fs::create_directories(install_dir);
    write_text(exe, kOldProgram);
    // expect_updated looks for this same mode, so an update has to leave the new program
    // executable.
    fs::permissions(exe, fs::perms(0755));
    platform.exe = exe;
    // Kept outside install_dir, together with the .minisig file that signing writes beside it,
    // because the checks expect exactly one entry in that folder.
    write_text(package, kNewProgram);
    context.updater.endpoints = {server.url("/downloads/latest.json")};
    context.updater.pubkey = key.setting();
  }

  update::UpdaterOptions options() {
    // Built afresh from the context on each call, so a test may change endpoints or key after the
    // rig exists. tune runs last and can override anything set before it.
    auto o = updater_options(context);
    o.https.ca_file = certs.ca.string();
    tune(o);
    return o;
  }
  // Does nothing by default, because options() calls it unconditionally and calling an empty
  // std::function throws.
  std::function<void(update::UpdaterOptions&)> tune = [](update::UpdaterOptions&) {};

  // Offers `version` for `platform_name` at `path`, signed by `signer`.
  void offer(const std::string& version, const SigningKey& signer, const std::string& path = "/pkg/pellor-pro",
             const std::string& platform_name = "linux-x86_64") {
    // The server sends kNewProgram while the signature is made over the package file. Both must
    // hold the same bytes, or each offer would fail verification whatever the test meant to show.
    server.put(path, kNewProgram);
    server.put("/downloads/latest.json", manifest_json(version, platform_name, server.url(path), signer.sign(package)));
  }

  void attempt() { run_update_attempt(handle, options()); }

  // Nothing happened that a user or the disk could tell.
  void expect_untouched() {
    EXPECT_EQ(read_text(exe), kOldProgram);
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1)
        << "a stray file was left beside the program";
    EXPECT_TRUE(platform.notifications.empty());
    EXPECT_EQ(platform.restarts, 0);
  }

  void expect_updated(const std::string& version) {
    EXPECT_EQ(read_text(exe), kNewProgram);
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
    // Guards the [0] below. The count is left to the caller, since attempts side by side notify
    // more than once.
    ASSERT_FALSE(platform.notifications.empty());
    EXPECT_EQ(platform.notifications[0].first, "Pellor PRO updated");
    EXPECT_EQ(platform.notifications[0].second, "Updated to version " + version + " -- restarting to apply it.");
  }
};

TEST(UpdateTask, the_running_version_or_an_older_one_does_nothing) {
  // The running version is 1.0.11. Its rc.1 sorts before it, and build metadata plays no part in
  // the order, so 1.0.11+build.7 counts as equal, not newer.
  for (const char* version : {"1.0.11", "1.0.10", "1.0.11-rc.1", "1.0.11+build.7", "0.9.99"}) {
    SCOPED_TRACE(version);
    UpdateRig r;
    r.offer(version, r.key);
    r.attempt();
    r.expect_untouched();
    EXPECT_TRUE(r.server.was_asked_for("/downloads/latest.json"));
    // The manifest alone settles it: no package is fetched for a version that will not be
    // installed.
    EXPECT_FALSE(r.server.was_asked_for("/pkg/pellor-pro"));
  }
}

TEST(UpdateTask, a_newer_version_signed_by_another_key_is_downloaded_and_dropped_silently) {
  UpdateRig r;
  SigningKey stranger = SigningKey::make(r.dir.path(), "stranger");
  r.offer("1.0.12", stranger);
  r.attempt();
  // Shows that the attempt got as far as the package, so it was not stopped by something earlier.
  EXPECT_TRUE(r.server.was_asked_for("/pkg/pellor-pro"));
  r.expect_untouched();
}

TEST(UpdateTask, a_signed_newer_version_replaces_the_program_then_notifies_waits_and_restarts) {
  UpdateRig r;
  r.offer("1.0.12", r.key);
  // run_update_task takes no options, so the rig's options() cannot supply the CA. It is set here
  // and replaced right after the run, so later tests do not inherit it.
  trust_update_ca_file(r.certs.ca.string());  // the scheduled task reads the built-in settings
  run_update_task(r.handle);
  trust_update_ca_file("");

  r.expect_updated("1.0.12");
  EXPECT_EQ(r.platform.notifications.size(), 1u);
  EXPECT_EQ(r.platform.restarts, 1);
  // Both times come from a steady clock inside the platform calls, so a change of the system time
  // cannot upset the gap. Only the lower bound is checked.
  EXPECT_GE(r.platform.restarted_at - r.platform.notified_at, std::chrono::seconds(3));

  // Starts as false, so the check also fails if the package was never requested.
  bool asked_for_octets = false;
  for (const auto& req : r.server.requests())
    if (req.path == "/pkg/pellor-pro") asked_for_octets = req.accept == "application/octet-stream";
  EXPECT_TRUE(asked_for_octets);
}

TEST(UpdateTask, a_notification_that_cannot_be_shown_still_leads_to_the_restart) {
  UpdateRig r;
  // The fake records the notification before it reports the failure, so the text checks in
  // expect_updated still apply.
  r.platform.notify_fails = true;
  r.offer("1.0.12", r.key);
  r.attempt();
  r.expect_updated("1.0.12");
  EXPECT_EQ(r.platform.restarts, 1);
}

TEST(UpdateTask, attempts_running_side_by_side_both_install_cleanly) {
  UpdateRig r;
  r.offer("2.0.0", r.key);
  // The offer is in place before the second thread starts, so neither attempt sees a half-made
  // one. Two restarts show that neither was skipped, and the single folder entry shows that
  // neither left a working file.
  std::thread other([&] { r.attempt(); });
  r.attempt();
  other.join();
  r.expect_updated("2.0.0");
  EXPECT_EQ(r.platform.restarts, 2);
}

TEST(UpdateTask, every_failure_ends_the_attempt_silently) {
  struct Case {
    const char* what;
    std::function<void(UpdateRig&)> arrange;
  };
  // In the cases that begin with a full offer, what follows spoils one thing, and a second put to
  // the same path replaces the first. The rest of the offer stays valid, so the attempt cannot
  // fail for an unrelated reason.
  const Case cases[] = {
      {"download answers 404",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         r.server.put("/downloads/latest.json",
                      manifest_json("1.0.12", "linux-x86_64", r.server.url("/pkg/gone"), r.key.sign(r.package)));
       }},
      {"download cut short", [](UpdateRig& r) { r.offer("1.0.12", r.key, "/truncated/pellor-pro"); }},
      {"manifest is not JSON",
       [](UpdateRig& r) { r.server.put("/downloads/latest.json", "{\"version\": \"1.0.12\","); }},
      {"manifest version is garbage",
       [](UpdateRig& r) {
         r.server.put("/downloads/latest.json", manifest_json("latest", "linux-x86_64", r.server.url("/p"), "x"));
       }},
      {"no entry for this platform",
       [](UpdateRig& r) { r.offer("1.0.12", r.key, "/pkg/pellor-pro", "windows-x86_64"); }},
      {"manifest answers 404", [](UpdateRig& r) { r.server.put("/other.json", "{}"); }},
      {"endpoint unreachable",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         r.context.updater.endpoints = {"https://127.0.0.1:1/downloads/latest.json"};
       }},
      {"plain http endpoint",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         auto url = r.server.url("/downloads/latest.json");
         r.context.updater.endpoints = {"http" + url.substr(5)};
       }},
      {"plain http package address",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         auto url = r.server.url("/pkg/pellor-pro");
         r.server.put("/downloads/latest.json",
                      manifest_json("1.0.12", "linux-x86_64", "http" + url.substr(5), r.key.sign(r.package)));
       }},
      {"one byte of the package tampered",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         std::string bad = kNewProgram;
         // Byte 40 lies in the padding after the 34 bytes of script. The size stays the same and
         // the manifest still carries the signature of the unaltered package.
         bad[40] ^= 0x20;
         r.server.put("/pkg/pellor-pro", bad);
       }},
      {"public key setting unusable",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         r.context.updater.pubkey = "placeholder";
       }},
      {"no endpoint configured",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         r.context.updater.endpoints.clear();
       }},
      {"manifest larger than its cap",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         auto valid = manifest_json("1.0.12", "linux-x86_64", r.server.url("/pkg/pellor-pro"), r.key.sign(r.package));
         // Appends 2,097,152 spaces. Whitespace after a JSON value is allowed, so the text is
         // still a valid manifest and its size is the one thing wrong with it.
         r.server.put("/downloads/latest.json", valid + std::string(2u << 20, ' '));
       }},
      {"package larger than its cap",
       [](UpdateRig& r) {
         r.offer("1.0.12", r.key);
         // One byte under the package's 100,035, which tests the edge of the cap.
         r.tune = [](update::UpdaterOptions& o) { o.package_max_bytes = kNewProgram.size() - 1; };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case, so files, settings and recorded calls do not carry over.
    UpdateRig r;
    c.arrange(r);
    r.attempt();
    r.expect_untouched();
  }
}

TEST(UpdateTask, endless_downloads_end_by_the_attempt_limit_and_never_hold_the_workers_commands_need) {
  UpdateRig r;
  r.offer("1.0.12", r.key, "/endless/pellor-pro");
  // Must be set before options() is called below, as each attempt gets its own copy of the
  // options. The server never ends these downloads itself.
  r.tune = [](update::UpdaterOptions& o) { o.attempt_limit = std::chrono::seconds(4); };
  // More stalled attempts than the runtime has workers for commands, each
  // started as the start-up and the six-hour loop start theirs.
  constexpr int kAttempts = 6;
  for (int i = 0; i < kAttempts; ++i) spawn_update_task(r.handle, r.options());
  // The command is sent only after all six downloads are open, so it meets the stalled state and
  // not a runtime that is still idle.
  ASSERT_TRUE(r.server.wait_for_streams(kAttempts, std::chrono::seconds(20)));

  lan::testing::TestHost host;
  std::promise<std::string> answer;
  // Either callback fulfils the promise, so a rejected command shows up as a wrong answer instead
  // of a timeout.
  CommandReply reply{[&](std::string json) { answer.set_value(json); },
                     [&](std::string text) { answer.set_value("rejected: " + text); }};
  const std::string args =
      R"({"base":")" + host.base() + R"(","key":")" + lan::testing::kKey + R"(","method":"GET","path":"/lan/ping"})";
  ASSERT_TRUE(invoke_handler(r.handle, CommandCall{"lan_call", args}, std::move(reply)));
  auto got = answer.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_EQ(got.get(), R"("{\"app\":\"pellor-pro\",\"name\":\"Front desk\",\"ok\":true,\"pharmacy_id\":\"ph-1\"}")");
  // Had the command waited for a download to give up its worker, at least one stream would have
  // closed and the count would be below six.
  EXPECT_EQ(r.server.open_streams(), kAttempts) << "answered only once the downloads had ended";

  // Each download is ended by the attempt's limit; nothing is installed.
  EXPECT_TRUE(r.server.wait_for_streams(0, std::chrono::seconds(30)));
  r.expect_untouched();
}

TEST(UpdateTask, a_program_path_that_cannot_be_replaced_keeps_the_old_program_and_leaves_no_stray_file) {
  UpdateRig r;
  // A non-empty folder where the program should be: the rename must fail.
  fs::remove(r.exe);
  // A file cannot be renamed over a directory, so the attempt gets through download and
  // verification and fails at the last step.
  fs::create_directories(r.exe / "keep");
  r.offer("1.0.12", r.key);
  r.attempt();
  EXPECT_TRUE(fs::is_directory(r.exe / "keep"));
  // expect_untouched reads the program as a file, which does not work here, so its checks are
  // written out. The one entry is the folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(r.install_dir), fs::directory_iterator()), 1);
  EXPECT_TRUE(r.platform.notifications.empty());
  EXPECT_EQ(r.platform.restarts, 0);
}

}  // namespace
}  // namespace pellor
