# Shared by scripts/run, scripts/test and scripts/bench: install what is
# missing on a Debian machine, then configure and build.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TIKU_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libzip-dev
  xvfb xauth xclip xdotool x11-utils imagemagick fonts-wqy-microhei
  fonts-dejavu-core  # the paper: ℃, pinyin with tones, Greek, Cyrillic, symbols
  clang libclang-rt-dev
  time libx11-dev  # scripts/bench: peak memory (time -v), the start-up probe (Xlib)
  poppler-utils    # tests read the printed paper back: pdftotext, pdffonts, pdftoppm
  fcitx5-frontend-qt6  # typing Chinese under fcitx5 (IBus's Qt plug-in comes with Qt)
  desktop-file-utils appstream shared-mime-info  # validators of the menu entry and metadata
  dpkg-dev  # scripts/package: CPack's .deb, dpkg-shlibdeps
  libpoppler-private-dev  # PDF papers: their positioned words and images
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
  tiku_apt_get "${sudo[@]}" -- update -qq || return 1
  tiku_apt_get "${sudo[@]}" -- install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# tiku_apt_get [sudo] -- APT-GET-ARGUMENTS...: apt-get, waiting (up to 10
# minutes, and saying so) while another package manager run holds its lock
# (unattended upgrades, another terminal) instead of failing on it.
tiku_apt_get() {
  local sudo=()
  while [ "$1" != "--" ]; do sudo+=("$1"); shift; done
  shift
  local deadline=$((SECONDS + 600)) told=0 log status
  log="$(mktemp)"
  while :; do
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >/dev/null 2>"$log"
    status=$?
    if [ $status -eq 0 ] || ! grep -q "Could not get lock\|Unable to acquire\|is another process using it" "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return $status
    fi
    if [ $SECONDS -ge $deadline ]; then
      cat "$log" >&2
      echo "tiku: another package manager has not finished within 10 minutes; run this again when it has" >&2
      rm -f "$log"
      return $status
    fi
    if [ $told -eq 0 ]; then
      echo "tiku: another package manager is running; waiting for it to finish (up to 10 minutes)..." >&2
      told=1
    fi
    sleep 5
  done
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
