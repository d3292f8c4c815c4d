// HttpTransport on libcurl: form POSTs to one server, cookies kept in memory.
#pragma once

#include <curl/curl.h>

#include <string>

#include "login_client.h"

namespace zerira_login {

class CurlTransport : public HttpTransport {
 public:
  /// `baseUrl` is the server's URL without the request path ("http://host:port" or a prefix).
  explicit CurlTransport(std::string baseUrl);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  bool post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
            HttpReply* reply, std::string* error) override;
  std::string cookie(const std::string& name) override;

 private:
  std::string baseUrl_;
  CURL* curl_;
};

}  // namespace zerira_login
