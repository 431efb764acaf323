// One scripted session of the whole program, driven only through its window: real key and
// pointer events from xdotool under the private display, against the stand-in server (run in
// this process, with bots) and the tests' second client on the other team. Each step saves a
// screenshot under the build's artifacts/session folder; the sound goes to a wave file there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "server.h"
#include "tools/server/test_client.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Polls `done` every 20 ms for at most `seconds`.
bool poll_until(const std::function<bool()>& done, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() >= until) return false;
    pause(0.02);
  }
  return true;
}

template <typename P>
std::optional<P> decode_event(const ServerEvent& e) {
  P out;
  if (e.kind != ServerEvent::PACKET || e.bytes.empty() || e.bytes[0] != P::id) return std::nullopt;
  if (!packet_decode(std::span<const uint8_t>(e.bytes).subspan(1), out)) return std::nullopt;
  return out;
}

// The last packet of kind P the server received from `player` that `match` accepts.
template <typename P>
std::optional<P> last_from(const GameServer& server, int player, const std::function<bool(const P&)>& match = {}) {
  std::optional<P> found;
  for (const ServerEvent& e : server.events())
    if (e.player == player)
      if (std::optional<P> p = decode_event<P>(e); p && (!match || match(*p))) found = p;
  return found;
}

// The block edit of `action` (0 build, 1 destroy) the server got from `player` last, waiting up
// to five seconds for one to arrive.
std::optional<PacketBlockEdit> wait_for_block_edit(const GameServer& server, int player, uint8_t action) {
  const auto edit = [&] {
    return last_from<PacketBlockEdit>(server, player, [action](const PacketBlockEdit& e) { return e.action == action; });
  };
  poll_until([&] { return edit().has_value(); }, 5);
  return edit();
}

// The tests' second client on a thread of its own: it joins, keeps its connection serviced,
// stands where it is told (its own position packets, repeated) and keeps all it receives.
class SecondPlayer {
 public:
  ~SecondPlayer() { stop(); }
  void start(uint16_t port, int8_t team, const std::string& name) {
    thread_ = std::thread([this, port, team, name] { run(port, team, name); });
  }
  void stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool joined() const { return joined_; }
  void stand(WireVec pos, WireVec dir) {
    std::lock_guard lock(mutex_);
    stand_ = std::pair{pos, dir};
  }
  // Waits for a received packet of kind P that `match` accepts.
  template <typename P>
  std::optional<P> wait_for(const std::function<bool(const P&)>& match, double seconds) const {
    std::optional<P> found;
    poll_until(
        [&] {
          std::lock_guard lock(mutex_);
          for (const Received& r : received_)
            if (std::optional<P> p = decode_as<P>(std::optional<Received>(r)); p && match(*p)) found = p;
          return found.has_value();
        },
        seconds);
    return found;
  }
  // How many received packets of kind P `match` accepts.
  template <typename P>
  size_t count(const std::function<bool(const P&)>& match) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Received& r : received_)
      if (std::optional<P> p = decode_as<P>(std::optional<Received>(r)); p && match(*p)) n++;
    return n;
  }

 private:
  void run(uint16_t port, int8_t team, const std::string& name) {
    TestClient client;
    joined_ = client.join(port, team, 0, name).has_value();
    auto last_stand = Clock::now();
    while (joined_ && !quit_) {
      std::vector<Received> got = client.drain(0.02);
      std::optional<std::pair<WireVec, WireVec>> stand;
      {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), got.begin(), got.end());
        stand = stand_;
      }
      if (stand && Clock::now() - last_stand > std::chrono::milliseconds(200)) {
        last_stand = Clock::now();
        client.send(PacketPosition{stand->first});
        client.send(PacketOrientation{stand->second});
      }
    }
    client.disconnect();
  }

  std::thread thread_;
  std::atomic<bool> quit_{false}, joined_{false};
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::optional<std::pair<WireVec, WireVec>> stand_;
};

// Mono 16-bit samples of the wave file OpenAL Soft writes while it is still being written.
struct wave_samples {
  int rate = 0;
  size_t data_offset = 0;  // byte offset of the first sample in the file
  std::vector<int16_t> samples;
};

