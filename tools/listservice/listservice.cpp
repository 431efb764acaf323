// The local list service: listening, request reading and the normal and faulty answers.
#include "listservice.h"

#include <arpa/inet.h>
#include <lodepng.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// Serves a server list, news and a version text over plain HTTP, and can spoil its answers on
// purpose so that a client's handling of bad replies can be tried. open() starts one accepting
// thread, which gives each connection a thread running serve(): it reads the request, records it,
// picks the body and fault for the path and sends the answer. A mutex guards the connection list,
// request log, hit counts, faults and bodies, which other threads may read or set meanwhile.
// stop() raises a flag that the long loops poll, then joins all threads.
constexpr size_t request_limit = 16 * 1024;
constexpr size_t huge_size = 50u * 1024 * 1024;
constexpr int trickle_limit_s = 300;

// send() may take fewer bytes than offered, so this loops until all are gone. MSG_NOSIGNAL turns a
// closed peer into an error return where a signal would end the process; false also covers the
// send timeout set in accept_loop().
bool send_all(int socket, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= size_t(sent);
  }
  return true;
}

bool send_text(int socket, const std::string& text) { return send_all(socket, text.data(), text.size()); }

// The header is left open: serve() adds more fields and the closing blank line.
std::string status_line(int status) {
  switch (status) {
    case 301: return "HTTP/1.0 301 Moved Permanently\r\nLocation: /moved.json\r\n";
    case 404: return "HTTP/1.0 404 Not Found\r\n";
    default: return "HTTP/1.0 200 OK\r\n";
  }
}

std::string content_type_of(const std::string& path) {
  return path == listservice_version_path ? "text/plain" : "application/json";
}

// Reads the request head (up to the blank line); empty when the client sent none in 5 s.
std::string read_request(int socket) {
  std::string head;
  char buffer[2048];
  // The size is checked before each read, so the head can pass the limit by almost one buffer. A
  // head cut off by the limit is still returned.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < request_limit) {
    pollfd waiting{socket, POLLIN, 0};
    // The 5 s apply to each wait, not to the whole request, and a partly received head is dropped
    // on timeout.
    if (poll(&waiting, 1, 5000) <= 0) return {};
    ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    head.append(buffer, size_t(got));
  }
  return head;
}

std::string path_of(const std::string& head) {
  size_t first = head.find(' ');
  if (first == std::string::npos) return {};
  size_t second = head.find(' ', first + 1);
  // "GET /a HTTP/1.0" gives "/a". A query string stays in the result, so a path with one does not
  // match the plain path.
  return head.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string long_text() { return std::string(10000, 'W'); }

nlohmann::json server_object(const ListedServer& s) {
  return {{"identifier", s.identifier}, {"name", s.name},           {"map", s.map},
          {"game_mode", s.mode},        {"country", s.country},     {"players_current", s.players_current},
          {"players_max", s.players_max}};
}

std::string faulty_list(const std::vector<ListedServer>& servers, ListFault fault) {
  nlohmann::json list = nlohmann::json::array();
  for (const ListedServer& s : servers) {
    if (fault == ListFault::WRONG_TYPES) {
      // A braced list made up of string-first pairs becomes a JSON object and other lists become
      // arrays, so {1, 2} is an array and {{"n", 1}} an object.
      list.push_back({{"identifier", 16777343}, {"name", {1, 2}}, {"map", nullptr}, {"game_mode", true},
                      {"country", 49}, {"players_current", "12"}, {"players_max", {{"n", 1}}}});
    } else if (fault == ListFault::LONG_STRINGS) {
      nlohmann::json o = server_object(s);
      for (const char* key : {"name", "map", "game_mode", "country"}) o[key] = long_text();
      o["identifier"] = s.identifier + long_text();
      list.push_back(o);
    } else {
      // Faults that concern the transfer and not the content get the ordinary list here; serve()
      // applies them while sending.
      list.push_back(server_object(s));
    }
  }
  if (fault == ListFault::OBJECT) return nlohmann::json{{"servers", list}}.dump();
  return list.dump();
}

std::string faulty_news(int count, ListFault fault) {
  // Starts from the good news and spoils it item by item, so whatever a fault leaves alone stays
  // valid.
  nlohmann::json news = nlohmann::json::parse(listservice_news_json(count));
  for (nlohmann::json& item : news) {
    // Correct base64 whose bytes begin with a GIF signature, so decoding succeeds and the failure
    // comes at the image stage.
    if (fault == ListFault::NOT_PNG) item["image"] = listservice_base64({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    if (fault == ListFault::WRONG_TYPES) item = {{"caption", 7}, {"url", {1}}, {"tilesize", "wide"}, {"color", "red"}, {"image", 5}};
    if (fault == ListFault::LONG_STRINGS) {
      item["caption"] = long_text();
      item["url"] = "zim://" + long_text();
    }
  }
  if (fault == ListFault::OBJECT) return nlohmann::json{{"news", news}}.dump();
  return news.dump();
}

}  // namespace

bool listservice_fault_by_name(const std::string& name, ListFault& fault) {
  static const std::map<std::string, ListFault> names = {
      {"none", ListFault::NONE},           {"truncated", ListFault::TRUNCATED},
      {"truncated-unsized", ListFault::TRUNCATED_UNSIZED}, {"trickle", ListFault::TRICKLE},
      {"huge", ListFault::HUGE_BODY},      {"404", ListFault::NOT_FOUND},
      {"301", ListFault::MOVED},           {"object", ListFault::OBJECT},
      {"wrong-types", ListFault::WRONG_TYPES}, {"long-strings", ListFault::LONG_STRINGS},
      {"not-png", ListFault::NOT_PNG},     {"deep", ListFault::DEEP}};
  auto found = names.find(name);
  // On an unknown name `fault` keeps its old value.
  if (found == names.end()) return false;
  fault = found->second;
  return true;
}

std::string listservice_list_json(const std::vector<ListedServer>& servers) {
  return faulty_list(servers, ListFault::NONE);
}

std::vector<uint8_t> listservice_png(unsigned width, unsigned height) {
  // Widening before the multiplication keeps large sizes from overflowing 32 bits.
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (unsigned y = 0; y < height; y++)
    for (unsigned x = 0; x < width; x++) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      // A gradient across, one down and an 8-pixel checkerboard in blue; the formulas stay below
      // 256, so nothing wraps.
      p[0] = uint8_t(40 + 200 * x / width);
      p[1] = uint8_t(60 + 150 * y / height);
      p[2] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 90);
      p[3] = 255;
    }
  std::vector<uint8_t> png;
  lodepng::encode(png, rgba, width, height);
  return png;
}

