#include "browser/http.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "base/log.h"

struct http_transfer {
  CURL* easy = nullptr;
  size_t body_limit = http_body_limit;
  bool refused = false;  // the body outgrew its limit (already logged)
};

namespace {

constexpr size_t status_text_max = 1023;
constexpr size_t content_type_max = 255;

CURLM* http_multi() {
  static std::once_flag once;
  static CURLM* multi = nullptr;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) multi = curl_multi_init();
    if (!multi) log_error("Could not initialise the HTTP library");
  });
  return multi;
}

size_t http_on_body(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<http_request*>(user);
  const size_t length = size * count;
  if (request->body.size() + length > request->transfer->body_limit) {
    log_warn("Answer of %s is larger than %zu bytes, refused", request->url.c_str(), request->transfer->body_limit);
    request->transfer->refused = true;
    return 0;  // ends the transfer with a write error
  }
  request->body.append(data, length);
  return length;
}

// Keeps the status text of the last status line and the content type.
size_t http_on_header(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<http_request*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    request->content_type.clear();
    request->status_text.clear();
    size_t first = line.find(' ');
    size_t second = first == line.npos ? line.npos : line.find(' ', first + 1);
    if (second != line.npos) request->status_text = line.substr(second + 1, status_text_max);
  } else if (line.size() > 13 && curl_strnequal(line.data(), "Content-Type:", 13)) {
    std::string_view value = line.substr(13);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request->content_type = value.substr(0, content_type_max);
  }
  return size * count;
}

void http_release_transfer(http_request& request) {
  if (!request.transfer) return;
  if (request.transfer->easy) {
    curl_multi_remove_handle(http_multi(), request.transfer->easy);
    curl_easy_cleanup(request.transfer->easy);
  }
  request.transfer.reset();
}

void http_finish(http_request& request, CURLcode result) {
  long status = 0;
  curl_easy_getinfo(request.transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  request.status = int(status);
  if (result != CURLE_OK) {
    if (!request.transfer->refused)
      log_warn("Request for %s failed: %s", request.url.c_str(), curl_easy_strerror(result));
    request.state = HTTP_FAILED;
  } else {
    request.state = status > 0 && status < 300 ? HTTP_DONE : HTTP_FAILED;
    if (request.state == HTTP_FAILED) log_warn("Request for %s answered %i", request.url.c_str(), request.status);
  }
  http_release_transfer(request);
}

bool http_configure(CURL* easy, http_request& request, const http_limits& limits) {
  const long connect_ms = long(limits.connect_timeout_s > 0 ? limits.connect_timeout_s : 1) * 1000;
  const long total_ms = long(limits.total_timeout_s > 0 ? limits.total_timeout_s : 1) * 1000;
  bool ok = true;
  ok &= curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  // Proxies named by the environment are not followed either: the request goes where its address says.
  ok &= curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0)) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.body_limit)) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_USERAGENT, "Cobalite/0.1.5") == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, http_on_body) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, http_on_header) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_PRIVATE, &request) == CURLE_OK;
  return ok;
}

}  // namespace

http_request::http_request() = default;
http_request::~http_request() { http_release_transfer(*this); }

std::unique_ptr<http_request> http_get(const std::string& url, const http_limits& limits) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    log_warn("Cannot fetch '%s': only http:// and https:// addresses", url.c_str());
    return nullptr;
  }
  CURLM* multi = http_multi();
  if (!multi) return nullptr;
  auto request = std::make_unique<http_request>();
  request->url = url;
  request->transfer = std::make_unique<http_transfer>();
  request->transfer->body_limit = limits.body_limit;
  request->transfer->easy = curl_easy_init();
  if (!request->transfer->easy || !http_configure(request->transfer->easy, *request, limits) ||
      curl_multi_add_handle(multi, request->transfer->easy) != CURLM_OK) {
    log_warn("Cannot fetch '%s'", url.c_str());
    if (request->transfer->easy) curl_easy_cleanup(request->transfer->easy);
    request->transfer->easy = nullptr;
    return nullptr;
  }
  return request;
}

void http_poll() {
  CURLM* multi = http_multi();
  if (!multi) return;
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    http_request* request = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));
    if (request) http_finish(*request, message->data.result);
  }
}

int http_update(const http_request& request) { return request.state; }