std::optional<wave_samples> wave_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  wave_samples w;
  unsigned channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const unsigned size = u32(at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
      channels = u16(at + 10);
      w.rate = int(u32(at + 12));
      bits = u16(at + 22);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      w.data_offset = at + 8;
      break;
    }
    at += 8 + size;
  }
  if (channels != 1 || bits != 16 || w.rate <= 0 || w.data_offset == 0) return std::nullopt;
  // The sizes in the header are written when the device closes: read to the end of the file.
  for (size_t at = w.data_offset; at + 2 <= bytes.size(); at += 2) w.samples.push_back(int16_t(u16(at)));
  return w;
}

// Share of a window's energy at `frequency` (1 for a pure tone of that frequency).
double tone_share(const int16_t* x, size_t n, int rate, double frequency) {
  const double w = 2 * M_PI * frequency / rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (size_t i = 0; i < n; i++) {
    const double s = double(x[i]) + c * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += double(x[i]) * x[i];
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return energy > 0 ? 2 * power / (double(n) * energy) : 0;
}

// A beep heard in the recording: its tone and when it starts (seconds from the first sample read).
struct beep {
  int frequency;
  double start;
};

// The runs of 20 ms windows that are loud and hold one of the count-down tones.
std::vector<beep> wave_beeps(const wave_samples& w, size_t from, size_t to) {
  std::vector<beep> found;
  const size_t n = size_t(w.rate / 50);
  int previous = 0;
  size_t quiet = 0;
  for (size_t at = from; at + n <= std::min(to, w.samples.size()); at += n) {
    double energy = 0;
    for (size_t i = 0; i < n; i++) energy += double(w.samples[at + i]) * w.samples[at + i];
    int tone = 0;
    if (std::sqrt(energy / double(n)) > 500) {
      for (int f : {880, 1320})
        if (tone_share(&w.samples[at], n, w.rate, f) > 0.5) tone = f;
    }
    if (tone != 0 && (tone != previous || quiet > 2)) found.push_back({tone, double(at) / w.rate});
    if (tone != 0) {
      previous = tone;
      quiet = 0;
    } else {
      quiet++;
    }
  }
  return found;
}

// Top of the ground in a column of the server's map (64: none).
int ground_depth(const GameServer& server, int x, int y) {
  for (int z = 0; z < 64; z++)
    if (server.block_solid(x, y, z)) return z;
  return 64;
}

// Where the second player can stand to be shot: on ground as high as the shooter's, `distance`
// blocks along `dir` (wire x, y), nothing solid between them from above the head to the ground.
bool open_line(const GameServer& server, WireVec from, double dx, double dy, double distance) {
  const int floor = ground_depth(server, int(from.x), int(from.y));
  for (double s = 0.5; s <= distance + 0.5; s += 0.25) {
    const int x = int(std::floor(from.x + dx * s)), y = int(std::floor(from.y + dy * s));
    if (ground_depth(server, x, y) != floor) return false;
    for (int z = int(from.z) - 2; z < floor; z++)
      if (server.block_solid(x, y, z)) return false;
  }
  return true;
}

// The first solid cell a ray from `from` (wire point) meets within `range`, and the cell before it.
// Cells are map cells: the one at depth z spans the wire points z − 1 … z.
struct ray_hit {
  int x, y, z;     // the solid cell
  int fx, fy, fz;  // the free cell the ray came from
  double corner;   // distance from `from` to the solid cell's lowest corner (the spade's reach test)
};

std::optional<ray_hit> cast(const GameServer& server, WireVec from, WireVec dir, double range) {
  const auto cell = [&](double t) {
    return std::array<int, 3>{int(std::floor(from.x + dir.x * t)), int(std::floor(from.y + dir.y * t)),
                              int(std::floor(from.z + dir.z * t)) + 1};
  };
  std::array<int, 3> previous = cell(0);
  for (double t = 0; t <= range; t += 0.02) {
    const std::array<int, 3> c = cell(t);
    if (c == previous) continue;
    if (server.block_solid(c[0], c[1], c[2]))
      return ray_hit{c[0], c[1], c[2], previous[0], previous[1], previous[2],
                     std::hypot(c[0] - from.x, c[1] - from.y, c[2] - from.z)};
    previous = c;
  }
  return std::nullopt;
}

// The view direction for the camera's yaw and pitch, in wire coordinates.
WireVec view_dir(double yaw, double pitch) {
  return {float(std::sin(yaw) * std::sin(pitch)), float(std::cos(yaw) * std::sin(pitch)), float(-std::cos(pitch))};
}

// How far to turn and how far down to look so the spade reaches a block a little ahead and,
// turned `aside` further, the free cell the view meets is within building reach.
struct dig_plan {
  double turn, pitch;
};

std::optional<dig_plan> plan_dig(const GameServer& server, WireVec player, double yaw, double aside) {
  const WireVec camera{player.x, player.y, player.z - 1.1f};  // the camera is 1.1 above the position
  const int own_x = int(std::floor(player.x)), own_y = int(std::floor(player.y));
  const auto clear_of_player = [&](int x, int y) {
    return (x != own_x || y != own_y) && std::hypot(x + 0.5 - player.x, y + 0.5 - player.y) > 1.2;
  };
  for (int k = 0; k < 12; k++) {
    const double turn = (k % 2 ? 1 : -1) * ((k + 1) / 2) * M_PI / 6;
    for (double pitch = 1.9; pitch <= 2.7; pitch += 0.05) {
      const std::optional<ray_hit> dig = cast(server, camera, view_dir(yaw + turn, pitch), 4);
      if (!dig || dig->corner > 3.6 || dig->z >= 62 || !clear_of_player(dig->x, dig->y)) continue;
      const std::optional<ray_hit> build = cast(server, camera, view_dir(yaw + turn + aside, pitch), 4.5);
      if (!build || build->fz >= 62 || !clear_of_player(build->fx, build->fy)) continue;
      return dig_plan{turn, pitch};
    }
  }
  return std::nullopt;
}

class Session : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    dir_ = fs::temp_directory_path() / ("cobalite-session-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(COBALITE_GAME_DIR)) {
      const std::string name = entry.path().filename().string();
      // The game folder's config.ini may hold a developer's own settings: the session starts on the defaults.
      if (name == "logs" || name == "screenshots" || name == "vxl" || name == "cache" || name == "config.ini") continue;
      fs::copy(entry.path(), dir_ / name, fs::copy_options::recursive);
    }
    const fs::path defconfig = fs::path(COBALITE_BINARY_DIR) / "tools" / "defconfig" / "cobalite_defconfig";
    ASSERT_EQ(std::system((defconfig.string() + " " + (dir_ / "config.ini").string()).c_str()), 0);
    shots_ = fs::path(COBALITE_BINARY_DIR) / "artifacts" / "session";
    fs::remove_all(shots_);
    fs::create_directories(shots_);
    // A window this test program opened for other tests would take the pointer and the screenshots.
    // A search that meets a window closing under it fails; a few tries find them all.
    for (int attempt = 0; attempt < 3; ++attempt) {
      FILE* list = popen(("timeout 10 xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null").c_str(), "r");
      if (!list) continue;
      for (unsigned long id = 0; std::fscanf(list, "%lu", &id) == 1;)
        if (std::find(hidden_.begin(), hidden_.end(), std::to_string(id)) == hidden_.end()) hidden_.push_back(std::to_string(id));
      pclose(list);
    }
    for (const std::string& id : hidden_) std::system(("timeout 10 xdotool windowunmap --sync " + id).c_str());
    // OpenAL Soft's wave-file output instead of a sound card: one channel, 16-bit.
    std::ofstream(dir_ / "alsoft.conf") << "[general]\nchannels = mono\nfrequency = 22050\nsample-type = int16\n"
                                        << "[wave]\nfile = " << (dir_ / "sound.wav").string() << "\n";
  }
  void TearDown() override {
    if (client_ > 0) {
      kill(client_, SIGTERM);
      for (int i = 0; i < 100 && waitpid(client_, nullptr, WNOHANG) == 0; i++) pause(0.05);
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
    second_.stop();
    server_.stop();
    // Back as they were, the first one focused again (the window system moves its pointer only then).
    for (const std::string& id : hidden_) std::system(("timeout 10 xdotool windowmap --sync " + id).c_str());
    if (!hidden_.empty()) std::system(("timeout 10 xdotool windowfocus --sync " + hidden_.front()).c_str());
    if (dir_.empty()) return;  // skipped before anything started
    std::error_code ignored;
    fs::copy_file(dir_ / "client.txt", shots_ / "client.txt", fs::copy_options::overwrite_existing, ignored);
    fs::copy_file(dir_ / "sound.wav", shots_ / "sound.wav", fs::copy_options::overwrite_existing, ignored);
    fs::remove_all(dir_);
  }

  pid_t start(const std::string& binary, const std::vector<std::string>& args, const char* out_name) {
    const std::string conf = (dir_ / "alsoft.conf").string();
    return child_start(dir_, binary, args, out_name, {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", conf.c_str()}});
  }

  std::string text(const char* name) const {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool wait_for(const char* file, const std::string& what, double seconds) const {
    return poll_until([&] { return text(file).find(what) != std::string::npos; }, seconds);
  }

  // xdotool with the program's window focused first; bounded by its own timeout.
  int input(const std::string& command) {
    if (window_.empty()) window_ = x_window_of(client_, "^Cobalite");
    if (window_.empty()) return -1;
    return std::system(("timeout 10 xdotool windowfocus --sync " + window_ + " " + command + " >/dev/null 2>&1").c_str());
  }

  // Moves the pointer in steps of at most 100 pixels, so each step stays inside the window.
  void look(int dx, int dy) {
    while (dx != 0 || dy != 0) {
      const int sx = std::clamp(dx, -100, 100), sy = std::clamp(dy, -100, 100);
      ASSERT_EQ(input("mousemove_relative -- " + std::to_string(sx) + " " + std::to_string(sy)), 0);
      dx -= sx;
      dy -= sy;
      pause(0.05);
    }
  }

  // A button held for `seconds` (a frame must see it held).
  void press(int button, double seconds) {
    ASSERT_EQ(input("mousedown " + std::to_string(button)), 0);
    pause(seconds);
    ASSERT_EQ(input("mouseup " + std::to_string(button)), 0);
  }

  void shot(const std::string& name) {
    const std::string command =
        (fs::path(COBALITE_BINARY_DIR) / "xshot").string() + " " + (shots_ / (name + ".png")).string();
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    EXPECT_TRUE(fs::exists(shots_ / (name + ".png"))) << name;
  }

  // The slot of the n-th connection the server took.
  std::optional<int> connection(size_t n) const {
    size_t seen = 0;
    for (const ServerEvent& e : server_.events())
      if (e.kind == ServerEvent::CONNECTED && seen++ == n) return e.player;
    return std::nullopt;
  }

  // The session player's last position and view as its client reported them.
  std::pair<WireVec, WireVec> whereabouts(int slot) const {
    const std::optional<PacketPosition> pos = last_from<PacketPosition>(server_, slot);
    const std::optional<PacketOrientation> dir = last_from<PacketOrientation>(server_, slot);
    return {pos ? pos->pos : WireVec{}, dir ? dir->dir : WireVec{1, 0, 0}};
  }

  uintmax_t sound_bytes() const {
    std::error_code e;
    const uintmax_t size = fs::file_size(dir_ / "sound.wav", e);
    return e ? 0 : size;
  }

  fs::path dir_, shots_;
  GameServer server_;
  SecondPlayer second_;
  pid_t client_ = -1;
  std::string window_;               // the client's window, once found
  std::vector<std::string> hidden_;  // windows of this process hidden for the session
};

TEST_F(Session, PickTeamAndRifleWalkDigBuildShootChatMapDieRespawnAndChangeTeam) {
  const fs::path map = fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  ASSERT_TRUE(fs::exists(map));
  ServerOptions options;
  options.port = 0;
  options.map_path = map.string();
  options.bots = 2;
  options.respawn_seconds = 5;
  ASSERT_TRUE(server_.open(options));
  server_.start();
  const std::string port = std::to_string(server_.port());

  client_ = start("./cobalite", {"-zim://127.0.0.1:" + port}, "client.txt");
  ASSERT_TRUE(poll_until([&] { return connection(0).has_value(); }, 30)) << text("client.txt");
  const int me = *connection(0);
  second_.start(server_.port(), 1, "Target");
  ASSERT_TRUE(wait_for("client.txt", "successful", 30)) << text("client.txt");
  ASSERT_TRUE(poll_until([&] { return second_.joined(); }, 30)) << "the second client joins the other team";
  const int target = *connection(1);
  pause(1.5);
  shot("01-team-selection");

  ASSERT_EQ(input("key 1"), 0);
  pause(0.5);
  shot("02-weapon-selection");
  ASSERT_EQ(input("key 1"), 0);
  const auto join = [&](const PacketPlayerSpawn& s) { return s.player == me; };
  const std::optional<PacketPlayerSpawn> spawn = second_.wait_for<PacketPlayerSpawn>(join, 10);
  ASSERT_TRUE(spawn) << "the server spawns the session's player";
  EXPECT_EQ(spawn->team, 0);
  EXPECT_EQ(spawn->weapon, 0) << "the rifle";
  pause(1.5);
  shot("03-spawned");

  // Walk forward: the client reports the player a few blocks further on.
  ASSERT_EQ(input("keydown w"), 0);
  pause(1.0);
  ASSERT_EQ(input("keyup w"), 0);
  pause(0.5);
  {
    const WireVec now = whereabouts(me).first;
    EXPECT_GT(std::hypot(now.x - spawn->pos.x, now.y - spawn->pos.y), 1.5) << "the player walked";
  }
  shot("04-walked");

  // Spade, look down (turning first where the ground ahead is out of reach) and hold the button:
  // two swings break the block the view meets.
  const double yaw_walked = std::atan2(whereabouts(me).second.x, whereabouts(me).second.y);
  const std::optional<dig_plan> plan = plan_dig(server_, whereabouts(me).first, yaw_walked, 0.4);
  ASSERT_TRUE(plan) << "ground to dig in reach";
  const int turn_px = int(std::lround(-plan->turn / 0.002)), down_px = int(std::lround((plan->pitch - M_PI / 2) / 0.002));
  ASSERT_EQ(input("key 1"), 0);
  look(turn_px, down_px);
  pause(0.8);
  shot("05-looking-down");
  press(1, 1.5);
  const std::optional<PacketBlockEdit> dug = wait_for_block_edit(server_, me, 1);
  ASSERT_TRUE(dug) << "a destroy request from the spade";
  const PacketBlockEdit hole = *dug;
  EXPECT_FALSE(server_.block_solid(hole.x, hole.y, hole.z)) << "the server removed the block";
  pause(0.5);
  shot("06-dug");

  // Blocks: turn a little and build one where the view meets the ground.
  ASSERT_EQ(input("key 2"), 0);
  look(-200, 0);
  pause(1.0);
  press(1, 0.3);
  const std::optional<PacketBlockEdit> built = wait_for_block_edit(server_, me, 0);
  ASSERT_TRUE(built) << "a build request";
  const PacketBlockEdit block = *built;
  EXPECT_TRUE(server_.block_solid(block.x, block.y, block.z)) << "the server placed the block";
  pause(0.5);
  shot("07-built");
  look(200 - turn_px, -down_px);

  // The second client stands in front of the player, in the open on the same ground.
  const auto [from, view] = whereabouts(me);
  const double yaw = std::atan2(view.x, view.y);
  std::optional<std::pair<double, double>> aim;  // turn (rad), distance
  for (int k = 0; k < 12 && !aim; k++) {
    const double turn = (k % 2 ? 1 : -1) * ((k + 1) / 2) * M_PI / 6;
    for (double d = 6; d <= 14 && !aim; d += 2)
      if (open_line(server_, from, std::sin(yaw + turn), std::cos(yaw + turn), d)) aim = std::pair{turn, d};
  }
  ASSERT_TRUE(aim) << "open ground around (" << from.x << ", " << from.y << ")";
  const double facing = yaw + aim->first;
  const WireVec spot{float(from.x + std::sin(facing) * aim->second), float(from.y + std::cos(facing) * aim->second), from.z};
  second_.stand(spot, WireVec{float(-std::sin(facing)), float(-std::cos(facing)), 0});
  look(int(std::lround(-aim->first / 0.002)), 0);  // yaw falls by 0.002 rad per pixel to the right

  // The rifle; a right click raises the sights (once: they stay up).
  ASSERT_EQ(input("key 3"), 0);
  pause(1.2);
  press(3, 0.15);
  pause(0.8);
  const auto aiming = [&] {
    const std::optional<PacketWeaponKeys> keys = last_from<PacketWeaponKeys>(server_, me);
    return keys && (keys->bits & 2);
  };
  EXPECT_TRUE(aiming()) << "the right click raised the sights";
  shot("08-target-in-sight");

  // Shoot until the server reports the kill, pulling the view back down after each recoil.
  const auto killed = [&](double seconds) {
    return second_.wait_for<PacketKill>([&](const PacketKill& k) { return k.victim == target && k.killer == me; },
                                        seconds);
  };
  for (int shots = 0; shots < 8 && !killed(0); shots++) {
    press(1, 0.1);
    if (killed(0.7)) break;
    look(0, 50);  // 0.05 rad of recoil at half speed while aiming
  }
  ASSERT_TRUE(killed(1)) << "the second client's player is killed";
  EXPECT_TRUE(last_from<PacketHit>(server_, me, [&](const PacketHit& h) { return h.target == target; }));
  pause(0.3);
  shot("09-target-killed");
  press(3, 0.15);
  pause(0.8);
  EXPECT_FALSE(aiming()) << "a second right click lowers the sights";

  // Chat: the line typed reaches the second client.
  ASSERT_EQ(input("key t"), 0);
  pause(0.3);
  ASSERT_EQ(input("type --delay 20 'hello from the keyboard'"), 0);
  pause(0.2);
  shot("10-typing");
  ASSERT_EQ(input("key Return"), 0);
  EXPECT_TRUE(second_.wait_for<PacketChat>(
      [&](const PacketChat& c) { return c.player == me && c.text == "hello from the keyboard"; }, 5))
      << "the second client receives the line";
  pause(0.3);
  shot("11-chat-sent");

  ASSERT_EQ(input("key m"), 0);
  pause(0.5);
  shot("12-map");
  ASSERT_EQ(input("key m"), 0);
  pause(0.3);

  // Die: the count-down shows and beeps (880 Hz at 3 and 2, 1320 Hz at 1), then the respawn.
  const auto spawns = [&] { return second_.count<PacketPlayerSpawn>([&](const PacketPlayerSpawn& s) { return s.player == me; }); };
  const size_t spawned = spawns();
  const uintmax_t sound_at_death = sound_bytes();
  server_.kill(me, target, 0);
  ASSERT_TRUE(second_.wait_for<PacketKill>([&](const PacketKill& k) { return k.victim == me; }, 5));
  pause(2.3);
  shot("13-count-down");
  ASSERT_TRUE(poll_until([&] { return spawns() > spawned; }, 8)) << "the server spawns the player again";
  const uintmax_t sound_at_spawn = sound_bytes();
  pause(1.0);
  shot("14-respawned");
  {
    const std::optional<wave_samples> wave = wave_read(dir_ / "sound.wav");
    ASSERT_TRUE(wave) << "OpenAL Soft wrote its wave file";
    const auto sample = [&](uintmax_t bytes) { return bytes > wave->data_offset ? size_t(bytes - wave->data_offset) / 2 : 0; };
    const size_t from = sample(sound_at_death), to = sample(sound_at_spawn) + size_t(wave->rate / 2);
    ASSERT_GT(to, from);
    const std::vector<beep> beeps = wave_beeps(*wave, from, to);
    std::string heard;
    for (const beep& b : beeps) heard += std::to_string(b.frequency) + " Hz at " + std::to_string(b.start - double(from) / wave->rate) + " s; ";
    ASSERT_EQ(beeps.size(), 3u) << heard;
    EXPECT_EQ(beeps[0].frequency, 880) << heard;
    EXPECT_EQ(beeps[1].frequency, 880) << heard;
    EXPECT_EQ(beeps[2].frequency, 1320) << heard;
    for (size_t i = 1; i < beeps.size(); i++) EXPECT_NEAR(beeps[i].start - beeps[i - 1].start, 1.0, 0.3) << heard;
    EXPECT_NEAR(beeps[0].start - double(from) / wave->rate, 2.0, 0.5) << heard;
  }

  // Change team: the player comes back on the other team.
  ASSERT_EQ(input("key comma"), 0);
  pause(0.5);
  shot("15-team-screen");
  ASSERT_EQ(input("key 2"), 0);
  EXPECT_TRUE(second_.wait_for<PacketPlayerSpawn>([&](const PacketPlayerSpawn& s) { return s.player == me && s.team == 1; }, 5))
      << "the server moves the player to the other team";
  pause(2.0);
  shot("16-changed-team");  // the weapon screen for the new team
  ASSERT_EQ(input("key 1"), 0);
  pause(0.5);

  ASSERT_EQ(input("key Escape"), 0);
  pause(0.3);
  shot("17-exit-question");
  ASSERT_EQ(input("key y"), 0);
  EXPECT_TRUE(server_.wait_for([&](const ServerEvent& e) { return e.kind == ServerEvent::DISCONNECTED && e.player == me; }, 10))
      << "the program leaves the server";
  EXPECT_EQ(waitpid(client_, nullptr, WNOHANG), 0) << "the program stays on its server list";
}

}  // namespace
