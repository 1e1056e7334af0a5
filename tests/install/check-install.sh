#!/usr/bin/env bash
# Checks what a user installs.
#   check-install.sh layout   BUILD SOURCE VERSION   cmake --install into a fresh prefix
#   check-install.sh messages BUILD SOURCE VERSION   the man page explains every message
#   check-install.sh deb      BUILD SOURCE VERSION   cpack -G DEB and the package it makes
#   check-install.sh lintian  BUILD SOURCE VERSION   lintian finds nothing in that package
#   check-install.sh run      BUILD SOURCE VERSION   scripts/run from another folder
#   check-install.sh apt      BUILD SOURCE VERSION   scripts/aptget waits for a held lock
# Exit 0 when all holds, 1 with the failures listed, 77 when a tool is missing.
set -euo pipefail

mode=$1 build=$2 source=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The man page must be free of every complaint either formatter makes.
lintpage() {
  local page=$1 out
  if command -v mandoc >/dev/null; then
    out=$(mandoc -T lint -W style "$page" 2>&1) || true
    [ -z "$out" ] || fail "mandoc -T lint: $out"
  else
    echo "mandoc missing: lint skipped"
  fi
  if command -v groff >/dev/null; then
    out=$(groff -ww -man -z "$page" 2>&1) || true
    [ -z "$out" ] || fail "groff -ww: $out"
  fi
}

# The installed program must run from where it landed. It gets no terminal
# (setsid: no controlling tty), so it can't paint the one ctest runs in.
runs() {
  local program=$1 status=0
  setsid --wait "$program" one two three </dev/null >"$work/out" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "$program with three arguments: exit status $status, expected 2"
  grep -qF 'ERROR:there are too many passed-in arguments!' "$work/out" ||
    fail "$program with three arguments: no error text"
}

mode_layout() {
  local prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install failed"; return; }
  [[ -f "$prefix/bin/zantorix" && -x "$prefix/bin/zantorix" ]] ||
    fail "bin/zantorix is missing or not executable"
  [ -f "$prefix/share/man/man1/zantorix.1" ] || fail "share/man/man1/zantorix.1 is missing"
  [ -f "$prefix/share/doc/zantorix/copyright" ] || fail "share/doc/zantorix/copyright is missing"
  local extra
  extra=$(cd "$prefix" && find . -type f ! -path ./bin/zantorix ! -path ./share/man/man1/zantorix.1 \
    ! -path ./share/doc/zantorix/copyright)
  [ -z "$extra" ] || fail "unexpected files installed: $extra"
  if [ -x "$prefix/bin/zantorix" ]; then runs "$prefix/bin/zantorix"; fi
  if [ -f "$prefix/share/man/man1/zantorix.1" ]; then lintpage "$prefix/share/man/man1/zantorix.1"; fi
}

# The man page as a reader sees it, one paragraph a line, blanks squeezed:
# no line breaks or hyphenation can split a message.
rendered() {
  if command -v mandoc >/dev/null; then
    mandoc -T ascii -O width=1000 "$1"
  else
    groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 "$1"
  fi | sed 's/.\x08//g' | tr -s ' \t' ' '
}

