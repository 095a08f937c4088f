#!/bin/sh
# Builds the whole of Noxel Zenitor for 64-bit Windows on a Debian 12 amd64
# machine: Qt 6.4.2 cross-built with MinGW-w64 from Debian's Qt sources (the
# host's own Qt 6.4.2 supplies moc, rcc and uic), libnova and libmosquitto
# from their Debian sources, then the monitor and the plot tool in Release,
# an NSIS installer and a portable zip in build-windows-app/, and the
# Windows tests under Wine.
#
#   scripts/build-windows.sh            everything
#   scripts/build-windows.sh --qt-only  only the libraries into .cache/windows
#   scripts/build-windows.sh --no-tests the libraries, the programs and packages
#   scripts/build-windows.sh --qt-test  only Qt Core and Qt Test, into
#                                       .cache/windows/qt-6.4.2-test: what the
#                                       tests of the layers without Qt need
#                                       (scripts/run-tests.sh)
#
# Runs as root the first time (it installs MinGW-w64, NSIS and Wine where
# they are missing); after that any user can run it. Everything it makes
# beside the packages stays in .cache/windows (about 2.5 GB while Qt builds,
# 300 MB after), so a second run reuses Qt and the libraries and only builds
# the program again.
#
# Qt's add-on modules come from Debian's source packages where the mirror
# serves them, or else from a folder of the upstream 6.4.2 tarballs named by
# NOXEL_QT_SOURCES (checked against the SHA-256 sums below).
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

mode=all
case "${1-}" in
--qt-only) mode=qt ;;
--no-tests) mode=build ;;
--qt-test) mode=qt-test ;;
"") ;;
*) echo "usage: $0 [--qt-only|--no-tests|--qt-test]" >&2 && exit 2 ;;
esac

CACHE=${NOXEL_WINDOWS_CACHE:-$top/.cache/windows}
JOBS=${JOBS:-$(nproc)}
QT_VERSION=6.4.2
QT_PREFIX=$CACHE/qt-$QT_VERSION
QT_TEST_PREFIX=$CACHE/qt-$QT_VERSION-test
DEPS_PREFIX=$CACHE/deps
TOOLCHAIN=$top/cmake/mingw-w64-qt.cmake
APP_BUILD=${BUILD:-build-windows-app}

# The upstream tarballs of the add-on modules, where Debian's mirror serves
# only their .dsc.
QT_SOURCES=${NOXEL_QT_SOURCES:-}
qt_tarball_sums="e3686c776025ca22f2a3a31d6940a06089502854a50c6d46648aa7cb05e0fa07  qtcharts-everywhere-src-6.4.2.tar.xz
5c09ddd21121198dad189af694803d43366cebd767138fc5ba4e30299a53dd9d  qtserialport-everywhere-src-6.4.2.tar.xz
2d3c09923e2aafb55e460b7a8342a7059642e22d5e8f206314cb3c38629ff4a7  qtsvg-everywhere-src-6.4.2.tar.xz"

step() { printf '\n== %s\n' "$*"; }
seconds() { date +%s; }
script_started=$(seconds)
timings=""
stage_started=0
stage() {
    stage_end
    step "$*"
    stage_name=$*
    stage_started=$(seconds)
}
stage_end() {
    if [ "$stage_started" -gt 0 ]; then
        took=$(($(seconds) - stage_started))
        echo "-- $stage_name: ${took} s"
        timings="$timings$(printf '%6d s  %s' "$took" "$stage_name")
"
    fi
    stage_started=0
}
# Long compiles yield to everything else on the machine.
build() { nice -n 19 "$@"; }
print_timings() {
    stage_end
    step "Stage times"
    printf '%s' "$timings"
    echo "total: $(($(seconds) - script_started)) s"
}

# --- The stages ----------------------------------------------------------------

install_host_packages() {
    stage "Host packages"
    HOST_PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
      dpkg-dev qt6-base-dev qt6-base-dev-tools"
    [ "$mode" = qt-test ] ||
        HOST_PACKAGES="$HOST_PACKAGES nsis wine64 zip unzip curl xvfb xdotool imagemagick fonts-dejavu-core cmark-gfm"
    missing=""
    for p in $HOST_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        if [ "$(id -u)" != 0 ]; then
            echo "missing packages:$missing (run once as root, or install them)" >&2
            exit 1
        fi
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
    fi
}