std::string listservice_base64(const std::vector<uint8_t>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits and cut into four 6-bit indexes. A missing byte counts
    // as zero and its character becomes '=': the single byte 77 gives indexes 19 and 16, hence
    // "TQ==".
    uint32_t bits = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) bits |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) bits |= bytes[i + 2];
    out += alphabet[bits >> 18 & 63];
    out += alphabet[bits >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[bits >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[bits & 63] : '=';
  }
  return out;
}

std::string listservice_news_json(int count) {
  nlohmann::json news = nlohmann::json::array();
  for (int i = 0; i < count; i++) {
    // Tiles differ on purpose: widths go 96, 112, 128 and so on, tile sizes 1.5, 1.75, 2.0, and
    // the two link kinds alternate.
    news.push_back({{"caption", "News tile " + std::to_string(i + 1)},
                    {"url", i % 2 ? "https://example.org/news" : "zim://127.0.0.1:32887"},
                    {"tilesize", 1.5 + i * 0.25},
                    {"color", 0x30C0F0},
                    {"image", listservice_base64(listservice_png(96 + 16 * unsigned(i), 64))}});
  }
  return news.dump();
}

// Destroying a std::thread that is still joinable ends the program, so the threads are joined
// first.
ListService::~ListService() { stop(); }

bool ListService::open(const ListServiceOptions& options) {
  options_ = options;
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return false;
  int yes = 1;
  // Lets a restarted service bind the same port while old connections are still in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.bind_address.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    std::fprintf(stderr, "listservice: cannot listen on %s:%u: %s\n", options.bind_address.c_str(),
                 unsigned(options.port), std::strerror(errno));
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  // With port 0 the system picks a free port; reading it back makes address() report the real one.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Must be cleared before the thread starts, or accept_loop() would end at once when the service
  // is opened again after stop().
  stopping_ = false;
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void ListService::stop() {
  stopping_ = true;
  // The acceptor goes first, so that no connection can be added after the list is taken and the
  // listener is no longer polled when it is closed.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    // The list is moved out so that the joins run without the lock; serve() takes the same mutex,
    // and holding it here could deadlock.
    connections.swap(connections_);
  }
  for (Connection& c : connections) c.thread.join();
  // With the descriptor reset to -1, a second stop() finds nothing left to do.
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::string ListService::address() const { return "http://" + options_.bind_address + ":" + std::to_string(port_); }

void ListService::set_fault(const std::string& path, ListFault fault) {
  std::lock_guard lock(mutex_);
  // Applies to requests that reach the lookup in serve() afterwards; answers already under way
  // keep their fault.
  faults_[path] = fault;
}

