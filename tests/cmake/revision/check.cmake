# Builds small source trees of each kind in WORK and checks the revision the build would take
# from each, with no git program to ask (PATH names no folder).
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/revision.cmake)

find_program(found_git git)
if(found_git)
  message(FATAL_ERROR "git is reachable (${found_git}): the test must run without it")
endif()

set(commit 3f5a2b9c0d1e2f30415263748596a7b8c9d0e1f2)
set(other 0123456789abcdef0123456789abcdef01234567)
file(REMOVE_RECURSE ${WORK})

# name | files to write, as path=content pairs separated by "," | expected revision
set(cases
  "loose-ref|.git/HEAD=ref: refs/heads/main,.git/refs/heads/main=${commit}|3f5a2b9"
  "packed-ref|.git/HEAD=ref: refs/heads/main,.git/packed-refs=# pack-refs\n${other} refs/heads/other\n${commit} refs/heads/main|3f5a2b9"
  "detached|.git/HEAD=${commit}|3f5a2b9"
  "worktree|.git=gitdir: ../common/.git/worktrees/w,../common/.git/worktrees/w/HEAD=ref: refs/heads/w,../common/.git/worktrees/w/commondir=../..,../common/.git/refs/heads/w=${other}|0123456"
  "release|REVISION=${other}|0123456"
  "checkout-first|.git/HEAD=${commit},REVISION=${other}|3f5a2b9"
  "broken-checkout|.git/HEAD=ref: refs/heads/gone,REVISION=${other}|0123456"
  "nothing|README=text|unknown"
  "garbage|REVISION=not a revision|unknown")

set(failures 0)
foreach(c ${cases})
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 name)
  list(GET fields 1 files)
  list(GET fields 2 expected)
  string(REPLACE "," ";" files "${files}")
  set(source ${WORK}/${name}/tree)
  file(MAKE_DIRECTORY ${source})
  foreach(pair ${files})
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} path)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${pair}" ${from} -1 content)
    file(WRITE ${source}/${path} "${content}\n")
  endforeach()
  cobalite_revision(${source} revision)
  if(NOT revision STREQUAL expected)
    message(SEND_ERROR "${name}: revision '${revision}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "${failures} source trees gave the wrong revision")
endif()
