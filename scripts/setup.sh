#!/usr/bin/env bash
# Installs every build and test dependency of Tarnwell on a fresh Debian 12 or 13
# machine. Safe to run again: packages already present are left alone.
set -euo pipefail

say() { printf '[setup] %s\n' "$*"; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# Each package is here for what the comment beside it names.
BUILD_PACKAGES=(
    build-essential cmake pkg-config         # the build
    libgtest-dev libbenchmark-dev            # tests/, bench/
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev  # JUCE on Linux
    librsvg2-bin                             # rsvg-convert: the desktop icon sizes
    python3                                  # tests/system, resources/generate_*.py
    libfftw3-dev libcli11-dev libjack-jackd2-dev  # deconvolution, tarnwell-cli, JACK
    libsndfile1-dev                          # reading recordings of every format safely
    ccache                                   # rebuilds of the same sources across builds
    dpkg-dev file                            # cpack -G DEB: dpkg-shlibdeps works out Depends
)
TEST_PACKAGES=(
    xvfb openbox xdotool x11-utils wmctrl    # scripts/rig/display.sh, the window tests
    imagemagick tesseract-ocr tesseract-ocr-eng  # screenshots and reading text off them
    desktop-file-utils                       # desktop-file-validate (test_install.py)
    sox libsndfile1 sndfile-programs         # independent readers of the exported WAVs
    python3-numpy python3-scipy              # recordings and impulse responses analysed
    jackd2 libasound2-plugins alsa-utils util-linux  # scripts/rig/audio.sh (jackd, the ALSA JACK plugin, aplay, setsid)
    clang libclang-rt-dev clang-format clang-tidy    # scripts/reliability.sh
)

missing=()
for p in "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

juce_version() {
    local h=/usr/share/juce/modules/juce_core/system/juce_StandardHeader.h
    [ -f "$h" ] && sed -n 's/^ *#define JUCE_MAJOR_VERSION *\([0-9]*\).*/\1/p' "$h" | head -n 1
}

need_juce=1
if [ "$(juce_version)" != "" ] && [ "$(juce_version)" -ge 8 ]; then
    need_juce=0
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_juce -eq 0 ]; then
    say "everything is already installed"
    exit 0
fi

say "updating the package lists"
$SUDO apt-get update -q

if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ $need_juce -eq 1 ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ "$codename" != "bookworm" ]; then
        say "installing JUCE 8 modules from this release"
        $SUDO apt-get install -y -q juce-modules-source-data
    else
        # Debian 12 ships JUCE 7 only; take the architecture-independent module
        # sources from Debian 13 through the mirror this machine already uses.
        mirror=""
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i !~ /security/) { print $i; exit } }' "$f")
            [ -n "$mirror" ] && break
        done
        if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
            mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /^(https?|ftp):/) { print $i; exit } }' /etc/apt/sources.list)
        fi
        if [ -z "$mirror" ]; then
            echo "[setup] no Debian mirror found in the apt sources; cannot fetch JUCE 8" >&2
            exit 1
        fi
        say "fetching JUCE 8 modules (Debian 13 package) from the configured Debian mirror"
        tmp=$(mktemp -d)
        chmod 755 "$tmp"
        trap 'rm -rf "$tmp"' EXIT
        mkdir -p "$tmp/lists/partial" "$tmp/archives/partial"
        keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        echo "deb [signed-by=$keyring] $mirror trixie main" > "$tmp/trixie.list"
        aptopts=(-o "Dir::Etc::SourceList=$tmp/trixie.list" -o "Dir::Etc::SourceParts=-"
                 -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache::Archives=$tmp/archives"
                 -o "APT::Get::List-Cleanup=0")
        apt-get "${aptopts[@]}" update -q
        (cd "$tmp" && apt-get "${aptopts[@]}" download juce-modules-source-data)
        $SUDO dpkg -i "$tmp"/juce-modules-source-data_*.deb
        # Restore this release's own package cache.
        $SUDO apt-get update -q >/dev/null
    fi
    say "JUCE modules: major version $(juce_version)"
fi

say "done"
