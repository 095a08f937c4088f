#!/bin/sh
# Installs, as root on Debian 12, every package the build, the tests and the
# demo need, and generates the German locale the tests switch to. Quick when
# everything is already there.
#   scripts/install-deps.sh         everything, for development and the tests
#   scripts/install-deps.sh --run   only what building and running the monitor
#                                   and the simulated meter need
#   scripts/install-deps.sh --package  that, and what making the package needs
set -eu

# Enough to configure the whole tree and build its programs (the monitor,
# the simulated meter, the plot, the INDI driver), and to sound the alarms.
RUN_PACKAGES="build-essential cmake ninja-build pkg-config \
  qt6-base-dev libqt6opengl6-dev libgl-dev qt6-charts-dev qt6-serialport-dev qt6-svg-dev libqt6svg6 \
  libcanberra-dev sound-theme-freedesktop libcpp-httplib-dev nlohmann-json3-dev libindi-dev \
  libmosquitto-dev libnova-dev"

# What making the Debian package adds: the package tools, and what the
# package recommends, so that the launcher finds the documents folder.
PACKAGE_PACKAGES="$RUN_PACKAGES dpkg-dev file xdg-user-dirs"

# Everything the tests, the fuzzers and the Windows build add: python3-ephem
# checks the plot's sun and moon, socat carries the INDI driver's standard
# input and output to a loopback port, mosquitto is the tests' MQTT broker,
# python3-pandas reads the plot's exported table back as an analyst would,
# iproute2 gives a test's own network a second interface and subnet.
# The plot's benchmark alone also wants python3-matplotlib, which is not
# installed here (noxel-plot-bench says when it is missing).
PACKAGES="$PACKAGE_PACKAGES \
  libasound2-dev alsa-utils libsndfile1-dev pulseaudio libasound2-plugins \
  xvfb xauth xdotool imagemagick locales sox \
  clang-14 libclang-rt-14-dev clang-format-14 desktop-file-utils groff-base tzdata \
  g++-mingw-w64-x86-64 patch wine64 chromium chromium-driver \
  python3-ephem python3-pandas socat mosquitto iproute2"

only_run=false
case "${1:-}" in
  --run) only_run=true; PACKAGES=$RUN_PACKAGES ;;
  --package) only_run=true; PACKAGES=$PACKAGE_PACKAGES ;;
  "") ;;
  *) echo "usage: $0 [--run|--package]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

if ! $only_run && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