mode_messages() {
  if ! command -v mandoc >/dev/null && ! command -v groff >/dev/null; then
    echo "neither mandoc nor groff: cannot render the man page"
    exit 77
  fi
  command -v objcopy >/dev/null || { echo "objcopy missing: cannot read the program's texts"; exit 77; }
  local page=$source/man/zantorix.1 program=$build/zantorix text
  text=$(rendered "$page")
  # Every ERROR:, WARNING:, HINT: and NOTE: text that the program can print,
  # as its literals stand in the built binary, however the source lays them
  # out; each piece between the %s and %d must appear in the page.
  local messages
  objcopy -O binary --only-section=.rodata "$program" "$work/rodata" ||
    { fail "cannot read the texts of $program"; return; }
  messages=$(tr '\0' '\n' <"$work/rodata" | LC_ALL=C grep -aoE '(ERROR|WARNING|HINT|NOTE):[ -~]*' | sort -u)
  [ -n "$messages" ] || fail "no messages found in $program"
  local message piece count=0
  while IFS= read -r message; do
    count=$((count + 1))
    while IFS= read -r piece; do
      piece=$(printf '%s' "$piece" | sed 's/^ *//; s/ *$//')
      [ -z "$piece" ] && continue
      grep -qF -- "$piece" <<<"$text" || fail "not in the man page: \"$piece\" (of \"$message\")"
    done < <(printf '%s\n' "$message" | sed 's/%[sd]/\n/g')
  done <<<"$messages"
  echo "$count messages checked"
  # The name limit, as the program states it when it refuses a longer name,
  # is the one in the page.
  local said refusal
  said=$(setsid --wait "$program" "$(printf '%05000d' 0)" </dev/null 2>&1) || true
  refusal=$(grep -o 'ERROR:the file name is too long[^!]*!' <<<"$said") ||
    { fail "a name of 5000 bytes was not refused: $said"; return; }
  grep -qF -- "$refusal" <<<"$text" || fail "not in the man page: \"$refusal\""
}

# Makes the package in $work/out-deb and names it in $deb; returns 1 when
# it could not.
deb=
makedeb() {
  command -v cpack >/dev/null || { echo "cpack missing"; exit 77; }
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out-deb") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; return 1; }
  local debs=("$work"/out-deb/*.deb)
  [[ "${#debs[@]}" = 1 && -f "${debs[0]}" ]] || { fail "expected one .deb, got: ${debs[*]}"; return 1; }
  deb=${debs[0]}
}

mode_deb() {
  makedeb || return
  local arch
  arch=$(dpkg --print-architecture)
  # A native package: the project makes it, so its version has no Debian
  # revision.
  [ "$(basename "$deb")" = "zantorix_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = zantorix ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
  [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
  [[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer: $(field Maintainer)"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "Description has no long text"
  # Only the C and C++ runtimes (libgcc-s1 is the C++ runtime's own unwinder,
  # which the binary links directly) and the terminfo library; a build with
  # the sanitizers also needs theirs.
  local depends name sanitized=0
  grep -q '^ZANTORIX_\(SANITIZE\|FUZZ\):BOOL=ON' "$build/CMakeCache.txt" && sanitized=1
  depends=$(field Depends)
  [ -n "$depends" ] || fail "no Depends"
  for name in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g'); do
    case $sanitized:$name in
    ?:libc6 | ?:libstdc++6 | ?:libgcc-s1 | ?:libtinfo6) ;;
    1:libasan* | 1:libubsan*) ;;
    *) fail "unexpected dependency $name (Depends: $depends)" ;;
    esac
  done
  [[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] || fail "Depends lacks libc6 or libstdc++6: $depends"

  # Files: exactly these, root's, with Debian's modes.
  local listing expected
  listing=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
  expected=$(printf '%s\n' \
    "-rw-r--r-- root/root ./usr/share/doc/zantorix/changelog.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/zantorix/copyright" \
    "-rw-r--r-- root/root ./usr/share/man/man1/zantorix.1.gz" \
    "-rwxr-xr-x root/root ./usr/bin/zantorix" | sort)
  [ "$listing" = "$expected" ] || fail "package files differ:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected"

  # Contents: the page and the licence as written, the page gzipped without
  # a name or time stamp (gzip -n), and a binary that runs.
  local root=$work/root
  dpkg-deb -x "$deb" "$root"
  local gz flags mtime
  for gz in "$root"/usr/share/man/man1/zantorix.1.gz "$root"/usr/share/doc/zantorix/changelog.gz; do
    [ -f "$gz" ] || continue
    flags=$(od -An -tu1 -j3 -N1 "$gz" | tr -d ' ')
    mtime=$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')
    [[ $((flags & 8)) = 0 && "$mtime" = 0 ]] || fail "the gzip header of $(basename "$gz") holds a name or time stamp"
  done
  gz=$root/usr/share/man/man1/zantorix.1.gz
  if [ -f "$gz" ]; then
    gzip -dc "$gz" | cmp -s - "$source/man/zantorix.1" || fail "the packaged man page differs from man/zantorix.1"
  fi
  cmp -s "$root/usr/share/doc/zantorix/copyright" "$source/LICENSE" || fail "copyright differs from LICENSE"
  # The latest changelog entry is signed off by the package's maintainer.
  local signer
  signer=$(gzip -dc "$root/usr/share/doc/zantorix/changelog.gz" | sed -n 's/^ -- \(.*>\)  .*/\1/p' | head -n 1)
  [ "$signer" = "$(field Maintainer)" ] || fail "the changelog is signed off by \"$signer\", the Maintainer is \"$(field Maintainer)\""
  if [ -x "$root/usr/bin/zantorix" ]; then runs "$root/usr/bin/zantorix"; fi
}

# Debian's checker finds nothing in the package at the levels that count:
# no error, no warning and no info tag (the hardening tags are info tags: a
# binary without fortified calls, without immediate binding, not PIE, without
# the stack protector, with writable relocations). Pedantic and experimental
# tags are shown. A build with the sanitizers is not what ships: it goes
# without _FORTIFY_SOURCE.
mode_lintian() {
  command -v lintian >/dev/null || { echo "lintian missing"; exit 77; }
  if grep -q '^ZANTORIX_\(SANITIZE\|FUZZ\):BOOL=ON' "$build/CMakeCache.txt"; then
    echo "a build with the sanitizers: lintian checks the package of the plain builds"
    exit 77
  fi
  makedeb || return
  local tags status=0 tag
  # lintian leaves some of its scratch files in TMPDIR: it gets one of its own.
  mkdir "$work/lintian-tmp"
  tags=$(TMPDIR=$work/lintian-tmp lintian --fail-on none --display-info --pedantic --display-experimental \
    "$deb" 2>"$work/lintian.err") || status=$?
  [ "$status" = 0 ] || { cat "$work/lintian.err"; fail "lintian exited with $status"; return; }
  [ -z "$tags" ] || printf '%s\n' "$tags"
  while IFS= read -r tag; do
    case $tag in
    [EWI]:*) fail "lintian: $tag" ;;
    esac
  done <<<"$tags"
}