# --- Debian sources ----------------------------------------------------------
# apt with lists of its own in $CACHE/apt (no root needed, the system's lists
# untouched): the machine's own Debian sources, as deb-src. apt checks every
# file against the archive's signed index.
APT_DIR=$CACHE/apt
apt_ready=no
private_apt() {
    apt-get -o Dir::Etc::SourceList="$APT_DIR/empty.list" -o Dir::Etc::SourceParts="$APT_DIR/parts" \
        -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
        -o Debug::NoLocking=1 "$@"
}
prepare_apt() {
    [ "$apt_ready" = yes ] && return 0
    rm -rf "$APT_DIR"
    mkdir -p "$APT_DIR/parts" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    : >"$APT_DIR/empty.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$APT_DIR/parts/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$APT_DIR/parts/system.list"
    done
    private_apt -qq update
    apt_ready=yes
}
# Unpacks source package $1 into $CACHE/src/$1 (Debian's patches applied)
# and prints the tree's path; fails where the mirror does not serve it.
debian_source() {
    package=$1
    dest=$CACHE/src/$package
    tree=$(find "$dest" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
    if [ -z "$tree" ]; then
        prepare_apt >&2
        rm -rf "$dest"
        mkdir -p "$dest"
        (cd "$dest" && private_apt -qq source "$package" >&2) || {
            rm -rf "$dest"
            return 1
        }
        tree=$(find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    fi
    echo "$tree"
}

# A Qt add-on module's source: Debian's where served, else the upstream
# tarball from $QT_SOURCES.
qt_module_source() {
    module=$1 # qtcharts
    package=$2 # qt6-charts
    debian_source "$package" 2>/dev/null && return 0
    tarball=$module-everywhere-src-$QT_VERSION.tar.xz
    dest=$CACHE/src/$module
    if [ ! -d "$dest/$module-everywhere-src-$QT_VERSION" ]; then
        if [ -z "$QT_SOURCES" ] || [ ! -e "$QT_SOURCES/$tarball" ]; then
            echo "The Debian mirror does not serve the source of $package: put $tarball" \
                "(Qt's upstream $QT_VERSION release) into a folder and name it with NOXEL_QT_SOURCES=FOLDER" >&2
            return 1
        fi
        sum=$(printf '%s\n' "$qt_tarball_sums" | grep " $tarball\$")
        (cd "$QT_SOURCES" && printf '%s\n' "$sum" | sha256sum -c --quiet -) >&2 || {
            echo "$QT_SOURCES/$tarball is not Qt's $QT_VERSION release (SHA-256 differs)" >&2
            return 1
        }
        rm -rf "$dest"
        mkdir -p "$dest"
        tar -xJf "$QT_SOURCES/$tarball" -C "$dest"
    fi
    echo "$dest/$module-everywhere-src-$QT_VERSION"
}

HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake

# qtbase with what the program and its tests use: Core, Gui, Widgets, Test,
# the windows and offscreen platform plugins and the Windows styles; no
# OpenGL (Qt Charts draws with QPainter unless OpenGL is there), no
# network, SQL, D-Bus, printing or XML module. Bundled copies of zlib,
# libpng, FreeType, HarfBuzz and PCRE2, since Windows has none of them.
qtbase_configure() {
    src=$1
    prefix=$2
    shift 2
    cmake -S "$src" -B "$CACHE/build/qtbase" -G Ninja --fresh \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-qt.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE" \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF \
        -DFEATURE_vulkan=OFF -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_xml=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF \
        -DFEATURE_network=OFF -DFEATURE_sql=OFF \
        -DFEATURE_opengl=OFF -DINPUT_opengl=no \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF \
        -DFEATURE_jpeg=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF "$@"
}

# qtbase once, named $1 in the stage times, into $2 with the configure
# options that follow; the build tree goes once it is installed.
qtbase_build() {
    label=$1
    prefix=$2
    shift 2
    stage "$label: configure"
    rm -rf "$prefix" "$CACHE/build/qtbase"
    mkdir -p "$CACHE/build"
    qtbase_configure "$qtbase_src" "$prefix" "$@" >"$CACHE/build/qtbase.configure.log" 2>&1 || {
        tail -n 60 "$CACHE/build/qtbase.configure.log"
        exit 1
    }
    grep -A200 '^-- Configure summary' "$CACHE/build/qtbase.configure.log" | head -n 120 || true
    stage "$label: build"
    build cmake --build "$CACHE/build/qtbase" -j"$JOBS"
    cmake --install "$CACHE/build/qtbase" >/dev/null
    rm -rf "$CACHE/build/qtbase"
}

# An add-on module, configured against the installed qtbase.
qt_module_build() {
    name=$1
    src=$2
    rm -rf "$CACHE/build/$name"
    mkdir -p "$CACHE/build/$name"
    (cd "$CACHE/build/$name" && "$QT_PREFIX/bin/qt-configure-module" "$src" -- \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF) >"$CACHE/build/$name.configure.log" 2>&1 || {
        tail -n 40 "$CACHE/build/$name.configure.log"
        return 1
    }
    build cmake --build "$CACHE/build/$name" -j"$JOBS"
    cmake --install "$CACHE/build/$name" >/dev/null
}

fetch_qtbase_source() {
    stage "Qt $QT_VERSION sources"
    mkdir -p "$CACHE"
    qtbase_src=$(debian_source qt6-base) || {
        echo "The Debian mirror did not give qt6-base's source" >&2
        exit 1
    }
}

# Qt Core and Qt Test alone, for the tests of the layers without Qt: no
# Gui, no Widgets and no network, a third of qtbase.
build_qt_core_and_test() {
    if [ ! -e "$QT_TEST_PREFIX/.noxel-qtbase" ]; then
        qtbase_build "Qt Core and Qt Test for Windows" "$QT_TEST_PREFIX" -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_testlib=ON
        touch "$QT_TEST_PREFIX/.noxel-qtbase"
    fi
    stage_end
    echo "Qt Core and Qt Test for Windows: $QT_TEST_PREFIX"
}

# Qt with Gui, Widgets and the three add-on modules the program uses.
build_qt() {
    qtcharts_src=$(qt_module_source qtcharts qt6-charts)
    qtsvg_src=$(qt_module_source qtsvg qt6-svg)
    qtserialport_src=$(qt_module_source qtserialport qt6-serialport)
    echo "qtbase:       $qtbase_src"
    echo "qtcharts:     $qtcharts_src"
    echo "qtsvg:        $qtsvg_src"
    echo "qtserialport: $qtserialport_src"

    if [ ! -e "$QT_PREFIX/.noxel-qtbase" ]; then
        qtbase_build "qtbase for Windows" "$QT_PREFIX"
        touch "$QT_PREFIX/.noxel-qtbase"
    fi
    for module in qtsvg qtserialport qtcharts; do
        if [ ! -e "$QT_PREFIX/.noxel-$module" ]; then
            stage "$module for Windows"
            eval "module_src=\$${module}_src"
            qt_module_build "$module" "$module_src"
            touch "$QT_PREFIX/.noxel-$module"
        fi
    done
    # The build trees are only needed while building.
    rm -rf "$CACHE/build"
    stage_end
}

# Static libraries from Debian's sources into $DEPS_PREFIX: libnova for the
# plot tool's sun and moon (with packaging/windows/libnova-mingw-w64.patch),
# libmosquitto for MQTT, without TLS (no OpenSSL for Windows here).
build_libnova() {
    if [ ! -e "$DEPS_PREFIX/.noxel-libnova" ]; then
        stage "libnova for Windows"
        libnova_src=$(debian_source libnova)
        if [ ! -e "$libnova_src/.noxel-patched" ]; then
            patch -d "$libnova_src" -p1 --batch --quiet <"$top/packaging/windows/libnova-mingw-w64.patch"
            touch "$libnova_src/.noxel-patched"
        fi
        rm -rf "$CACHE/build/libnova"
        mkdir -p "$CACHE/build"
        cmake -S "$libnova_src" -B "$CACHE/build/libnova" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBRARY=OFF >"$CACHE/build/libnova.configure.log" 2>&1 ||
            { tail -n 30 "$CACHE/build/libnova.configure.log"; exit 1; }
        build cmake --build "$CACHE/build/libnova" -j"$JOBS" --target libnova
        mkdir -p "$DEPS_PREFIX/include/libnova" "$DEPS_PREFIX/lib"
        cp "$libnova_src"/src/libnova/*.h "$DEPS_PREFIX/include/libnova/"
        cp "$CACHE/build/libnova/lib/liblibnova.a" "$DEPS_PREFIX/lib/libnova.a"
        touch "$DEPS_PREFIX/.noxel-libnova"
    fi
}

build_libmosquitto() {
    if [ ! -e "$DEPS_PREFIX/.noxel-mosquitto" ]; then
        stage "libmosquitto for Windows"
        mosquitto_src=$(debian_source mosquitto)
        rm -rf "$CACHE/build/mosquitto"
        mkdir -p "$CACHE/build"
        cmake -S "$mosquitto_src" -B "$CACHE/build/mosquitto" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
            -DCMAKE_BUILD_TYPE=Release -DWITH_STATIC_LIBRARIES=ON -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF \
            -DWITH_CJSON=OFF -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF \
            -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_SOCKS=OFF -DWITH_UNIX_SOCKETS=OFF \
            >"$CACHE/build/mosquitto.configure.log" 2>&1 ||
            { tail -n 30 "$CACHE/build/mosquitto.configure.log"; exit 1; }
        build cmake --build "$CACHE/build/mosquitto" -j"$JOBS" --target libmosquitto_static
        mkdir -p "$DEPS_PREFIX/include" "$DEPS_PREFIX/lib"
        cp "$mosquitto_src/include/mosquitto.h" "$mosquitto_src/include/mqtt_protocol.h" "$DEPS_PREFIX/include/"
        cp "$CACHE/build/mosquitto/lib/libmosquitto_static.a" "$DEPS_PREFIX/lib/libmosquitto.a"
        touch "$DEPS_PREFIX/.noxel-mosquitto"
    fi
    rm -rf "$CACHE/build"
    stage_end
}

# Wine for the Windows programs the build and the tests run.
prepare_wine() {
    WINE=/usr/lib/wine/wine64
    WINESERVER=/usr/lib/wine/wineserver
    MINGW_GCC_DLLS=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    MINGW_DLLS=/usr/x86_64-w64-mingw32/lib
    # Where Windows programs of the build find Qt's and MinGW's DLLs under Wine.
    windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
    WINEPATH="$(windows_path "$QT_PREFIX/bin");$(windows_path "$MINGW_GCC_DLLS");$(windows_path "$MINGW_DLLS")"
    WINEDEBUG=-all
    export WINEPATH WINEDEBUG

    runtime_dir=$(mktemp -d)
    chmod 700 "$runtime_dir"
    cleanup() {
        [ -n "${WINEPREFIX-}" ] && "$WINESERVER" -k 2>/dev/null || true
        rm -rf "$runtime_dir"
    }
    trap cleanup EXIT
    # The build runs a Windows program (the alarm sounds' maker): a prefix of
    # its own, started once.
    WINEPREFIX=$runtime_dir/wine-build
    export WINEPREFIX
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1
}

build_program() {
    stage "Noxel Zenitor for Windows: configure $APP_BUILD"
    tests=ON
    [ "$mode" = build ] && tests=OFF
    launcher=""
    command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    cmake -S . -B "$APP_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DNOXEL_WINDOWS_PREFIXES="$QT_PREFIX;$DEPS_PREFIX" -DCMAKE_PREFIX_PATH="$QT_PREFIX" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE" -DCMAKE_INSTALL_BINDIR=. \
        -DNOXEL_WARNINGS_AS_ERRORS=ON -DNOXEL_BUILD_TESTS=$tests \
        $launcher >"$runtime_dir/configure.log" 2>&1 || { tail -n 40 "$runtime_dir/configure.log"; exit 1; }
    stage "Noxel Zenitor for Windows: build"
    build cmake --build "$APP_BUILD" -j"$JOBS"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$APP_BUILD/CMakeCache.txt")
}

# The installed files, Qt's plugins and the fonts, in the folder the zip
# and the installer are made of.
stage_files() {
    stage "Installer and portable zip"
    name=noxel-zenitor-$version
    stage_dir=$top/$APP_BUILD/stage/$name
    rm -rf "$top/$APP_BUILD/stage"
    cmake --install "$APP_BUILD" --prefix "$stage_dir" --strip >/dev/null
    # Qt's plugins the programs load: the windows platform and the Windows
    # style for the monitor, the offscreen platform for the plot tool, which
    # draws into files without a display, and the fonts it draws with there
    # (the offscreen platform reads fonts from one folder only).
    mkdir -p "$stage_dir/platforms" "$stage_dir/styles" "$stage_dir/fonts"
    cp "$QT_PREFIX/plugins/platforms/qwindows.dll" "$QT_PREFIX/plugins/platforms/qoffscreen.dll" "$stage_dir/platforms/"
    cp "$QT_PREFIX/plugins/styles/qwindowsvistastyle.dll" "$stage_dir/styles/"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
        "$stage_dir/fonts/"
    cp /usr/share/doc/fonts-dejavu-core/copyright "$stage_dir/fonts/LICENSE.txt"
}

# The DLLs the programs import, and the ones those import, from Qt's and
# MinGW's folders; every other import must be one of Windows' own.
carry_dlls() {
    imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
    find_dll() {
        for folder in "$QT_PREFIX/bin" "$MINGW_GCC_DLLS" "$MINGW_DLLS"; do
            found=$(find "$folder" -maxdepth 1 -iname "$1" | head -n 1)
            [ -n "$found" ] && echo "$found" && return 0
        done
        return 1
    }
    system_dlls=""
    pending=$(find "$stage_dir" -iname '*.exe' -o -iname '*.dll')
    while [ -n "$pending" ]; do
        next=""
        for file in $pending; do
            for dll in $(imports "$file"); do
                [ -e "$stage_dir/$dll" ] && continue
                if found=$(find_dll "$dll"); then
                    cp "$found" "$stage_dir/$dll"
                    x86_64-w64-mingw32-strip --strip-unneeded "$stage_dir/$dll"
                    next="$next $stage_dir/$dll"
                else
                    system_dlls="$system_dlls $dll"
                fi
            done
        done
        pending=$next
    done
    echo "DLLs carried:"
    (cd "$stage_dir" && ls -1 -- *.dll */*.dll) | sed 's/^/  /'
    echo "Windows' own DLLs imported:"
    printf '%s\n' $system_dlls | tr '[:upper:]' '[:lower:]' | sort -u | sed 's/^/  /'
    # Each of those must be a DLL that Windows itself has (Wine's copy here):
    # a user's machine has no other.
    for dll in $(printf '%s\n' $system_dlls | tr '[:upper:]' '[:lower:]' | sort -u); do
        case "$dll" in
        api-ms-win-*) continue ;;
        esac
        [ -e "$WINEPREFIX/drive_c/windows/system32/$dll" ] || {
            echo "imported DLL $dll is neither carried nor one of Windows' own" >&2
            exit 1
        }
    done
}

