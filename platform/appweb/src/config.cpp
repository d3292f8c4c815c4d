// The configuration reader: Appweb's syntax, limited to the directives the server needs and
// those that loaded modules register.
#include <ctype.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "host.h"
#include "log_sink.h"

namespace appweb {
namespace {

std::string trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && isspace(static_cast<unsigned char>(text[b])))
    ++b;
  while (e > b && isspace(static_cast<unsigned char>(text[e - 1])))
    --e;
  return text.substr(b, e - b);
}

std::string unquote(const std::string& text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    out.push_back(unquote(w));
  return out;
}

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string absolutePath(const std::string& base, const std::string& path) {
  std::string joined = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  char resolved[PATH_MAX];
  if (realpath(joined.c_str(), resolved))
    return resolved;
  return joined;
}

void addRouteOrder(Http* http, RouteImpl* route) {
  for (auto& child : route->children)
    addRouteOrder(http, child.get());
  http->routeOrder.push_back(route);
}

struct Reader {
  Http* http;
  host::ListenerSettings* settings;
  std::string file, dir;
  int line = 0;
  std::string* error;

  bool fail(const std::string& message) {
    *error = file + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  bool loadModule(const std::vector<std::string>& args) {
    if (args.size() != 2)
      return fail("LoadModule needs NAME PATH");
    const std::string& name = args[0];
    std::string path = absolutePath(dir, args[1]);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      return fail("cannot load module " + name + ": " + (why ? why : "unknown error"));
    }
    std::string entry = "ma" + name;
    entry[2] = static_cast<char>(toupper(static_cast<unsigned char>(entry[2])));
    entry += "Init";
    void* symbol = dlsym(handle, entry.c_str());
    if (!symbol)
      return fail("module " + name + " has no entry point " + entry);
    auto module = std::make_unique<MprModule>();
    module->name = managedCopy(name);
    module->path = managedCopy(path);
    module->handle = handle;
    MprModuleEntry init = reinterpret_cast<MprModuleEntry>(symbol);
    int rc = init(http, module.get());
    http->modules.push_back(std::move(module));
    if (rc != 0)
      return fail("module " + name + " failed to start (" + std::to_string(rc) + ")");
    return true;
  }

