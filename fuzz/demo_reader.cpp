// Reads arbitrary bytes as a demo file: the header, then every record the reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/demo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<demo_reader> reader = demo_reader::open(std::vector<uint8_t>(data, data + size), &error);
  if (!reader) return 0;
  size_t bytes = 0;
  while (std::optional<demo_record> record = reader->next()) {
    if (record->bytes.empty() || record->bytes.size() > demo_record_max) std::abort();
    bytes += record->bytes.size();
  }
  if (bytes > size) std::abort();
  return 0;
}