# scripts/run builds in its repository and runs the program in the caller's
# folder with the caller's arguments, drive A being the repository's
# drive-a.img unless ZANTORIX_DRIVE_A names another. It runs here from a copy
# of the scripts, in folders whose names hold blanks, with a cmake on the
# PATH that records what it is asked and builds a stand-in program that
# prints where it runs and what it got, and a g++ and pkg-config that are
# there: no real build, no apt.
mode_run() {
  local repo="$work/the repo" disks="$work/my disks" bin=$work/bin
  mkdir -p "$repo/scripts" "$repo/build" "$disks" "$bin"
  cp "$source/scripts/run" "$source/scripts/aptget" "$repo/scripts/"
  : >"$repo/build/CMakeCache.txt"
  cat >"$bin/cmake" <<'EOF'
#!/bin/sh
printf '%s\n' "$*" >>"$CMAKE_LOG"
[ "$1" = --build ] || exit 0
cat >"$2/zantorix" <<'PROGRAM'
#!/bin/sh
printf 'folder=%s\n' "$PWD"
for argument in "$@"; do printf 'argument=%s\n' "$argument"; done
printf 'drive=%s\n' "$ZANTORIX_DRIVE_A"
PROGRAM
chmod +x "$2/zantorix"
EOF
  printf '#!/bin/sh\n' >"$bin/g++"
  cp "$bin/g++" "$bin/pkg-config"
  chmod +x "$bin/cmake" "$bin/g++" "$bin/pkg-config"
  export CMAKE_LOG=$work/cmake.log
  local said expected
  said=$(cd "$disks" && env -u ZANTORIX_DRIVE_A PATH="$bin:$PATH" "../the repo/scripts/run" "clone 1.img" 2 2>&1) ||
    fail "scripts/run failed: $said"
  expected=$(printf '%s\n' "folder=$disks" "argument=clone 1.img" "argument=2" "drive=$repo/drive-a.img")
  [ "$said" = "$expected" ] || fail "scripts/run from another folder said:"$'\n'"$said"$'\n'"expected:"$'\n'"$expected"
  [ "$(stat -c %s "$repo/drive-a.img" 2>/dev/null)" = 1474560 ] ||
    fail "no blank drive-a.img of 1474560 bytes in the repository"
  [ -z "$(ls -A "$disks")" ] || fail "scripts/run left files in the caller's folder: $(ls -A "$disks")"
  # A tree configured already keeps its options (its tests, say): it is only
  # built, the program alone.
  expected="--build $repo/build --target zantorix -j $(nproc)"
  [ "$(cat "$CMAKE_LOG")" = "$expected" ] || fail "cmake was asked: $(cat "$CMAKE_LOG"), expected: $expected"

  rm -f "$repo/drive-a.img" "$repo/build/CMakeCache.txt" "$CMAKE_LOG"
  said=$(cd "$disks" && ZANTORIX_DRIVE_A=other.img PATH="$bin:$PATH" "../the repo/scripts/run" 2>&1) ||
    fail "scripts/run with ZANTORIX_DRIVE_A failed: $said"
  expected=$(printf '%s\n' "folder=$disks" "drive=other.img")
  [ "$said" = "$expected" ] || fail "scripts/run with ZANTORIX_DRIVE_A said:"$'\n'"$said"$'\n'"expected:"$'\n'"$expected"
  [ ! -e "$repo/drive-a.img" ] || fail "scripts/run made drive-a.img though ZANTORIX_DRIVE_A names another"
  expected=$(printf '%s\n' "-S $repo -B $repo/build -DZANTORIX_TESTS=OFF" "--build $repo/build --target zantorix -j $(nproc)")
  [ "$(cat "$CMAKE_LOG")" = "$expected" ] || fail "a new tree: cmake was asked: $(cat "$CMAKE_LOG"), expected: $expected"
}