void ListService::set_body(const std::string& path, const std::string& body) {
  std::lock_guard lock(mutex_);
  // An empty body counts as not set, so passing one brings back the generated answer.
  bodies_[path] = body;
}

int ListService::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // Uses find() because operator[] would insert an entry, which a const method cannot do.
  auto found = hits_.find(path);
  return found == hits_.end() ? 0 : found->second;
}

std::vector<std::string> ListService::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while new requests arrive.
  return requests_;
}

void ListService::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 100 ms timeout is what lets the loop notice `stopping_` when nobody connects.
    if (poll(&waiting, 1, 100) <= 0) continue;
    int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    timeval timeout{5, 0};
    // Keeps a client that stops reading from blocking its thread for good: a send that makes no
    // progress for 5 s fails.
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::lock_guard lock(mutex_);
    // Finished threads are collected whenever a new client arrives, so the list does not grow
    // without end. Joining under the lock is possible because a thread sets `done` after its last
    // use of the mutex.
    std::erase_if(connections_, [](Connection& c) {
      if (!c.done->load()) return false;
      c.thread.join();
      return true;
    });
    // Shared ownership keeps the flag alive for the thread and the list entry alike, even when the
    // vector moves its entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, connection, done] {
                              // serve() returns from many places, so the socket is closed here,
                              // once for all of them.
                              serve(connection);
                              ::close(connection);
                              done->store(true);
                            }),
                            done});
  }
}

std::string ListService::body_for(const std::string& path, ListFault fault) const {
  // Comes before the path checks, so this fault gives 100,000 nested arrays for each known path.
  if (fault == ListFault::DEEP) return std::string(100000, '[') + std::string(100000, ']');
  if (path == listservice_list_path) return faulty_list(options_.servers, fault);
  if (path == listservice_news_path) return faulty_news(options_.news_items, fault);
  if (path == listservice_version_path) return options_.version;
  return "{}";
}

void ListService::serve(int connection) {
  const std::string head = read_request(connection);
  if (head.empty()) return;
  const std::string path = path_of(head);
  ListFault fault = ListFault::NONE;
  std::string body;
  bool known = path == listservice_list_path || path == listservice_news_path || path == listservice_version_path;
  {
    // The lock covers the bookkeeping alone. Sending can take minutes, and holding it that long
    // would block set_fault(), hits() and other connections.
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
    hits_[path]++;
    if (auto found = faults_.find(path); found != faults_.end()) fault = found->second;
    if (auto found = bodies_.find(path); found != bodies_.end()) body = found->second;
  }
  // Overrides any fault set for an unknown path, though a body given through set_body() is still
  // sent with the 404.
  if (!known) fault = ListFault::NOT_FOUND;
  if (body.empty()) body = body_for(path, fault);
  const int status = fault == ListFault::NOT_FOUND ? 404 : fault == ListFault::MOVED ? 301 : 200;
  std::string header = status_line(status) + "Content-Type: " + content_type_of(path) + "\r\nConnection: close\r\n";
  switch (fault) {
    case ListFault::TRUNCATED:
      // Announces the full length but sends half: for a 1000-byte body the client is promised 1000
      // and gets 500.
      send_text(connection, header + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
      send_all(connection, body.data(), body.size() / 2);
      return;
    case ListFault::TRUNCATED_UNSIZED:
      // Without a length the close marks the end, so the transfer looks complete and just the
      // content shows the cut.
      send_text(connection, header + "\r\n");
      send_all(connection, body.data(), body.size() / 2);
      return;
    case ListFault::TRICKLE:
      if (!send_text(connection, header + "\r\n")) return;
      for (int second = 0; second < trickle_limit_s && !stopping_; second++) {
        // One byte a second, starting over when the body runs out.
        if (!send_all(connection, &body[size_t(second) % body.size()], 1)) return;
        // The second is slept in tenths, so stop() waits about 100 ms at most for this loop.
        for (int slice = 0; slice < 10 && !stopping_; slice++)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return;
    case ListFault::HUGE_BODY: {
      // An opening bracket, 800 chunks of 64 KiB of spaces and a closing bracket form a valid but
      // huge empty JSON array.
      if (!send_text(connection, header + "\r\n[")) return;
      const std::string chunk(64 * 1024, ' ');
      for (size_t sent = 0; sent < huge_size && !stopping_; sent += chunk.size())
        if (!send_text(connection, chunk)) return;
      send_text(connection, "]");
      return;
    }
    default:
      // Content faults and the 404 and 301 answers are sent here whole, with a correct length.
      send_text(connection, header + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      return;
  }
}
