// zerira-host -c FILE [-v LEVEL]: reads the configuration, loads its modules, serves HTTP until
// SIGINT or SIGTERM, then finishes the requests in flight and frees the server's memory.
//
// Once listening it logs "listening on ADDRESS:PORT" at level 0 (the bound port, also when
// the configuration says port 0).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host.h"
#include "listener.h"

namespace {

int usage() {
  fprintf(stderr, "usage: zerira-host -c FILE [-v LEVEL]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  int level = -1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      config = argv[++i];
    } else if (strcmp(argv[i], "-v") == 0 && i + 1 < argc) {
      int err = 0;
      int64 value = stoiradix(argv[++i], 10, &err);
      if (err || value < 0 || value > 9)
        return usage();
      level = static_cast<int>(value);
    } else {
      return usage();
    }
  }
  if (config.empty())
    return usage();

  // Signals are taken by sigwait below; the pool threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (level >= 0)
    appweb::host::setLogLevel(level);
  appweb::host::ListenerSettings settings;
  std::string error;
  if (!appweb::host::loadConfig(config, &settings, &error)) {
    mprError("%s", error.c_str());
    fprintf(stderr, "zerira-host: %s\n", error.c_str());
    return 1;
  }
  if (level >= 0)
    appweb::host::setLogLevel(level);
  zhost::installSessionUserLookup();

  int port = 0;
  if (!zhost::startListener(settings, &error, &port)) {
    mprError("%s", error.c_str());
    fprintf(stderr, "zerira-host: %s\n", error.c_str());
    return 1;
  }
  mprLog(0, "listening on %s:%d", settings.address.c_str(), port);

  int received = 0;
  sigwait(&stopSignals, &received);
  mprLog(1, "stopping on signal %d", received);
  zhost::stopListener();
  appweb::host::shutdown();
  mprLog(1, "stopped");
  return 0;
}
