/*
 * Builds the updater's options from the configuration and carries an attempt from check to
 * restart, giving up quietly at the first step that fails. The loop builds new options for each
 * attempt, so a CA file set through trust_update_ca_file counts for options built afterwards.
 * Threads may set and read that path at the same time, so both sides take the mutex.
 */
#include "main/update_schedule.h"

#include <chrono>
#include <mutex>

#include "config/app_context.h"

namespace pellor {
namespace {

std::mutex ca_mu;
std::string ca_file;

}  // namespace

void trust_update_ca_file(std::string path) {
  std::lock_guard lock(ca_mu);
  ca_file = std::move(path);
}

update::UpdaterOptions updater_options(const AppContext& context) {
  update::UpdaterOptions o;
  o.endpoints = context.updater.endpoints;
  o.pubkey = context.updater.pubkey;
  o.current_version = context.package.version;
  o.https.user_agent = context.package.package_name + "/" + context.package.version_text;
  std::lock_guard lock(ca_mu);
  o.https.ca_file = ca_file;
  return o;
}

void run_update_attempt(AppHandle app, const update::UpdaterOptions& given) {
  // A copy, because the caller's options are const and the cancel hook must be tied to this app's
  // task runtime.
  update::UpdaterOptions options = given;
  // A download in progress ends with the program instead of holding it up.
  options.https.cancelled = [&tasks = app.tasks] { return tasks.stopping(); };
  auto updater = update::Updater::make(options);
  if (!updater) return;
  auto offered = updater->check();
  // The first test is a check that failed, the second one that found nothing to offer.
  if (!offered || !*offered) return;
  const update::Update& u = **offered;
  auto package = updater->download(u);
  if (!package) return;
  // Must stay ahead of install: a package that fails verification never replaces the executable.
  if (!updater->verify(*package, u)) return;
  auto exe = app.platform.executable_path();
  if (!exe) return;
  if (!updater->install(*package, *exe)) return;

  app.platform
      .notify(app.context.package.product_name + " updated",
              "Updated to version " + u.version + " -- restarting to apply it.")
      .ok();  // a notification that cannot be shown changes nothing
  // A runtime shutting down means the program is ending anyway.
  if (!app.tasks.sleep_for(std::chrono::seconds(3))) return;
  app.platform.restart();
}

void run_update_task(AppHandle app) { run_update_attempt(app, updater_options(app.context)); }

void spawn_update_task(AppHandle app, update::UpdaterOptions options) {
  app.tasks.spawn_dedicated([app, options = std::move(options)] { run_update_attempt(app, options); });
}

void update_check_loop(AppHandle app) {
  while (app.tasks.sleep_for(std::chrono::seconds(21600))) spawn_update_task(app, updater_options(app.context));
}

}  // namespace pellor
