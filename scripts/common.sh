# Shared by scripts/run, scripts/test and scripts/bench: install what is
# missing on a Debian machine, then configure and build.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TIKU_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libzip-dev
  xvfb xauth xclip xdotool x11-utils imagemagick fonts-wqy-microhei
  fonts-dejavu-core  # the paper: ℃, pinyin with tones, Greek, Cyrillic, symbols
  clang libclang-rt-dev
  time libx11-dev  # scripts/bench: peak memory (time -v), the start-up probe (Xlib)
  poppler-utils    # tests read the printed paper back: pdftotext, pdffonts, pdftoppm
  fcitx5-frontend-qt6  # typing Chinese under fcitx5 (IBus's Qt plug-in comes with Qt)
  desktop-file-utils appstream shared-mime-info  # validators of the menu entry and metadata
  dpkg-dev  # scripts/package: CPack's .deb, dpkg-shlibdeps
)

tiku_install_packages() {
  local missing=()
  local p
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "tiku: installing ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "tiku: need root or sudo to install: ${missing[*]}" >&2
      return 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null || return 1
}

# tiku_build BUILD_DIR [cmake options...]
tiku_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -- -j"$(nproc)" || return 1
}

# The sanitizer build: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, built with clang so that the libFuzzer targets
# are part of it.
SANITIZE_BUILD="${TIKU_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
tiku_build_sanitize() {
  CC=clang CXX=clang++ tiku_build "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=Debug \
    -DTIKU_SANITIZE=ON -DTIKU_FUZZ=ON
}
