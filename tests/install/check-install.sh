#!/usr/bin/env bash
# Checks what a user installs.
#   check-install.sh layout   BUILD SOURCE VERSION   cmake --install into a fresh prefix
#   check-install.sh messages BUILD SOURCE VERSION   the man page explains every message
#   check-install.sh deb      BUILD SOURCE VERSION   cpack -G DEB and the package it makes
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

mode_deb() {
  command -v cpack >/dev/null || { echo "cpack missing"; exit 77; }
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out-deb") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; return; }
  local debs=("$work"/out-deb/*.deb)
  [[ "${#debs[@]}" = 1 && -f "${debs[0]}" ]] || { fail "expected one .deb, got: ${debs[*]}"; return; }
  local deb=${debs[0]} arch
  arch=$(dpkg --print-architecture)
  [ "$(basename "$deb")" = "zantorix_${version}-1_${arch}.deb" ] || fail "package file name $(basename "$deb")"

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = zantorix ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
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
    "-rw-r--r-- root/root ./usr/share/doc/zantorix/changelog.Debian.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/zantorix/copyright" \
    "-rw-r--r-- root/root ./usr/share/man/man1/zantorix.1.gz" \
    "-rwxr-xr-x root/root ./usr/bin/zantorix" | sort)
  [ "$listing" = "$expected" ] || fail "package files differ:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected"

  # Contents: the page and the licence as written, the page gzipped without
  # a name or time stamp (gzip -n), and a binary that runs.
  local root=$work/root
  dpkg-deb -x "$deb" "$root"
  local gz flags mtime
  for gz in "$root"/usr/share/man/man1/zantorix.1.gz "$root"/usr/share/doc/zantorix/changelog.Debian.gz; do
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
  if [ -x "$root/usr/bin/zantorix" ]; then runs "$root/usr/bin/zantorix"; fi
}

case $mode in
layout) mode_layout ;;
messages) mode_messages ;;
deb) mode_deb ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all checks of $mode passed"
