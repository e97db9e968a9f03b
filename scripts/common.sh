# Sourced by the other scripts: moves to the repository's root and gives them their shared steps.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset=${VORLEN_PRESET:-default}
build_dir=build
[ "$preset" = default ] || build_dir=build-$preset
jobs=${VORLEN_JOBS:-$(nproc)}

step() { printf '\n== %s\n' "$*"; }

# Installs those of the given Debian packages that are missing.
install_packages() {
  local package missing=() sudo=()
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  step "Installing ${missing[*]}"
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -qy --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
}

install_package_list() {
  # shellcheck disable=SC2046 # One word a package.
  install_packages $(sed 's/#.*//' "$1")
}

install_node_modules() {
  command -v npm >/dev/null || install_packages nodejs npm
  cmp -s package-lock.json node_modules/.installed-lock && return
  step "Installing the interface's packages"
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.installed-lock
}

# The C++ files, tracked or new, that match the given patterns.
cpp_files() {
  git ls-files --cached --others --exclude-standard -- "$@" | while read -r file; do
    [ ! -e "$file" ] || echo "$file"
  done
}
