#!/usr/bin/env bash
# scripts/windows-sources against made-up apt configuration folders: the
# source list the Windows library fetch uses follows whatever archive or
# mirror the machine's apt names (a local file:// mirror here), in both of
# apt's source formats, and an apt set up without a Debian archive stops the
# fetch with its reason.
#
#   tests/scripts/windows_sources_test.sh [path of scripts/windows-sources]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
derive="${1:-$here/../../scripts/windows-sources}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A configuration folder from "file:content" pairs (paths below it).
config() {
  local dir="$tmp/$1"; shift
  mkdir -p "$dir/sources.list.d"
  while [ $# -gt 0 ]; do
    printf '%s' "$2" >"$dir/$1"
    shift 2
  done
  echo "$dir"
}

expect_sources() {
  local name="$1" dir="$2" expected="$3" out
  if ! out="$("$derive" "$dir" bookworm 2>"$tmp/$name.err")"; then
    fail "$name: exit status $? ($(cat "$tmp/$name.err"))"
    return
  fi
  if [ "$out" != "$expected" ]; then
    fail "$name: got"$'\n'"$out"$'\n'"expected"$'\n'"$expected"
  fi
}

expect_refusal() {
  local name="$1" dir="$2" out err
  if out="$("$derive" "$dir" bookworm 2>"$tmp/$name.err")"; then
    fail "$name: succeeded with"$'\n'"$out"
    return
  fi
  err="$(cat "$tmp/$name.err")"
  case "$err" in
    *"no Debian archive for bookworm in $dir/sources.list"*"set up apt with a Debian archive or mirror"*) ;;
    *) fail "$name: message: $err" ;;
  esac
  [ -z "$out" ] || fail "$name: printed a source list: $out"
}

# deb822: a local mirror; only the release's own suites and main are kept,
# comments inside the entry are skipped, the keyring stays.
mirror="$(config deb822 sources.list.d/debian.sources '# the local mirror
Types: deb
# an archive snapshot once
URIs: file:///srv/mirror/debian
Suites: bookworm bookworm-updates
  bookworm-backports
Components: main contrib non-free-firmware
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: file:///srv/mirror/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
')"
expect_sources deb822 "$mirror" 'Types: deb-src
URIs: file:///srv/mirror/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

# The one-line form: options in brackets, comments, an entry given as deb
# and as deb-src once, a file apt ignores by its name, trusted archives.
one_line="$(config one-line sources.list '# deb http://old.example/debian bookworm main
deb [ arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg ] http://mirror.example/debian/ bookworm main contrib # near
deb-src [signed-by=/etc/apt/keyrings/mirror.gpg] http://mirror.example/debian bookworm main
deb http://mirror.example/debian bookworm-updates main
deb http://mirror.example/debian-security bookworm-security main
deb http://mirror.example/debian bullseye main
deb http://mirror.example/debian bookworm contrib
' sources.list.d/local.list 'deb [trusted=yes] file:/srv/local bookworm main
' sources.list.d/old.list.disabled 'deb http://disabled.example/debian bookworm main
')"
expect_sources one-line "$one_line" 'Types: deb-src
URIs: http://mirror.example/debian/
Suites: bookworm
Components: main
Signed-By: /etc/apt/keyrings/mirror.gpg

Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm-updates
Components: main

Types: deb-src
URIs: file:/srv/local
Suites: bookworm
Components: main
Trusted: yes'

# deb822 details: a disabled entry, several addresses, a key given inline.
inline="$(config inline sources.list.d/a.sources 'Types: deb deb-src
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

types: deb
uris: file:///srv/one file:///srv/two
suites: bookworm-updates
components: main
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZLkVnBYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----
')"
expect_sources inline "$inline" 'Types: deb-src
URIs: file:///srv/one
Suites: bookworm-updates
Components: main
Signed-By: 
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZLkVnBYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: file:///srv/two
Suites: bookworm-updates
Components: main
Signed-By: 
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZLkVnBYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----'

# No Debian archive: nothing at all, only other suites, components or
# releases, disabled entries.
expect_refusal empty "$(config empty)"
expect_refusal others "$(config others sources.list 'deb http://mirror.example/debian-security bookworm-security main
deb http://mirror.example/debian bookworm contrib non-free
deb http://mirror.example/debian trixie main
#deb http://mirror.example/debian bookworm main
' sources.list.d/vendor.sources 'Types: deb
URIs: http://vendor.example/apt
Suites: stable
Components: main

Types: deb
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
Enabled: no
')"

# apt reads the list as the fetch hands it over (a private state folder;
# nothing is downloaded): its source indexes come from the mirror.
if command -v apt-get >/dev/null; then
  mkdir -p "$tmp/apt/lists/partial" "$tmp/apt/cache"
  "$derive" "$mirror" bookworm >"$tmp/apt/debian.sources"
  targets="$(apt-get -o "Dir::Etc::SourceList=$tmp/apt/debian.sources" -o Dir::Etc::SourceParts=/dev/null \
    -o "Dir::State::Lists=$tmp/apt/lists" -o "Dir::Cache=$tmp/apt/cache" \
    indextargets --no-release-info --format '$(URI)' 2>&1)"
  expected='file:/srv/mirror/debian/dists/bookworm/main/source/Sources
file:/srv/mirror/debian/dists/bookworm-updates/main/source/Sources'
  [ "$targets" = "$expected" ] || fail "apt's index targets:"$'\n'"$targets"
else
  echo "apt-get not found: the check of apt's reading is skipped"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "windows-sources: all cases passed"