# scripts/aptget waits while another process holds apt's lock on the package
# lists, where apt-get update alone gives up at once. The lists are a folder
# of the test's own with no sources: nothing is fetched, and the system's apt
# is not held up.
mode_apt() {
  command -v apt-get >/dev/null || { echo "apt-get missing"; exit 77; }
  command -v python3 >/dev/null || { echo "python3 missing: cannot hold a lock"; exit 77; }
  local apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial"
  : >"$apt/sources.list"
  local options=(-o "Dir::State::Lists=$apt/lists" -o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/parts" -o "Dir::Cache=$apt/cache")
  # apt locks with fcntl, not flock; the holder says when it has the lock.
  python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(3)
' "$apt/lists/lock" >"$work/holder" &
  local holder=$!
  for _ in $(seq 100); do
    [ -s "$work/holder" ] && break
    sleep 0.1
  done
  [ -s "$work/holder" ] || { fail "the lock holder did not start"; wait "$holder"; return; }
  local start=$SECONDS status=0 took
  "$source/scripts/aptget" "${options[@]}" update >"$work/apt.out" 2>"$work/apt.err" || status=$?
  took=$((SECONDS - start))
  wait "$holder"
  [ "$status" = 0 ] || fail "scripts/aptget update under a held lock: exit status $status: $(cat "$work/apt.out")"
  [ "$took" -ge 2 ] || fail "scripts/aptget returned after $took s, while the lock was held for 3 s"
  grep -q "^scripts/aptget: Could not get lock $apt/lists/lock\..*; waiting for it$" "$work/apt.err" ||
    fail "no line that says it waits: $(cat "$work/apt.err")"
}

case $mode in
layout) mode_layout ;;
messages) mode_messages ;;
deb) mode_deb ;;
lintian) mode_lintian ;;
run) mode_run ;;
apt) mode_apt ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all checks of $mode passed"
