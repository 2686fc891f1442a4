// varnholt: the Vantrel HTTP service.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "base/flags.h"
#include "base/log.h"
#include "base/termination_signals.h"
#include "http/mux.h"
#include "http/server.h"
#include "update/manager.h"
#include "web/handler.h"

using namespace vantrel;

namespace {

struct Options {
  std::string listen;
  std::string dataDir;
  std::string timezone;
  int64_t maxFileMiB = 0;
  int64_t maxDocuments = 0;
  int64_t exportLimit = 0;
  bool version = false;
};

// Parses the command line; exits on help (0) and on bad options (2).
Options parseOptions(int argc, char** argv) {
  Options o;
  FlagSet flags(argc > 0 ? argv[0] : "varnholt");
  flags.stringFlag("listen", &o.listen, ":8080", "HTTP listen address");
  flags.stringFlag("data-dir", &o.dataDir, "./data", "Persistent data directory");
  flags.stringFlag("timezone", &o.timezone, "Asia/Shanghai", "Business timezone");
  flags.int64Flag("max-file-mib", &o.maxFileMiB, 50, "Maximum document size in MiB");
  flags.int64Flag("max-documents", &o.maxDocuments, 20, "Maximum documents per requirement");
  flags.int64Flag("export-limit", &o.exportLimit, 10000, "Maximum exported requirements");
  flags.boolFlag("version", &o.version, false, "Print application version and exit");
  auto parsed = flags.parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (parsed.outcome == FlagSet::Outcome::Help) {
    std::fputs(flags.usage().c_str(), stderr);
    std::exit(0);
  }
  if (parsed.outcome == FlagSet::Outcome::Error) {
    std::fputs((parsed.complaint + "\n" + flags.usage()).c_str(), stderr);
    std::exit(2);
  }
  return o;
}

// A file limit in MiB as bytes; a value whose byte count does not fit is refused by Open as
// an invalid limit rather than wrapping around.
int64_t mibToBytes(int64_t mib) {
  if (mib > (INT64_MAX >> 20) || mib < (INT64_MIN >> 20)) return -1;
  return mib * (int64_t{1} << 20);
}

[[noreturn]] void fatal(Logger& logger, const std::string& message) {
  logger.print(message);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  if (options.version) {
    std::cout << app::kVersionLine << "\n" << std::flush;
    return 0;
  }
  Logger logger;

  app::Config config;
  config.DataDir = options.dataDir;
  config.Timezone = options.timezone;
  config.MaxFileBytes = mibToBytes(options.maxFileMiB);
  config.MaxDocuments = options.maxDocuments;
  config.ExportLimit = options.exportLimit;
  auto opened = app::App::Open(config, logger);
  if (!opened) fatal(logger, opened.error().text());
  std::unique_ptr<app::App> application = std::move(*opened);

  // Armed before the control server starts its threads, which inherit the blocked signals.
  TerminationSignals signals;
  const Stop& stop = signals.stop();

  // Self-update is optional: without a manager the service runs on, without updates.
  std::unique_ptr<update::Manager> updates;
  if (auto made = update::Manager::New(options.dataDir, std::string(app::kAppVersion),
                                       options.listen, &logger)) {
    updates = std::move(*made);
    if (auto st = updates->ServeControl(); !st) {
      logger.print("service update control unavailable: " + st.error().text());
      updates->Close();
      updates.reset();
    }
  } else {
    logger.print("service updates unavailable: " + made.error().text());
  }

  // Document clean-up: one pass now, then hourly, until the stop signal.
  std::thread cleaner([&] { application->RunCleanup(stop); });

  http::PrefixMux mux;
  mux.handle("/api/",
             [&](http::ResponseWriter& w, http::Request& r) { application->serveHTTP(w, r); });
  mux.handle("/", web::Handler());
  http::Server server([&](http::ResponseWriter& w, http::Request& r) { mux.serve(w, r); },
                      http::ServerLimits{});

  server.setErrorLog([&](std::string_view message) { logger.print(message); });
  server.setInlineFilter([&](http::Request& r) { return application->runsInline(r); });

  // The shutdown watcher: on the stop signal, drain the server within 15 s.
  std::thread watcher([&] {
    stop.wait();
    if (auto st = server.shutdown(std::chrono::seconds(15)); !st)
      logger.print("shutdown: " + st.error().text());
  });

  if (auto st = server.listenTcp(options.listen); !st) fatal(logger, st.error().text());
  // The first revisions of requirements that have none, recorded while requests are served;
  // started once the address is held so that it never delays the first answer.
  std::thread recorder([&] { application->RecordFirstRevisions(stop); });
  // Said only once the address is held, so that a taken port never claims to listen.
  logger.print(std::string(app::kVersionLine) + " listening on " + options.listen +
               "; data=" + options.dataDir);
  if (auto st = server.serve(); !st) fatal(logger, st.error().text());

  signals.release();
  // Requests still running finish (or time out) before the database goes away.
  watcher.join();
  cleaner.join();
  recorder.join();
  if (updates) updates->Close();
  if (auto st = application->Close(); !st) logger.print(st.error().text());
  return 0;
}
