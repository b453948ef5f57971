# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build, the program and the tests need, when any is missing.

QV_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev
  libopencv-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg gstreamer1.0-plugins-good pulseaudio pulseaudio-utils python3-cryptography
  ca-certificates openssl python3
  xvfb xauth imagemagick xdotool lintian
  fonts-noto-color-emoji fonts-dejavu-core
  postgresql-15 libpqxx-dev libcpp-httplib-dev chromium
)

qv_install_packages() {
  local missing=()
  local pkg
  for pkg in "${QV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
