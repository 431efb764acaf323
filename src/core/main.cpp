/*
 * Sets the log level to info, logs one line and returns 0.
 */
#include "core/main.h"

#include "core/log.h"

int main_run(int, char**) {
  log_level = LOG_LEVEL_INFO;
  log_info("Game started!");
  return 0;
}
