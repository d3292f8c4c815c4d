// Request parameters and headers, and the response: status, headers, body, errors.
#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core.h"

namespace appweb {
namespace {

// Fills in a request's response and gives handlers access to its parameters and headers. Body text
// gathers in txBody, and the public tx fields are pointed at it again after each change. Headers
// are checked before they are stored, so a refused one is logged and leaves the table as it was.
// Finalizing ends the body: httpWriteBlock then fails and httpError does nothing, which makes the
// first error the one that is sent.
bool validHeader(const char* key, const char* value) {
  if (!key || !*key || !value)
    return false;
  for (const char* p = key; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Spaces, control characters, the colon and bytes from 0x7f up are refused in names. Values
    // are held to less: they must not contain CR or LF, which would end the header line.
    if (c <= 0x20 || c == ':' || c >= 0x7f)
      return false;
  }
  for (const char* p = value; *p; ++p) {
    if (*p == '\r' || *p == '\n')
      return false;
  }
  return true;
}

// Keeps one entry per name, compared without case. If the name exists, replace decides whether the
// new value wins or the old one stays; the spelling of the first name is kept either way.
void putHeader(HttpConn* conn, const char* key, const char* value, bool replace) {
  if (!conn)
    return;
  if (!validHeader(key, value)) {
    mprError("refused response header %s: bad name or value", key ? key : "(null)");
    return;
  }
  auto& entries = requestOf(conn)->txHeaders.entries;
  for (auto& entry : entries) {
    if (strcasecmp(entry.first.c_str(), key) == 0) {
      if (replace)
        entry.second = value;
      return;
    }
  }
  entries.emplace_back(key, value);
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Must run after every change to txBody, because growing the string can move its characters and
// leave tx.body pointing at freed memory.
void syncBody(Request* request) {
  request->tx.body = &request->txBody[0];
  request->tx.length = static_cast<ssize>(request->txBody.size());
}

}  // namespace
}  // namespace appweb

using appweb::requestOf;

extern "C" {

APPWEB_API void httpAddParams(HttpConn* conn) {
  if (!conn)
    return;
  appweb::Request* request = requestOf(conn);
  if (request->paramsAdded)
    return;
  // Set before the checks below, so a request that is not a form is also examined just once, and a
  // second call cannot add the same parameters twice.
  request->paramsAdded = true;
  if (!(conn->rx->flags & HTTP_POST))
    return;
  const std::string* type = appweb::findEntry(request->rxHeaders, "content-type");
  if (!type)
    return;
  // Drops parameters such as "; charset=UTF-8" from the type. Without a semicolon, find gives npos
  // and substr keeps the whole text.
  std::string mime = type->substr(0, type->find(';'));
  while (!mime.empty() && (mime.back() == ' ' || mime.back() == '\t'))
    mime.pop_back();
  if (strcasecmp(mime.c_str(), "application/x-www-form-urlencoded") != 0)
    return;
  appweb::addFormParams(&request->params, request->body);
}

APPWEB_API cchar* httpGetParam(HttpConn* conn, cchar* var, cchar* defaultValue) {
  if (!conn || !var)
    return defaultValue;
  // Names are matched with case, and the first of several equal names wins: for "a=1&a=2" the
  // result is "1". The pointer refers to the table's own string, so it lasts no longer than that
  // entry.
  for (const auto& entry : requestOf(conn)->params.entries) {
    if (entry.first == var)
      return entry.second.c_str();
  }
  return defaultValue;
}

// Unlike parameters, header names are matched without case. An absent header gives null, an empty
// one gives "".
APPWEB_API cchar* httpGetHeader(HttpConn* conn, cchar* key) {
  if (!conn || !key)
    return nullptr;
  const std::string* value = appweb::findEntry(requestOf(conn)->rxHeaders, key);
  return value ? value->c_str() : nullptr;
}

// Leaves an existing header of that name untouched; httpSetHeaderString is the call that
// overwrites. A format that fails adds nothing.
APPWEB_API void httpAddHeader(HttpConn* conn, cchar* key, cchar* fmt, ...) {
  std::string value;
  va_list args;
  va_start(args, fmt);
  bool ok = appweb::formatText(&value, fmt, args);
  va_end(args);
  if (!ok)
    return;
  appweb::putHeader(conn, key, value.c_str(), false);
}

APPWEB_API void httpAddHeaderString(HttpConn* conn, cchar* key, cchar* value) {
  appweb::putHeader(conn, key, value, false);
}

APPWEB_API void httpSetHeaderString(HttpConn* conn, cchar* key, cchar* value) {
  appweb::putHeader(conn, key, value, true);
}

APPWEB_API void httpSetContentType(HttpConn* conn, cchar* mimeType) {
  if (!conn || !mimeType)
    return;
  // The type becomes a header of its own: a line break in it would start another.
  if (!appweb::validHeader("Content-Type", mimeType)) {
    mprError("refused response header Content-Type: bad value");
    return;
  }
  // The copy lives in managed memory, so the caller's text may go away after the call. If the
  // allocation fails, the earlier type stays in force.
  char* copy = appweb::managedCopy(mimeType, strlen(mimeType));
  if (copy)
    conn->tx->mimeType = copy;
}

// Returns the number of bytes taken, or -1 for bad arguments, a finalized response or a failed
// append. A size of 0 is accepted even with a null buffer.
APPWEB_API ssize httpWriteBlock(HttpQueue* q, cchar* buf, ssize size, int flags) {
  (void)flags;
  if (!q || !q->conn || size < 0 || (size > 0 && !buf))
    return -1;
  HttpConn* conn = q->conn;
  if (conn->tx->finalized)
    return -1;
  appweb::Request* request = requestOf(conn);
  // Exceptions from the append, such as a failed allocation, are turned into -1 here so that they
  // do not leave a C interface.
  try {
    request->txBody.append(buf, static_cast<size_t>(size));
  } catch (...) {
    return -1;
  }
  appweb::syncBody(request);
  return size;
}

APPWEB_API void httpSetStatus(HttpConn* conn, int status) {
  if (!conn || status < 100 || status > 599)
    return;
  conn->tx->status = status;
}

// Discards any body written so far and puts an error page in its place. Status 404 with the
// message "a<b" gives the title "404 Not Found" and the text "a&lt;b".
APPWEB_API void httpError(HttpConn* conn, int status, cchar* fmt, ...) {
  if (!conn || conn->tx->finalized)
    return;
  std::string message;
  va_list args;
  va_start(args, fmt);
  bool ok = appweb::formatText(&message, fmt, args);
  va_end(args);
  // A message that cannot be formatted becomes empty, and the error page is still sent.
  if (!ok)
    message.clear();
  // Codes outside 100 to 599 are answered as 500, whereas httpSetStatus ignores them and keeps the
  // old status.
  if (status < 100 || status > 599)
    status = 500;
  conn->tx->status = status;
  std::string reason = appweb::htmlEscape(httpLookupStatus(conn->http, status));
  std::string code = std::to_string(status);
  appweb::Request* request = requestOf(conn);
  request->txBody = "<!DOCTYPE html>\r\n<html><head><title>" + code + " " + reason +
                    "</title></head>\r\n<body><h2>Access Error: " + code + " -- " + reason +
                    "</h2>\r\n<pre>" + appweb::htmlEscape(message) + "</pre>\r\n</body></html>\r\n";
  appweb::syncBody(request);
  httpSetContentType(conn, "text/html");
  // Comes last: from here on httpWriteBlock refuses to append to the page.
  httpFinalize(conn);
}

APPWEB_API void httpFinalize(HttpConn* conn) {
  if (conn)
    conn->tx->finalized = 1;
}

APPWEB_API bool httpIsFinalized(HttpConn* conn) {
  return conn && conn->tx->finalized;
}

// Falls back to a fixed text for unlisted codes and never returns null, which lets httpError build
// a string from the result directly.
APPWEB_API cchar* httpLookupStatus(Http* http, int status) {
  (void)http;
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Moved Temporarily";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request-URI Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Custom error";
  }
}

}  // extern "C"