# The portable zip and the installer, with the uninstaller's list of exactly
# the staged files.
make_packages() {
    zip=$top/$APP_BUILD/$name-portable.zip
    rm -f "$zip"
    (cd "$top/$APP_BUILD/stage" && zip -qr -9 "$zip" "$name")
    file_list=$top/$APP_BUILD/stage/uninstall-files.nsh
    (
        cd "$stage_dir"
        find . -type f | sed 's|^\./||' | sort | while read -r f; do
            printf 'Delete "$INSTDIR\\%s"\n' "$(printf '%s' "$f" | tr / '\\')"
        done
        find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r d; do
            printf 'RMDir "$INSTDIR\\%s"\n' "$(printf '%s' "$d" | tr / '\\')"
        done
    ) >"$file_list"
    setup=$top/$APP_BUILD/$name-setup.exe
    makensis -V2 -DVERSION="$version" -DSIZE_KB="$(du -sk "$stage_dir" | cut -f1)" -DSTAGE="$stage_dir" \
        -DFILE_LIST="$file_list" -DICON="$top/$APP_BUILD/packaging/windows/noxel-zenitor.ico" \
        -DQT_WINDOW_CLASS="Qt$(printf '%s' "$QT_VERSION" | tr -d .)QWindowIcon" \
        -DOUTFILE="$setup" "$top/packaging/windows/noxel-zenitor.nsi"
    ls -l "$setup" "$zip"
    "$WINESERVER" -k 2>/dev/null || true
}