  bool errorLog(const std::vector<std::string>& args) {
    if (args.empty())
      return fail("ErrorLog needs PATH");
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i].compare(0, 6, "level=") != 0)
        return fail("bad ErrorLog option " + args[i]);
      int err = 0;
      int64 level = stoiradix(args[i].c_str() + 6, 10, &err);
      if (err || level < 0 || level > 9)
        return fail("bad ErrorLog level " + args[i]);
      host::setLogLevel(static_cast<int>(level));
    }
    if (args[0] == "stderr") {
      setLogSink(2, false);
      return true;
    }
    std::string path = absolutePath(dir, args[0]);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0)
      return fail("cannot open error log " + path);
    setLogSink(fd, true);
    return true;
  }

  bool listen(const std::vector<std::string>& args) {
    if (args.size() != 1)
      return fail("Listen needs [ADDRESS:]PORT");
    std::string text = args[0], port = text;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
      settings->address = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
    int err = 0;
    int64 value = stoiradix(port.c_str(), 10, &err);
    if (err || value < 0 || value > 65535)
      return fail("bad port " + port);
    settings->port = static_cast<int>(value);
    return true;
  }

  bool directive(RouteImpl* route, const std::string& name, const std::string& value) {
    std::vector<std::string> args = words(value);
    std::string key = lower(name);
    if (key == "listen")
      return listen(args);
    if (key == "documents") {
      if (args.size() != 1)
        return fail("Documents needs DIR");
      route->documents = absolutePath(dir, args[0]);
      return true;
    }
    if (key == "errorlog")
      return errorLog(args);
    if (key == "limitrequestbody") {
      int err = 0;
      int64 n = args.size() == 1 ? stoiradix(args[0].c_str(), 10, &err) : -1;
      if (err || n < 0)
        return fail("bad LimitRequestBody");
      settings->limitRequestBody = n;
      return true;
    }
    if (key == "timeout") {
      int err = 0;
      int64 n = args.size() == 1 ? stoiradix(args[0].c_str(), 10, &err) : -1;
      if (err || n < 1 || n > 86400)
        return fail("Timeout needs SECONDS (1 to 86400)");
      settings->connectionTimeout = static_cast<unsigned>(n);
      return true;
    }
    if (key == "loadmodule")
      return loadModule(args);
    if (key == "authstore") {
      if (args.size() != 1)
        return fail("AuthStore needs NAME");
      auto found = http->stores.find(lower(args[0]));
      if (found == http->stores.end())
        return fail("unknown auth store " + args[0]);
      route->auth.store = found->second.get();
      return true;
    }
    if (key == "authtype") {
      if (args.empty() || args.size() > 2)
        return fail("AuthType needs basic|digest [REALM]");
      std::string type = lower(args[0]);
      if (type == "basic") {
        route->auth.type = basicAuthType();
      } else if (type == "digest") {
        route->auth.type = digestAuthType();
      } else {
        return fail("unknown auth type " + args[0]);
      }
      if (args.size() == 2)
        route->realm = args[1];
      return true;
    }
    if (key == "authdigestqop") {
      if (args.size() != 1 ||
          (lower(args[0]) != "none" && lower(args[0]) != "auth" && lower(args[0]) != "auth-int")) {
        return fail("AuthDigestQop needs none|auth|auth-int");
      }
      route->qop = lower(args[0]);
      return true;
    }
    if (key == "addhandler" || key == "sethandler") {
      if (args.size() != 1)
        return fail(name + " needs NAME");
      auto found = http->stages.find(args[0]);
      if (found == http->stages.end())
        return fail("unknown handler " + args[0]);
      if (key == "sethandler")
        route->handlers.clear();
      route->handlers.push_back(found->second.get());
      return true;
    }
    auto found = http->directives.find(key);
    if (found == http->directives.end())
      return fail("unknown directive " + name);
    route->sync();
    MaState* state = static_cast<MaState*>(mprAllocMem(sizeof(MaState), MPR_ALLOC_ZERO));
    if (!state)
      return fail("out of memory");
    state->route = &route->route;
    state->auth = &route->auth;
    state->appweb = &http->appweb;
    state->filename = managedCopy(file);
    state->lineNumber = line;
    int rc = found->second.proc(state, name.c_str(), value.c_str());
    route->sync();
    if (rc != 0)
      return fail("directive " + name + " failed (" + std::to_string(rc) + ")");
    return true;
  }

  std::unique_ptr<RouteImpl> childOf(RouteImpl* parent, const std::string& pattern) {
    auto child = std::make_unique<RouteImpl>();
    child->parent = parent;
    child->name = pattern;
    child->pattern = pattern;
    child->documents = parent->documents;
    child->realm = parent->realm;
    child->qop = parent->qop;
    child->auth.type = parent->auth.type;
    child->auth.store = parent->auth.store;
    child->handlers = parent->handlers;
    if (regcomp(&child->regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
      return nullptr;
    child->hasPattern = true;
    return child;
  }

  bool read() {
    std::ifstream in(file);
    if (!in) {
      *error = file + ": cannot read the configuration";
      return false;
    }
    std::vector<RouteImpl*> stack{http->topRoute.get()};
    std::string text;
    while (std::getline(in, text)) {
      ++line;
      std::string content = trim(text);
      if (content.empty() || content[0] == '#')
        continue;
      if (content[0] == '<') {
        if (content.back() != '>')
          return fail("bad section " + content);
        std::string inner = trim(content.substr(1, content.size() - 2));
        if (lower(inner) == "/route") {
          if (stack.size() == 1)
            return fail("</Route> without <Route>");
          stack.back()->sync();
          stack.pop_back();
          continue;
        }
        size_t space = inner.find_first_of(" \t");
        std::string section = inner.substr(0, space);
        if (lower(section) != "route" || space == std::string::npos) {
          return fail("unknown directive <" + section + ">");
        }
        std::string pattern = unquote(trim(inner.substr(space)));
        auto child = childOf(stack.back(), pattern);
        if (!child)
          return fail("bad route pattern " + pattern);
        RouteImpl* raw = child.get();
        stack.back()->children.push_back(std::move(child));
        raw->sync();
        stack.push_back(raw);
        continue;
      }
      size_t space = content.find_first_of(" \t");
      std::string name = content.substr(0, space);
      std::string value = space == std::string::npos ? "" : trim(content.substr(space));
      if (!directive(stack.back(), name, value))
        return false;
      stack.back()->sync();
    }
    if (stack.size() != 1)
      return fail("missing </Route>");
    return true;
  }
};

}  // namespace

namespace host {

bool loadConfig(const std::string& path, ListenerSettings* settings, std::string* error) {
  Arena* saved = setCurrentArena(nullptr);
  Http* http = service();
  char resolved[PATH_MAX];
  std::string file = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
  std::string dir = file.substr(0, file.rfind('/') == std::string::npos ? 0 : file.rfind('/'));
  if (dir.empty())
    dir = ".";
  http->topRoute = std::make_unique<RouteImpl>();
  http->topRoute->name = "default";
  http->topRoute->documents = dir;
  http->topRoute->sync();
  Reader reader{http, settings, path, dir, 0, error};
  bool ok = reader.read();
  http->routeOrder.clear();
  addRouteOrder(http, http->topRoute.get());
  for (RouteImpl* route : http->routeOrder)
    route->sync();
  setCurrentArena(saved);
  return ok;
}

}  // namespace host
}  // namespace appweb
