// The HTTP listener on libmicrohttpd: it parses HTTP, enforces the size limits and runs the
// thread pool; each complete request goes through appweb::host::serveRequest on a pool thread.
#include "listener.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace zhost {
namespace {

struct Pending {
  appweb::host::RequestInput in;
  bool started = false;
};

MHD_Daemon* daemon = nullptr;
long long bodyLimit = 65536;
std::atomic<int> active{0};

// The request deadline. libmicrohttpd's connection timeout counts idle time only, so a client
// that sends a byte a second would hold a connection (and its memory) for ever. Every
// connection is watched from its start, and again after each answered request, until its next
// request has arrived whole; one that takes longer than the timeout is shut down, which makes
// libmicrohttpd close it. The set is changed and read under `watchMutex`, and a connection
// leaves it (NOTIFY_CLOSED) before libmicrohttpd closes its socket, so a shut-down descriptor
// is always the watched connection's own.
struct Watched {
  int fd;
  std::chrono::steady_clock::time_point since;
  bool waiting;  // its next request has not arrived whole yet
};
std::mutex watchMutex;
std::condition_variable watchWake;
std::set<Watched*> watched;
std::chrono::seconds requestTimeout{30};
bool watchStop = false;
std::thread watchdog;

Watched* watchedOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Watched*>(info->socket_context) : nullptr;
}

// The request arrived whole (waiting false) or was answered (waiting true, from now).
void setWaiting(MHD_Connection* connection, bool waiting) {
  std::lock_guard<std::mutex> guard(watchMutex);
  if (Watched* entry = watchedOf(connection)) {
    entry->waiting = waiting;
    entry->since = std::chrono::steady_clock::now();
  }
}

void onConnection(void*, MHD_Connection* connection, void** context,
                  MHD_ConnectionNotificationCode code) {
  std::lock_guard<std::mutex> guard(watchMutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
      return;
    Watched* entry = new Watched{info->connect_fd, std::chrono::steady_clock::now(), true};
    watched.insert(entry);
    *context = entry;
  } else if (Watched* entry = static_cast<Watched*>(*context)) {
    watched.erase(entry);
    delete entry;
    *context = nullptr;
  }
}

void watchConnections() {
  std::unique_lock<std::mutex> lock(watchMutex);
  while (!watchStop) {
    watchWake.wait_for(lock, std::chrono::milliseconds(200));
    auto now = std::chrono::steady_clock::now();
    for (Watched* entry : watched) {
      if (entry->waiting && now - entry->since > requestTimeout) {
        mprLog(3, "http: closing a connection whose request took longer than %lld s",
               static_cast<long long>(requestTimeout.count()));
        shutdown(entry->fd, SHUT_RDWR);
        entry->waiting = false;
      }
    }
  }
}

void* onUri(void*, const char* uri, MHD_Connection*) {
  Pending* pending = new Pending;
  pending->in.target = uri ? uri : "";
  return pending;
}

void onCompleted(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
  setWaiting(connection, true);
  Pending* pending = static_cast<Pending*>(*context);
  if (!pending)
    return;
  if (pending->started)
    --active;
  delete pending;
  *context = nullptr;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  headers->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

MHD_Result respond(MHD_Connection* connection, Pending* pending) {
  setWaiting(connection, false);
  appweb::host::ResponseOutput out;
  appweb::host::serveRequest(pending->in, &out);
  MHD_Response* response = MHD_create_response_from_buffer(
      out.body.size(), const_cast<char*>(out.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response)
    return MHD_NO;
  for (const auto& header : out.headers) {
    MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
  }
  MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(out.status), response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result onRequest(void*, MHD_Connection* connection, const char*, const char* method,
                     const char*, const char* upload, size_t* uploadSize, void** context) {
  Pending* pending = static_cast<Pending*>(*context);
  if (!pending)
    return MHD_NO;
  if (!pending->started) {
    pending->started = true;
    ++active;
    pending->in.method = method ? method : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &pending->in.headers);
    for (const auto& header : pending->in.headers) {
      if (strcasecmp(header.first.c_str(), "content-length") == 0) {
        char* end = nullptr;
        unsigned long long length = strtoull(header.second.c_str(), &end, 10);
        if (end && !*end && length > static_cast<unsigned long long>(bodyLimit)) {
          // Answered at once: the body is never read.
          pending->in.bodyTooLarge = true;
          return respond(connection, pending);
        }
      }
    }
    return MHD_YES;
  }
  if (*uploadSize) {
    if (!pending->in.bodyTooLarge) {
      // In 64 bits: on a 32-bit size_t a limit above 4 GiB would wrap to a small one.
      unsigned long long total = static_cast<unsigned long long>(pending->in.body.size()) +
                                 static_cast<unsigned long long>(*uploadSize);
      if (total > static_cast<unsigned long long>(bodyLimit)) {
        pending->in.bodyTooLarge = true;
        pending->in.body.clear();
      } else {
        pending->in.body.append(upload, *uploadSize);
      }
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  return respond(connection, pending);
}

void onMhdLog(void*, const char* fmt, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, args);
  size_t n = strlen(text);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r'))
    text[--n] = '\0';
  mprLog(3, "http: %s", text);
}

}  // namespace

bool startListener(const appweb::host::ListenerSettings& settings, std::string* error,
                   int* boundPort) {
  bodyLimit = settings.limitRequestBody;
  requestTimeout = std::chrono::seconds(settings.connectionTimeout);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(settings.port));
  if (inet_pton(AF_INET, settings.address.c_str(), &address.sin_addr) != 1) {
    *error = "bad listen address " + settings.address;
    return false;
  }
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0)
    threads = 1;
  unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_USE_ITC;
  daemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(settings.port), nullptr, nullptr, onRequest, nullptr,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<struct sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT,
      settings.connectionTimeout, MHD_OPTION_URI_LOG_CALLBACK, onUri, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, onCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION, onConnection,
      nullptr, MHD_OPTION_EXTERNAL_LOGGER, onMhdLog, nullptr, MHD_OPTION_END);
  if (!daemon) {
    *error = "cannot listen on " + settings.address + ":" + std::to_string(settings.port);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(watchMutex);
    watchStop = false;
  }
  watchdog = std::thread(watchConnections);
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  *boundPort = info ? info->port : settings.port;
  return true;
}

void stopListener() {
  if (!daemon)
    return;
  MHD_socket listening = MHD_quiesce_daemon(daemon);
  if (listening != MHD_INVALID_SOCKET)
    close(listening);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (active.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  MHD_stop_daemon(daemon);
  daemon = nullptr;
  {
    std::lock_guard<std::mutex> guard(watchMutex);
    watchStop = true;
  }
  watchWake.notify_all();
  if (watchdog.joinable())
    watchdog.join();
}

}  // namespace zhost