# The Linux plot tool, whose summary of the Windows monitor's log the
# Windows one must match.
build_linux_plot() {
    stage "The Linux plot tool, to compare with"
    LINUX_PLOT_BUILD=$top/$APP_BUILD/linux-plot
    cmake -S . -B "$LINUX_PLOT_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOXEL_BUILD_TESTS=OFF \
        -DNOXEL_BUILD_BENCH=OFF -DNOXEL_BUILD_INDI=OFF $launcher >"$runtime_dir/linux-plot.log" 2>&1 ||
        { tail -n 30 "$runtime_dir/linux-plot.log"; exit 1; }
    build cmake --build "$LINUX_PLOT_BUILD" -j"$JOBS" --target noxel-zenitor-plot
    cmake "-DNOXEL_LINUX_PLOT=$LINUX_PLOT_BUILD/plot/app/noxel-zenitor-plot" "$APP_BUILD" >/dev/null
}

run_windows_tests() {
    stage "Windows tests under Wine (ctest in $APP_BUILD)"
    "$WINESERVER" -k 2>/dev/null || true
    WINEPREFIX=$runtime_dir/wine-tests
    mkdir -p "$WINEPREFIX"
    # One wineserver for the whole run; the prefix's services started here,
    # before any test (see scripts/run-tests.sh).
    "$WINESERVER" -p 2>/dev/null
    "$WINE" wineboot -i 2>/dev/null
    tests_passed=yes
    XDG_RUNTIME_DIR=$runtime_dir ctest --test-dir "$APP_BUILD" --output-on-failure --timeout 600 || tests_passed=no
    "$WINESERVER" -k 2>/dev/null || true
}

