// Fuzz target: the "QV.Auth.Require" parser on a route record, one or two values in a row (the
// input split at its first NUL byte).
//
// Properties: the parser's result and the record it leaves equal those of a reference reading
// of the same values (tokens of letters, digits and '_' between white space; methods up to the
// keyword "permission" in any case; -5 at the first other character, with the changes before
// that token kept); every stored permission name is lower-case and every method name upper-case.
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "fuzz_check.h"
#include "host.h"
#include "route_settings.h"

namespace {

using Record = std::pair<PermissionSet, std::map<std::string, PermissionSet>>;

bool blank(char c) {
  return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr;
}

bool word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string folded(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// The reference reading: the tokens before the first refused one; false when one was refused.
bool tokensOf(const std::string& value, std::vector<std::string>* tokens) {
  size_t at = 0;
  for (;;) {
    while (at < value.size() && blank(value[at])) {
      ++at;
    }
    const size_t start = at;
    while (at < value.size() && word(value[at])) {
      ++at;
    }
    if (at < value.size() && !blank(value[at])) {
      return false;
    }
    if (at == start) {
      return true;
    }
    tokens->push_back(value.substr(start, at - start));
  }
}

int applyReference(const std::string& value, Record* record) {
  std::vector<std::string> tokens;
  const bool complete = tokensOf(value, &tokens);
  size_t next = 0;
  std::set<std::string> methods;
  for (; next < tokens.size(); ++next) {
    if (folded(tokens[next], false) == "permission") {
      break;
    }
    methods.insert(folded(tokens[next], true));
    record->second[folded(tokens[next], true)].clear();
  }
  // A refusal inside the method phase ends the directive before anything else changes.
  if (next == tokens.size() && !complete) {
    return -5;
  }
  if (methods.empty()) {
    record->first.clear();
    record->second.clear();
  }
  for (++next; next < tokens.size(); ++next) {
    const std::string name = folded(tokens[next], false);
    if (methods.empty()) {
      record->first.insert(name);
    } else {
      for (const std::string& method : methods) {
        record->second[method].insert(name);
      }
    }
  }
  return complete ? 0 : -5;
}

bool anyOf(const std::string& text, char from, char to) {
  for (char c : text) {
    if (c >= from && c <= to) {
      return true;
    }
  }
  return false;
}

// One route for the whole run, with no parent, built once in static storage and never destroyed
// (the route's own functions stay inside the server library). Its record is made once in the
// server's memory and emptied before each input.
appweb::RouteImpl* fuzzRoute() {
  alignas(appweb::RouteImpl) static unsigned char storage[sizeof(appweb::RouteImpl)];
  static appweb::RouteImpl* route = [] {
    auto* made = new (storage) appweb::RouteImpl();
    made->route.data = &made->data;
    made->route.auth = &made->auth;
    return made;
  }();
  return route;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The refusals and the unloaded user database are logged at level 1.
  appweb::host::setLogLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  std::vector<std::string> values{input.substr(0, nul)};
  if (nul != std::string::npos) {
    values.push_back(input.substr(nul + 1, input.find('\0', nul + 1) - nul - 1));
  }

  appweb::RouteImpl* route = fuzzRoute();
  if (RouteSettings* record = _getOrCreateRouteSettings(&route->route)) {
    record->requiredPermissions.clear();
    record->methodPermissions.clear();
  }
  MaState state{};
  state.route = &route->route;
  Record expected;
  for (const std::string& value : values) {
    const int result = _requireDirective(&state, "QV.Auth.Require", value.c_str());
    FUZZ_CHECK(result == applyReference(value, &expected));
    const RouteSettings* record = _getRouteSettings(&route->route);
    FUZZ_CHECK(record->route == &route->route);
    FUZZ_CHECK(record->requiredPermissions == expected.first);
    FUZZ_CHECK(record->methodPermissions == expected.second);
    for (const std::string& name : record->requiredPermissions) {
      FUZZ_CHECK(!name.empty() && !anyOf(name, 'A', 'Z'));
    }
    for (const auto& entry : record->methodPermissions) {
      FUZZ_CHECK(!entry.first.empty() && !anyOf(entry.first, 'a', 'z'));
      for (const std::string& name : entry.second) {
        FUZZ_CHECK(!name.empty() && !anyOf(name, 'A', 'Z'));
      }
    }
    FUZZ_CHECK(record->srpSessionLifeTime == 30 && record->sessionTimeout == 3600 &&
               record->maxSrpSessions == 100);
  }
  return 0;
}
