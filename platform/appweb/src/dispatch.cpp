// One request through the server: parse the target, find the route, establish the user,
// ask the route's handlers in order, else serve a file; then free the request's memory.
#include <string.h>
#include <strings.h>
#include <time.h>

#include <atomic>
#include <string>

#include "core.h"
#include "host.h"

namespace appweb {
namespace {

std::atomic<host::SessionUserLookup> sessionLookup{nullptr};

int methodFlag(const std::string& method) {
  static const struct {
    const char* name;
    int flag;
  } kMethods[] = {{"DELETE", HTTP_DELETE},   {"GET", HTTP_GET},   {"HEAD", HTTP_HEAD},
                  {"OPTIONS", HTTP_OPTIONS}, {"POST", HTTP_POST}, {"PUT", HTTP_PUT},
                  {"TRACE", HTTP_TRACE}};
  for (const auto& entry : kMethods) {
    if (method == entry.name)
      return entry.flag;
  }
  return 0;
}

RouteImpl* findRoute(Http* http, const char* path) {
  for (RouteImpl* route : http->routeOrder) {
    if (!route->hasPattern || regexec(&route->regex, path, 0, nullptr, 0) == 0)
      return route;
  }
  return nullptr;
}

// Reads the request into the public objects; false when it is malformed (answered 400).
bool prepare(Request* request, const host::RequestInput& in) {
  HttpConn* conn = &request->conn;
  conn->http = service();
  conn->rx = &request->rx;
  conn->tx = &request->tx;
  request->tx.status = 200;
  request->tx.headers = &request->txHeaders;
  request->tx.body = &request->txBody[0];
  request->rx.params = &request->params;
  request->rx.headers = &request->rxHeaders;
  request->rx.flags = methodFlag(in.method);
  request->rx.method = managedCopy(in.method);
  request->rx.uri = managedCopy(in.target);
  if (!request->rx.method || !request->rx.uri)
    return false;
  std::string cookies;
  for (const auto& header : in.headers) {
    std::string name = header.first;
    for (char& c : name)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name == "cookie")
      cookies += (cookies.empty() ? "" : "; ") + header.second;
    request->rxHeaders.entries.emplace_back(name, header.second);
  }
  if (!cookies.empty() && !(request->rx.cookie = managedCopy(cookies)))
    return false;
  request->body = in.body;
  size_t question = in.target.find('?');
  std::string path;
  if (!urlDecode(in.target.substr(0, question), false, &path) || path.empty() || path[0] != '/' ||
      path.find('\0') != std::string::npos) {
    return false;
  }
  if (question != std::string::npos)
    addFormParams(&request->params, in.target.substr(question + 1));
  // Routes and files see one form of the path: "//secure/x" is "/secure/x", so that a route's
  // pattern cannot be passed by doubling a slash.
  std::string single;
  for (char c : path) {
    if (c != '/' || single.empty() || single.back() != '/')
      single += c;
  }
  return (request->rx.pathInfo = managedCopy(single)) != nullptr;
}

void runHandlers(Request* request, RouteImpl* route) {
  HttpConn* conn = &request->conn;
  for (HttpStage* stage : route->handlers) {
    if (stage->match && stage->match(conn, &route->route, HTTP_STAGE_RX) != HTTP_ROUTE_OK)
      continue;
    HttpQueue* q = static_cast<HttpQueue*>(mprAllocMem(sizeof(HttpQueue), MPR_ALLOC_ZERO));
    if (!q) {
      httpError(conn, 500, "Out of memory.");
      return;
    }
    q->conn = conn;
    q->stage = stage;
    if (stage->ready)
      stage->ready(q);
    httpFinalize(conn);
    return;
  }
  serveFile(request, route);
}

void serve(Request* request, const host::RequestInput& in) {
  HttpConn* conn = &request->conn;
  if (!prepare(request, in)) {
    httpError(conn, 400, "Bad request.");
    return;
  }
  if (in.bodyTooLarge) {
    httpError(conn, 413, "The request body is too large.");
    return;
  }
  RouteImpl* route = findRoute(service(), request->rx.pathInfo);
  if (!route) {
    httpError(conn, 404, "No route serves the request.");
    return;
  }
  request->rx.route = &route->route;
  host::SessionUserLookup lookup = sessionLookup.load();
  char* sessionUser = lookup ? lookup(conn) : nullptr;
  if (sessionUser) {
    conn->username = sessionUser;
  } else if (route->auth.type && !authenticate(request, route)) {
    return;
  }
  runHandlers(request, route);
}

}  // namespace

namespace host {

void setSessionUserLookup(SessionUserLookup lookup) {
  sessionLookup = lookup;
}

void serveRequest(const RequestInput& in, ResponseOutput* out) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  Arena* arena = createArena();
  Arena* saved = setCurrentArena(arena);
  {
    Request request;
    request.tx.status = 200;
    request.conn.http = service();
    request.conn.rx = &request.rx;
    request.conn.tx = &request.tx;
    try {
      serve(&request, in);
    } catch (...) {
      mprError("a handler raised an exception; the request is answered 500");
      request.tx.finalized = 0;
      httpError(&request.conn, 500, "Internal error.");
    }
    out->status = request.tx.status;
    out->headers = request.txHeaders.entries;
    if (request.tx.mimeType)
      out->headers.emplace_back("Content-Type", request.tx.mimeType);
    out->body = request.txBody;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long micros =
        (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
    std::string path = in.target.substr(0, in.target.find('?'));
    mprLog(2, "%s %s %d %lldus", in.method.c_str(), path.c_str(), out->status, micros);
  }
  setCurrentArena(saved);
  destroyArena(arena);
}

void shutdown() {
  Arena* saved = setCurrentArena(nullptr);
  releaseServerMemory();
  setCurrentArena(saved);
}

}  // namespace host
}  // namespace appweb
