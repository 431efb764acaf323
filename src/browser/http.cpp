#include "browser/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"

struct http_transfer {
  CURL* easy = nullptr;
  size_t body_limit = http_body_limit;
  bool refused = false;  // the body outgrew its limit (already logged)
  bool pending = false;  // asked for before the library was loaded; started by http_poll
  http_limits limits;
};

namespace {

constexpr size_t status_text_max = 1023;
constexpr size_t content_type_max = 255;

// The libcurl functions the client calls. The library (with the thirty libraries it links) is
// opened at run time on a worker thread, so loading it delays neither the program's start nor
// the first frame.
struct curl_library {
  CURLcode (*global_init)(long flags) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* easy) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy) = nullptr;
  CURLMcode (*multi_perform)(CURLM* multi, int* running) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM* multi, int* left) = nullptr;
  CURLM* multi = nullptr;  // null when the library could not be loaded or initialised
};
curl_library curl;

std::once_flag http_load_once;
std::atomic<bool> http_loaded{false};  // the load has finished (curl.multi says how)
// The loader thread (main thread only), joined before the program ends so the library is never
// half loaded then.
struct http_loader_thread {
  std::thread thread;
  ~http_loader_thread() {
    if (thread.joinable()) thread.join();
  }
};
http_loader_thread http_loader;
std::once_flag http_loader_once;
bool http_load_deferred = false;  // http_get leaves starting the load to http_preload

template <typename F>
bool http_symbol(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

void http_load() {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  bool ok = library != nullptr;
  ok = ok && http_symbol(library, "curl_global_init", curl.global_init);
  ok = ok && http_symbol(library, "curl_multi_init", curl.multi_init);
  ok = ok && http_symbol(library, "curl_easy_init", curl.easy_init);
  ok = ok && http_symbol(library, "curl_easy_setopt", curl.easy_setopt);
  ok = ok && http_symbol(library, "curl_easy_getinfo", curl.easy_getinfo);
  ok = ok && http_symbol(library, "curl_easy_cleanup", curl.easy_cleanup);
  ok = ok && http_symbol(library, "curl_easy_strerror", curl.easy_strerror);
  ok = ok && http_symbol(library, "curl_multi_add_handle", curl.multi_add_handle);
  ok = ok && http_symbol(library, "curl_multi_remove_handle", curl.multi_remove_handle);
  ok = ok && http_symbol(library, "curl_multi_perform", curl.multi_perform);
  ok = ok && http_symbol(library, "curl_multi_info_read", curl.multi_info_read);
  if (ok && curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) curl.multi = curl.multi_init();
  if (!curl.multi) log_error("Could not initialise the HTTP library");
}

// Loads the library on this thread, or waits for the load under way elsewhere.
void http_load_now() {
  std::call_once(http_load_once, http_load);
  http_loaded.store(true, std::memory_order_release);
}

// The multi handle once the library is loaded; null while it is loading or when it failed.
CURLM* http_multi() { return http_loaded.load(std::memory_order_acquire) ? curl.multi : nullptr; }

// Requests waiting for the library (main thread only).
std::vector<http_request*> http_waiting;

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
  } else if (line.size() > 13 && strncasecmp(line.data(), "Content-Type:", 13) == 0) {
    std::string_view value = line.substr(13);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request->content_type = value.substr(0, content_type_max);
  }
  return size * count;
}

void http_release_transfer(http_request& request) {
  if (!request.transfer) return;
  if (request.transfer->pending) std::erase(http_waiting, &request);
  if (request.transfer->easy) {
    curl.multi_remove_handle(curl.multi, request.transfer->easy);
    curl.easy_cleanup(request.transfer->easy);
  }
  request.transfer.reset();
}

void http_finish(http_request& request, CURLcode result) {
  long status = 0;
  curl.easy_getinfo(request.transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  request.status = int(status);
  if (result != CURLE_OK) {
    if (!request.transfer->refused)
      log_warn("Request for %s failed: %s", request.url.c_str(), curl.easy_strerror(result));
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
  ok &= curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  // Proxies named by the environment are not followed either: the request goes where its address says.
  ok &= curl.easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0)) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.body_limit)) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_USERAGENT, "Cobalite/0.1.5") == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, http_on_body) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_WRITEDATA, &request) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, http_on_header) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_HEADERDATA, &request) == CURLE_OK;
  ok &= curl.easy_setopt(easy, CURLOPT_PRIVATE, &request) == CURLE_OK;
  return ok;
}

}  // namespace

http_request::http_request() = default;
http_request::~http_request() { http_release_transfer(*this); }

void http_defer_load() { http_load_deferred = true; }

void http_preload() {
  std::call_once(http_loader_once, [] { http_loader.thread = std::thread(http_load_now); });
}

void http_wait_load() {
  if (http_loader.thread.joinable()) http_loader.thread.join();
}

namespace {

// Gives the request its transfer in the library; false (after a warning) when it cannot.
bool http_start(http_request& request) {
  http_transfer& transfer = *request.transfer;
  transfer.pending = false;
  transfer.easy = curl.easy_init();
  if (!transfer.easy || !http_configure(transfer.easy, request, transfer.limits) ||
      curl.multi_add_handle(curl.multi, transfer.easy) != CURLM_OK) {
    log_warn("Cannot fetch '%s'", request.url.c_str());
    if (transfer.easy) curl.easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
    return false;
  }
  return true;
}

// Starts the requests that waited for the library once it is loaded (or fails them).
void http_start_waiting() {
  if (http_waiting.empty() || !http_loaded.load(std::memory_order_acquire)) return;
  const std::vector<http_request*> waiting = std::move(http_waiting);
  http_waiting.clear();
  for (http_request* request : waiting)
    if (!curl.multi || !http_start(*request)) {
      request->state = HTTP_FAILED;
      request->transfer.reset();
    }
}

}  // namespace

std::unique_ptr<http_request> http_get(const std::string& url, const http_limits& limits) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    log_warn("Cannot fetch '%s': only http:// and https:// addresses", url.c_str());
    return nullptr;
  }
  const bool loaded = http_loaded.load(std::memory_order_acquire);
  if (loaded && !curl.multi) return nullptr;
  auto request = std::make_unique<http_request>();
  request->url = url;
  request->transfer = std::make_unique<http_transfer>();
  request->transfer->body_limit = limits.body_limit;
  request->transfer->limits = limits;
  if (!loaded) {
    if (!http_load_deferred) http_preload();
    request->transfer->pending = true;
    http_waiting.push_back(request.get());
    return request;
  }
  if (!http_start(*request)) return nullptr;
  return request;
}

void http_poll() {
  http_start_waiting();
  CURLM* multi = http_multi();
  if (!multi) return;
  int running = 0;
  curl.multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    http_request* request = nullptr;
    curl.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));
    if (request) http_finish(*request, message->data.result);
  }
}

int http_update(const http_request& request) { return request.state; }
