#!/bin/sh
# Prints the Debian archive this machine's apt already uses, so that the
# scripts that build Debian trees or fetch Debian sources name no mirror of
# their own:
#   scripts/apt-mirror.sh            the main archive (the one for bookworm)
#   scripts/apt-mirror.sh security   the security archive (bookworm-security)
# DEBIAN_MIRROR and DEBIAN_SECURITY_MIRROR override what apt says. Reads the
# URIs of /etc/apt/sources.list.d/*.sources and the deb lines of
# /etc/apt/sources.list; exits 1, saying so, when neither names one.
set -eu

which=${1:-main}
case "$which" in
  main) override=${DEBIAN_MIRROR-} ;;
  security) override=${DEBIAN_SECURITY_MIRROR-} ;;
  *) echo "usage: $0 [main|security]" >&2; exit 2 ;;
esac
if [ -n "$override" ]; then
  printf '%s\n' "$override"
  exit 0
fi

root=${APT_ROOT:-}
# One "URI SUITE" line per suite of every binary source apt knows.
list_sources() {
  for f in "$root"/etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: stanzas separated by blank lines; comments dropped.
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "")
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
        types = ""; uris = ""; nu = 0; ns = 0
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "uris:" { $1 = ""; uris = $0; nu = split(uris, u, " ") }
      tolower($1) == "suites:" { $1 = ""; ns = split($0, s, " ") }
      END { flush() }' "$f"
  done
  for f in "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI SUITE COMPONENTS...
    sed -n 's/^[ \t]*deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/\2 \3/p' "$f"
  done
}

uri=$(list_sources | awk -v which="$which" '
  which == "security" && $2 ~ /-security$/ { print $1; exit }
  which == "main" && $2 !~ /-(security|updates|backports)$/ { print $1; exit }')
if [ -z "$uri" ]; then
  echo "$0: apt names no $which Debian archive in $root/etc/apt; set" \
    "$( [ "$which" = main ] && echo DEBIAN_MIRROR || echo DEBIAN_SECURITY_MIRROR)=URL" >&2
  exit 1
fi
printf '%s\n' "${uri%/}"
