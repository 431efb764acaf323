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
# Older trees kept the entry, loop and input in src/core.
mod=app
[ -d "$dir/src/app" ] || mod=core
sed "s#app/frame_log.h#$mod/frame_log.h#" src/app/frame_log.h > "$dir/src/$mod/frame_log.h"
sed "s#app/frame_log.h#$mod/frame_log.h#" src/app/frame_log.cpp > "$dir/src/$mod/frame_log.cpp"
# The three hooks: open the log, one line per presented frame, and the screenshot key's moments.
python3 - "$dir" "$mod" <<'PY'
import sys
d, m = sys.argv[1], sys.argv[2]
p = d + '/src/' + m + '/main.cpp'
s = open(p).read()
s = s.replace('#include "' + m + '/display.h"\n', '#include "' + m + '/display.h"\n#include "' + m + '/frame_log.h"\n', 1)
s = s.replace('  std::signal(SIGINT, main_on_signal);', '  frame_log_open();\n  frame_log_event("start");\n  std::signal(SIGINT, main_on_signal);', 1)
s = s.replace('    glfwSwapBuffers(window);\n', '    glfwSwapBuffers(window);\n    frame_log_frame(double(glfwGetTime()), double(dt) * 1e3, 0, 0);\n    if (fps == 0) frame_log_event("first frame");\n', 1)
open(p, 'w').write(s)
p = d + '/src/' + m + '/input.cpp'
s = open(p).read()
s = s.replace('#include "' + m + '/input.h"\n', '#include "' + m + '/input.h"\n#include "' + m + '/frame_log.h"\n', 1)
s = s.replace('std::string input_screenshot() {\n', 'std::string input_screenshot() {\n  frame_log_event("screenshot taken");\n', 1)
s = s.replace('  input_confirm("Saved screenshot as " + name);', '  input_confirm("Saved screenshot as " + name);\n  frame_log_event("screenshot confirmed");', 1)
open(p, 'w').write(s)
PY
grep -q frame_log_frame "$dir/src/$mod/main.cpp" && grep -q '"screenshot taken"' "$dir/src/$mod/input.cpp"
cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir/build" --target game
echo "$dir/build/game/cobalite"
