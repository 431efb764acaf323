#include "app/screenshot.h"

#include <lodepng.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/frame_log.h"
#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "config/config.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "render/pass.h"

namespace {

// One framebuffer read-back on its way to a file: rows bottom-up as OpenGL gives them.
struct screenshot_job {
  std::string name;
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// The writer's queue and what it has finished; all under `lock`.
std::mutex lock;
std::condition_variable changed;
std::deque<screenshot_job> jobs;
std::vector<std::string> finished;
std::set<std::string> in_flight;  // taken and not yet confirmed
int writing = 0;                  // jobs the writer has taken and not finished
bool stopping = false;            // screenshot_finish asks the writer to end

// A program that ends without screenshot_finish still lets the writer end first.
struct writer_thread {
  std::thread thread;
  ~writer_thread() {
    if (!thread.joinable()) return;
    {
      std::lock_guard guard(lock);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }
};
writer_thread writer;

// Top-down RGBA with opaque alpha, as the PNG stores it, from the bottom-up BGRA read back.
std::vector<std::uint8_t> flipped_opaque(const screenshot_job& job) {
  const std::size_t row = job.width * 4;
  std::vector<std::uint8_t> out(row * job.height);
  for (std::size_t r = 0; r < job.height; ++r) {
    const std::uint8_t* from = &job.pixels[r * row];
    std::uint8_t* to = &out[(job.height - 1 - r) * row];
    for (std::size_t i = 0; i < row; i += 4) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
      to[i + 3] = 255;
    }
  }
  return out;
}

// Encoding or writing failures leave no file; the confirmation follows all the same.
void write_png(const screenshot_job& job) {
  const std::vector<std::uint8_t> rgba = flipped_opaque(job);
  std::vector<unsigned char> png;
  if (lodepng::encode(png, rgba, unsigned(job.width), unsigned(job.height)) == 0)
    file_write(job.name, png.data(), png.size());
}

// Started by the first screenshot; ends when screenshot_finish asks and the queue is empty.
void writer_body() {
  std::unique_lock guard(lock);
  for (;;) {
    changed.wait(guard, [] { return !jobs.empty() || stopping; });
    if (jobs.empty()) return;
    screenshot_job job = std::move(jobs.front());
    jobs.pop_front();
    ++writing;
    guard.unlock();
    if (job.width && job.height) write_png(job);
    guard.lock();
    --writing;
    finished.push_back(job.name);
    changed.notify_all();
  }
}

void confirm(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    chat_add_line(session_connection.chat, "Saved screenshot as " + name, color_red);
    frame_log_event("screenshot confirmed");
  }
}

// The finished names, removed from the in-flight set; under `lock`.
std::vector<std::string> take_finished() {
  std::vector<std::string> names;
  names.swap(finished);
  for (const std::string& name : names) in_flight.erase(name);
  return names;
}

std::string time_name(std::time_t t, const char* suffix) {
  char name[64];
  std::tm local{};
  localtime_r(&t, &local);
  if (std::strftime(name, sizeof name, "/%Y-%m-%d_%H-%M-%S", &local) == 0) return {};
  return paths.screenshots + name + suffix + ".png";
}

}  // namespace

std::string screenshot_name(std::time_t t) {
  std::lock_guard guard(lock);
  std::string name = time_name(t, "");
  std::error_code error;
  for (int n = 2; n < 1000 && (in_flight.count(name) || std::filesystem::exists(name, error)); ++n)
    name = time_name(t, ("_" + std::to_string(n)).c_str());
  return name;
}

std::string screenshot_take() {
  // The folder is made at the first screenshot; when it cannot be, the player is told why.
  if (const std::string reason = paths_make_for_use(paths.screenshots); !reason.empty()) {
    log_error("Screenshot not saved: %s", reason.c_str());
    chat_add_line(session_connection.chat, "Screenshot not saved: " + reason, color_red);
    return {};
  }
  screenshot_job job;
  job.name = screenshot_name(std::time(nullptr));
  job.width = settings.xres > 0 ? std::size_t(settings.xres) : 0;
  job.height = settings.yres > 0 ? std::size_t(settings.yres) : 0;
  if (job.width && job.height) {
    job.pixels.resize(job.width * job.height * 4);
    // The framebuffer's own order, so the read is a plain copy; the writer swaps red and blue.
    pass_read_frame(int(job.width), int(job.height), job.pixels.data());
  }
  const std::string name = job.name;
  frame_log_event("screenshot taken");
  std::lock_guard guard(lock);
  in_flight.insert(name);
  jobs.push_back(std::move(job));
  if (!writer.thread.joinable()) writer.thread = std::thread(writer_body);
  changed.notify_all();
  return name;
}

void screenshot_poll() {
  std::vector<std::string> names;
  {
    std::lock_guard guard(lock);
    if (finished.empty()) return;
    names = take_finished();
  }
  confirm(names);
}

void screenshot_finish() {
  std::vector<std::string> names;
  std::thread ending;
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [] { return jobs.empty() && writing == 0; });
    names = take_finished();
    stopping = true;
    changed.notify_all();
    ending = std::move(writer.thread);
  }
  if (ending.joinable()) ending.join();
  {
    std::lock_guard guard(lock);
    stopping = false;
  }
  confirm(names);
}

int screenshot_pending() {
  std::lock_guard guard(lock);
  return int(in_flight.size());
}
