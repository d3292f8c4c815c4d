// The two-request SRP-6a login of the module's "/login" and "/openkey", over any HTTP transport.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "srp_client.h"

namespace zerira_login {

/// Name of the server-session cookie.
constexpr char kSessionCookie[] = "_appwebSessionId_";
/// Reply header of a first request.
constexpr char kAuthParamsHeader[] = "X-QV-AUTH-PARAMS";

/// The fields of "X-QV-AUTH-PARAMS" ("N=%d,s=%s,B=%s,ss=%s").
struct AuthParams {
  int group = -1;                 ///< index of one of the module's five groups
  srpclient::Bytes salt;          ///< s, decoded
  srpclient::Bytes serverPublic;  ///< B, decoded
  std::string exchangeId;         ///< ss, as sent
};

/// Parses the header value. False, with a message, when a field is missing, repeated, out of
/// order, empty, not decimal (N outside 0 to 4) or not base64 (s, B).
bool parseAuthParams(const std::string& value, AuthParams* params, std::string* error);

/// N and g of the module's group `index` (0 to 4), as "X-QV-AUTH-PARAMS" names it.
srpclient::Group moduleGroup(int index);

/// One HTTP reply.
struct HttpReply {
  long status = 0;
  std::string contentType;
  std::string authParams;  ///< value of "X-QV-AUTH-PARAMS", empty when absent
  bool hasAuthParams = false;
  std::string body;
};

/// A client of one server that keeps its cookies between requests.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  /// POSTs the fields, form-encoded, to `path` below the server's URL. False with a message when
  /// no reply came.
  virtual bool post(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& fields,
                    HttpReply* reply, std::string* error) = 0;
  /// The value of a cookie the server has set, or "" when it has set none of that name.
  virtual std::string cookie(const std::string& name) = 0;
};

/// What a completed login gives.
struct LoginResult {
  std::string userXml;        ///< the user's XML description ("/login" only)
  std::string sessionCookie;  ///< value of "_appwebSessionId_"
};

/// Runs "/login" for the user (lower-cased, as the server takes it) and password, or with
/// `openKey` "/openkey" for the user "" and password "". False, with a message naming the step
/// and the HTTP status, when a request fails or a reply lacks what the exchange needs.
bool runLogin(HttpTransport& transport, const std::string& user, const std::string& password,
              bool openKey, LoginResult* result, std::string* error);

}  // namespace zerira_login
