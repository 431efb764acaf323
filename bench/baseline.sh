#!/usr/bin/env bash
# Builds the client of another commit (default: main) with this tree's frame-time log added, so
# the session benchmark can measure it beside the current build in the same run:
#   bench/baseline.sh [commit] [folder]   → <folder>/build/game/cobalite (default /tmp/cobalite-baseline)
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-main}
dir=${2:-/tmp/cobalite-baseline}
rm -rf "$dir"
mkdir -p "$dir"
git archive "$commit" | tar -x -C "$dir"
cp src/app/frame_log.h src/app/frame_log.cpp "$dir/src/app/"
# The three hooks: open the log, one line per presented frame, and the screenshot key's moments.
python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
p = d + '/src/app/main.cpp'
s = open(p).read()
s = s.replace('#include "app/display.h"\n', '#include "app/display.h"\n#include "app/frame_log.h"\n', 1)
s = s.replace('  std::signal(SIGINT, main_on_signal);', '  frame_log_open();\n  frame_log_event("start");\n  std::signal(SIGINT, main_on_signal);', 1)
s = s.replace('    glfwSwapBuffers(window);\n', '    glfwSwapBuffers(window);\n    frame_log_frame(double(glfwGetTime()), double(dt) * 1e3, 0, 0);\n    if (fps == 0) frame_log_event("first frame");\n', 1)
open(p, 'w').write(s)
p = d + '/src/app/input.cpp'
s = open(p).read()
s = s.replace('#include "app/input.h"\n', '#include "app/input.h"\n#include "app/frame_log.h"\n', 1)
s = s.replace('std::string input_screenshot() {\n', 'std::string input_screenshot() {\n  frame_log_event("screenshot taken");\n', 1)
s = s.replace('  input_confirm("Saved screenshot as " + name);', '  input_confirm("Saved screenshot as " + name);\n  frame_log_event("screenshot confirmed");', 1)
open(p, 'w').write(s)
PY
grep -q frame_log_frame "$dir/src/app/main.cpp" && grep -q '"screenshot taken"' "$dir/src/app/input.cpp"
cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir/build" --target game
echo "$dir/build/game/cobalite"
