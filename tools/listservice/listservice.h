// Local list service: a small HTTP server on loopback that serves a server list, a version text and news
// (with pictures), and misbehaves on request so the browser's error paths can be tried.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Ways one path can be answered. All but NONE are faults.
enum class ListFault {
  NONE,
  TRUNCATED,           // Content-Length of the whole body, half of it sent, then the connection closed
  TRUNCATED_UNSIZED,   // no Content-Length, half of the body, then closed (the JSON breaks off)
  TRICKLE,             // no Content-Length, one byte a second for as long as the client listens
  HUGE_BODY,           // 50 MiB of JSON-looking bytes without a Content-Length
  NOT_FOUND,           // status 404 with a body
  MOVED,               // status 301 to another path, with a body
  OBJECT,              // the list or news as a JSON object instead of an array
  WRONG_TYPES,         // every field of the wrong JSON type
  LONG_STRINGS,        // every text field 10,000 characters long
  NOT_PNG,             // news pictures that are Base64 of something other than a PNG
  DEEP,                // arrays nested 100,000 deep
};

// Parses a fault name as the program's --fault option takes it ("truncated", "trickle", "404", ...).
bool listservice_fault_by_name(const std::string& name, ListFault& fault);

// One listed server.
struct ListedServer {
  std::string identifier;  // zim://host:port
  std::string name;
  std::string map = "generated";
  std::string mode = "ctf";
  std::string country = "DE";
  int players_current = 0;
  int players_max = 32;
};

// Paths the service answers.
inline constexpr const char* listservice_list_path = "/serverlist.json";
inline constexpr const char* listservice_version_path = "/version.txt";
inline constexpr const char* listservice_news_path = "/news.json";

// What the service starts with.
struct ListServiceOptions {
  std::string bind_address = "127.0.0.1";  // loopback only
  uint16_t port = 0;                       // 0 picks a free port
  std::vector<ListedServer> servers;
  std::string version = "v0.1.5";
  int news_items = 2;  // news tiles, each with a generated PNG picture
};

// The JSON list of `servers` as the service sends it.
std::string listservice_list_json(const std::vector<ListedServer>& servers);
// `count` news tiles with generated pictures as the service sends them.
std::string listservice_news_json(int count);
// A generated PNG picture of `width` × `height` pixels.
std::vector<uint8_t> listservice_png(unsigned width, unsigned height);
// Standard Base64 with "=" padding.
std::string listservice_base64(const std::vector<uint8_t>& bytes);

// The service; it serves on threads of its own from open() until stop() or destruction.
class ListService {
 public:
  ListService() = default;
  ~ListService();
  ListService(const ListService&) = delete;
  ListService& operator=(const ListService&) = delete;

  // Binds and starts serving; false (printed) when the address cannot be bound.
  bool open(const ListServiceOptions& options);
  // Ends serving and joins every thread; idempotent.
  void stop();

  uint16_t port() const { return port_; }
  // "http://<bind address>:<port>", the value of the client's service settings.
  std::string address() const;

  // Answers `path` with `fault` from now on.
  void set_fault(const std::string& path, ListFault fault);
  // Replaces the body served at `path` (the generated one until then).
  void set_body(const std::string& path, const std::string& body);
  // Requests received for `path` so far.
  int hits(const std::string& path) const;
  // The header text of every request received, in arrival order.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(int connection);
  std::string body_for(const std::string& path, ListFault fault) const;

  ListServiceOptions options_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  // One thread per connection; finished ones are joined when the next connection arrives.
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Connection> connections_;
  std::map<std::string, ListFault> faults_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, int> hits_;
  std::vector<std::string> requests_;
};
