// The two-request SRP-6a login of "/login" and "/openkey".
#include "login_client.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "base64.h"
#include "srp_groups.h"

namespace zerira_login {

namespace {

using srpclient::Bytes;

bool decodeField(const std::string& text, Bytes* bytes) {
  unsigned char* buffer = nullptr;
  int32_t count = 0;
  decodeBase64(text.data(), static_cast<int32_t>(text.size()), false, &buffer, &count);
  if (!buffer) {
    return false;
  }
  bytes->assign(buffer, buffer + count);
  releaseBase64Buffer(buffer);
  return true;
}

std::string encodeField(const Bytes& bytes) {
  char* text = encodeBase64(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!text) {
    throw std::bad_alloc();
  }
  std::string result = text;
  releaseBase64Buffer(text);
  return result;
}

// The text of `value` between the field prefix at `position` and the next ',' (or the end when
// `last`); advances `position` past it.
bool takeField(const std::string& value, const char* prefix, bool last, size_t* position,
               std::string* field) {
  const std::string p = prefix;
  if (value.compare(*position, p.size(), p) != 0) {
    return false;
  }
  size_t start = *position + p.size();
  size_t end = value.find(',', start);
  if (last ? end != std::string::npos : end == std::string::npos) {
    return false;  // the last field runs to the end; a ',' there is a field too many
  }
  if (last) {
    end = value.size();
  }
  if (end == start) {
    return false;
  }
  *field = value.substr(start, end - start);
  *position = last ? end : end + 1;
  return true;
}

std::string statusText(long status) {
  return "HTTP " + std::to_string(status);
}

}  // namespace

srpclient::Group moduleGroup(int index) {
  const SrpGroupText& text = kSrpGroupTexts[index];
  Bytes modulus, generator;
  decodeField(text.modulus, &modulus);
  decodeField(text.generator, &generator);
  return srpclient::Group{srpclient::toInteger(modulus), srpclient::toInteger(generator)};
}

bool parseAuthParams(const std::string& value, AuthParams* params, std::string* error) {
  size_t position = 0;
  std::string n, s, b, ss;
  if (!takeField(value, "N=", false, &position, &n) ||
      !takeField(value, "s=", false, &position, &s) ||
      !takeField(value, "B=", false, &position, &b) ||
      !takeField(value, "ss=", true, &position, &ss)) {
    *error = "malformed " + std::string(kAuthParamsHeader) + " \"" + value + "\"";
    return false;
  }
  if (n.size() != 1 || n[0] < '0' || n[0] >= '0' + kSrpGroupCount) {
    *error = "unknown group N=" + n;
    return false;
  }
  AuthParams parsed;
  parsed.group = n[0] - '0';
  if (!decodeField(s, &parsed.salt)) {
    *error = "salt s is not base64";
    return false;
  }
  if (!decodeField(b, &parsed.serverPublic)) {
    *error = "server value B is not base64";
    return false;
  }
  parsed.exchangeId = ss;
  *params = std::move(parsed);
  return true;
}

bool runLogin(HttpTransport& transport, const std::string& user, const std::string& password,
              bool openKey, LoginResult* result, std::string* error) {
  const std::string path = openKey ? "/openkey" : "/login";
  std::string name = openKey ? "" : user;
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  static const std::string kNoPassword;
  const std::string& secret = openKey ? kNoPassword : password;  // no copy of the password

  // First request: the server answers 403 with the group, the salt, B and the exchange id.
  std::string step = "first request of " + path;
  HttpReply reply;
  std::vector<std::pair<std::string, std::string>> fields;
  if (!openKey) {
    fields.emplace_back("username", name);
  }
  if (!transport.post(path, fields, &reply, error)) {
    *error = step + ": " + *error;
    return false;
  }
  if (!reply.hasAuthParams) {
    *error = step + ": " + statusText(reply.status) + " without " + kAuthParamsHeader +
             (reply.status == 403 && !openKey ? " (unknown user?)" : "");
    return false;
  }
  if (reply.status != 403) {
    *error = step + ": " + statusText(reply.status) + ", expected HTTP 403";
    return false;
  }
  AuthParams params;
  if (!parseAuthParams(reply.authParams, &params, error)) {
    *error = step + ": " + statusText(reply.status) + ": " + *error;
    return false;
  }

  srpclient::Exchange exchange(moduleGroup(params.group), name, secret);
  const Bytes a = exchange.start();
  if (!exchange.respond(params.salt, params.serverPublic)) {
    *error = step + ": " + statusText(reply.status) + ": server value B is degenerate";
    return false;
  }

  // Second request: A and the proof M1 for the pending exchange.
  step = "second request of " + path;
  fields = {{"ss", params.exchangeId}, {"A", encodeField(a)}, {"M", encodeField(exchange.proof())}};
  reply = HttpReply();
  if (!transport.post(path, fields, &reply, error)) {
    *error = step + ": " + *error;
    return false;
  }
  if (reply.status != 200) {
    const char* cause = reply.status == 403   ? " (proof refused: wrong user or password)"
                        : reply.status == 400 ? " (A or M refused, or the exchange expired)"
                                              : "";
    *error = step + ": " + statusText(reply.status) + cause;
    return false;
  }
  LoginResult done;
  if (!openKey) {
    if (reply.body.compare(0, 5, "<?xml") != 0 ||
        reply.contentType.compare(0, 8, "text/xml") != 0) {
      *error = step + ": " + statusText(reply.status) + " without the user's XML description";
      return false;
    }
    done.userXml = reply.body;
  }
  done.sessionCookie = transport.cookie(kSessionCookie);
  if (done.sessionCookie.empty()) {
    *error =
        step + ": " + statusText(reply.status) + " without the session cookie " + kSessionCookie;
    return false;
  }
  *result = std::move(done);
  return true;
}

}  // namespace zerira_login
