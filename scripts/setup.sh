#!/usr/bin/env bash
# Installs what this project needs to build, test and benchmark, and nothing
# when the machine already has it all.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libspng-dev libdeflate-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev
  libexiv2-dev liblcms2-dev libheif-dev libjxl-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-droid-fallback libsdl2-dev libx11-dev
  hyperfine xvfb xauth xdotool xclip x11-apps imagemagick openbox
  bash-completion
  python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-pil python3-distributed
  python3-setuptools python3-wheel python3-pip python3-venv
  libgimp2.0-dev gimp libgegl-dev gegl
  libimage-exiftool-perl libheif-examples libjxl-tools sqlite3
  libvips-dev libvips-tools graphicsmagick python3-skimage libdeflate-tools webp libtiff-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
