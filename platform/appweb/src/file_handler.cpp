// The built-in file handler: files under the route's documents directory, GET and HEAD only.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core.h"

namespace appweb {
namespace {

// Turns a request path into a file below the route's documents directory and copies that file into
// the response body. serveFile refuses unsupported methods and path forms first, then resolves the
// path and compares the result with the text it was built from, and opens the file after that.
// Each refusal goes through httpError, which finalizes the response, so serveFile returns straight
// after it. The content type is taken from the resolved name once the body has been read.
const char* mimeTypeOf(const std::string& path) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"txt", "text/plain"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"json", "application/json"},
      {"xml", "text/xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},
  };
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // The dot must lie in the last segment: "/v1.2/readme" has its last dot before its last slash
  // and gets the fallback type.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot + 1);
    for (const auto& entry : kTypes) {
      if (strcasecmp(entry.extension, extension.c_str()) == 0)
        return entry.type;
    }
  }
  return "application/octet-stream";
}

bool hasDotSegment(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string segment = path.substr(start, end - start);
    // Whole segments are compared, so "/a/../b" is caught while "/a..b" passes.
    if (segment == ".." || segment == ".")
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void serveFile(Request* request, RouteImpl* route) {
  HttpConn* conn = &request->conn;
  if (!(request->rx.flags & (HTTP_GET | HTTP_HEAD))) {
    httpError(conn, 405, "The method is not supported for files.");
    return;
  }
  std::string path = request->rx.pathInfo;
  if (hasDotSegment(path) || path.find('\\') != std::string::npos) {
    httpError(conn, 403, "Forbidden path.");
    return;
  }
  char documents[PATH_MAX];
  if (!realpath(route->documents.c_str(), documents)) {
    httpError(conn, 404, "Cannot find the document.");
    return;
  }
  std::string lexical = std::string(documents) + path;
  struct stat info;
  if (stat(lexical.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    if (lexical.back() != '/')
      lexical += '/';
    lexical += "index.html";
  }
  while (lexical.size() > 1 && lexical.back() == '/')
    lexical.pop_back();
  char resolved[PATH_MAX];
  if (!realpath(lexical.c_str(), resolved)) {
    httpError(conn, 404, "Cannot find the document.");
    return;
  }
  // Any link on the way, or a path that leaves the directory, resolves elsewhere.
  std::string collapsed;
  // realpath returns single slashes, so runs are collapsed before the two texts are compared:
  // "/srv/www//a.txt" becomes "/srv/www/a.txt".
  for (char c : lexical) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/')
      continue;
    collapsed += c;
  }
  std::string base = documents;
  // The slash after base matters: with base "/srv/www", a bare prefix test would also accept
  // "/srv/www2/a.txt".
  if (collapsed != resolved || resolved == base ||
      std::string(resolved).compare(0, base.size() + 1, base + "/") != 0) {
    httpError(conn, 403, "Forbidden path.");
    return;
  }
  // O_NOFOLLOW makes open fail if the last name has become a link since realpath, and fstat then
  // judges the opened file itself, not whatever the name refers to by now.
  int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0)
      close(fd);
    httpError(conn, 404, "Cannot find the document.");
    return;
  }
  HttpQueue queue{conn, nullptr};
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      close(fd);
      // httpError replaces the whole body, so blocks written before the failure are dropped.
      httpError(conn, 500, "Cannot read the document.");
      return;
    }
    if (n == 0)
      break;
    httpWriteBlock(&queue, buffer, n, HTTP_BLOCK);
  }
  close(fd);
  httpSetContentType(conn, mimeTypeOf(resolved));
  httpFinalize(conn);
}

}  // namespace appweb
