// Browser HTTP client: GET requests over http:// and https:// driven without blocking, once per frame.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Request states.
enum : int {
  HTTP_RUNNING = 0,  // in progress
  HTTP_DONE = 1,     // finished with a status below 300
  HTTP_FAILED = 2,   // failed, refused, timed out, or finished with a status of 300 or more
};

// Largest body a request accepts unless asked otherwise.
inline constexpr size_t http_body_limit = 4 * 1024 * 1024;

// Limits of one request.
struct http_limits {
  size_t body_limit = http_body_limit;  // longer bodies are refused (WARN, failed state)
  int connect_timeout_s = 10;           // seconds to establish the connection
  int total_timeout_s = 30;             // seconds for the whole request
};

struct http_transfer;

// One GET request and, once finished, its answer.
struct http_request {
  int state = HTTP_RUNNING;
  int status = 0;            // HTTP status code of the answer
  std::string status_text;   // rest of the status line after the code (at most 1023 characters)
  std::string content_type;  // value of the Content-Type header (at most 255 characters)
  std::string body;          // the bytes after the headers
  std::string url;
  std::unique_ptr<http_transfer> transfer;  // the library's handle while running

  http_request();
  ~http_request();
  http_request(const http_request&) = delete;
  http_request& operator=(const http_request&) = delete;
};

// Starts loading the HTTP library on a worker thread (http_get does when it has not begun);
// requests made meanwhile wait and start on the first http_poll after the load.
void http_preload();

// Waits for a load under way. Call before the program ends: the TLS library registers exit
// handlers while it loads, and they would free its state under the loader's feet.
void http_wait_load();

// Leaves starting the load to http_preload. The program calls it at start-up: while the loader
// opens the library, no other thread can be created (the C library holds its thread-storage lock).
void http_defer_load();

// Starts a GET of `url` (http:// or https:// only); nothing when it cannot be started.
std::unique_ptr<http_request> http_get(const std::string& url, const http_limits& limits = {});

// Advances every running request without blocking; call once per frame.
void http_poll();

// The state of `request` as of the last http_poll.
int http_update(const http_request& request);