# The installed files on Windows' own platform under Xvfb, after a few
# readings of the simulated meter: build-windows-app/windows-main-window.png.
take_screenshot() {
    stage "Screenshot of the main window under Wine"
    WINEPREFIX=$runtime_dir/wine-screenshot
    mkdir -p "$WINEPREFIX"
    display=:$((90 + $$ % 9))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    "$top/$APP_BUILD/tests/platform/host/sim/noxel-meter-sim" --scenario=steady --link="$runtime_dir/meter" >/dev/null 2>&1 &
    sim_pid=$!
    DISPLAY=$display "$WINE" wineboot -i >/dev/null 2>&1
    # Wine's own dialog font stands in for Windows' Segoe UI and Tahoma; DejaVu
    # Sans draws the window closer to how Windows shows it.
    for face in "MS Shell Dlg" "MS Shell Dlg 2" Tahoma "Segoe UI"; do
        "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "DejaVu Sans" /f >/dev/null 2>&1
    done
    n=0
    while [ ! -e "$runtime_dir/meter" ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
    ln -sfn "$(readlink -f "$runtime_dir/meter")" "$WINEPREFIX/dosdevices/com7"
    mkdir -p "$runtime_dir/shot"
    (cd "$runtime_dir/shot" && DISPLAY=$display "$WINE" "$stage_dir/noxel-zenitor.exe" >/dev/null 2>&1) &
    monitor_pid=$!
    window=""
    n=0
    while [ -z "$window" ] && [ $n -lt 60 ]; do
        sleep 0.5
        n=$((n + 1))
        window=$(DISPLAY=$display xdotool search --name '^Noxel Zenitor' 2>/dev/null | head -n 1 || true)
    done
    screenshot=$top/$APP_BUILD/windows-main-window.png
    if [ -n "$window" ]; then
        sleep 12 # six readings
        DISPLAY=$display import -window "$window" "$screenshot"
        echo "screenshot: $screenshot"
    else
        echo "the main window did not appear under Xvfb: no screenshot" >&2
    fi
    # One at a time: a kill stops at the first process that has gone.
    kill $sim_pid 2>/dev/null || true
    kill $monitor_pid 2>/dev/null || true
    "$WINESERVER" -k 2>/dev/null || true
    kill $xvfb_pid 2>/dev/null || true
    wait 2>/dev/null || true
}

report() {
    print_timings
    echo "installer:  $setup ($(stat -c %s "$setup") bytes)"
    echo "portable:   $zip ($(stat -c %s "$zip") bytes)"
    echo "tests under Wine all passed: $tests_passed"
    [ "$tests_passed" = yes ]
}

# --- main: the stages in their order -------------------------------------------
main() {
    install_host_packages
    fetch_qtbase_source
    if [ "$mode" = qt-test ]; then
        build_qt_core_and_test
        return 0
    fi
    build_qt
    build_libnova
    build_libmosquitto
    if [ "$mode" = qt ]; then
        print_timings
        return 0
    fi
    prepare_wine
    build_program
    stage_files
    carry_dlls
    make_packages
    if [ "$mode" = build ]; then
        print_timings
        return 0
    fi
    build_linux_plot
    run_windows_tests
    take_screenshot
    report
}

main
