#!/bin/sh
# Runs a command as root in a Debian tree the way a booted machine would
# have it: its own /proc, the host's devices and pseudo-terminals, an empty
# /run with its lock folder. All in a private mount namespace, so that every
# mount goes away with the command. The environment is a fresh login's: no
# display, no locale.
#
#   .ci/in-tree.sh TREE APT-ARCHIVES COMMAND [ARGUMENT...]
#
# APT-ARCHIVES is bound as the tree's package download cache, so that trees
# made one after the other download each package once.
set -eu
tree=$1 archives=$2
shift 2
cp /etc/resolv.conf "$tree/etc/resolv.conf"
mkdir -p "$archives/partial"
exec unshare --mount --propagation private sh -eu -c '
  tree=$1 archives=$2; shift 2
  mount -t proc proc "$tree/proc"
  mount --rbind /dev "$tree/dev"
  mount --rbind /sys "$tree/sys"
  mount -t tmpfs -o mode=755 tmpfs "$tree/run"
  mkdir -m 1777 "$tree/run/lock"
  mount --bind "$archives" "$tree/var/cache/apt/archives"
  exec chroot "$tree" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root USER=root LOGNAME=root SHELL=/bin/sh TERM=dumb "$@"' sh "$tree" "$archives" "$@"
