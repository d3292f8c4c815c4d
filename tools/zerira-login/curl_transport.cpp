// HttpTransport on libcurl.
#include "curl_transport.h"

#include <memory>
#include <sstream>

namespace zerira_login {

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

CurlTransport::CurlTransport(std::string baseUrl)
    : baseUrl_(std::move(baseUrl)), curl_(curl_easy_init()) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') {
    baseUrl_.pop_back();
  }
  if (curl_) {
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
  }
}

CurlTransport::~CurlTransport() {
  if (curl_) {
    curl_easy_cleanup(curl_);
  }
}

bool CurlTransport::post(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         HttpReply* reply, std::string* error) {
  if (!curl_) {
    *error = "libcurl could not be initialised";
    return false;
  }
  std::string form;
  for (const auto& field : fields) {
    std::unique_ptr<char, void (*)(void*)> value(
        curl_easy_escape(curl_, field.second.data(), static_cast<int>(field.second.size())),
        curl_free);
    if (!value) {
      *error = "out of memory";
      return false;
    }
    form += (form.empty() ? "" : "&") + field.first + "=" + value.get();
  }
  const std::string url = baseUrl_ + path;
  *reply = HttpReply();
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_POST, 1L);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply->body);
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorText);
  CURLcode code = curl_easy_perform(curl_);
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    *error = url + ": " + (errorText[0] ? errorText : curl_easy_strerror(code));
    return false;
  }
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply->status);
  char* contentType = nullptr;
  if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
    reply->contentType = contentType;
  }
  curl_header* header = nullptr;
  if (curl_easy_header(curl_, kAuthParamsHeader, 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
    reply->hasAuthParams = true;
    reply->authParams = header->value;
  }
  return true;
}

std::string CurlTransport::cookie(const std::string& name) {
  if (!curl_) {
    return "";
  }
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(curl_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) {
    return "";
  }
  std::string value;
  // Netscape format: domain, subdomains, path, secure, expiry, name, value (tab-separated).
  for (curl_slist* line = cookies; line; line = line->next) {
    std::istringstream fields(line->data);
    std::string column[7];
    int count = 0;
    while (count < 7 && std::getline(fields, column[count], '\t')) {
      ++count;
    }
    if (count >= 6 && column[5] == name) {
      value = count == 7 ? column[6] : "";
    }
  }
  curl_slist_free_all(cookies);
  return value;
}

}  // namespace zerira_login
