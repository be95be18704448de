#!/usr/bin/env bash
# Installs the Debian packages paksniff is built with (and, with --tests,
# tested with) where they are missing; as root directly, else through sudo.
set -euo pipefail
want=(cmake g++ make pkg-config libarchive-dev liblhasa-dev zlib1g-dev libbz2-dev liblzma-dev nettle-dev)
if [ "${1:-}" = "--tests" ]; then
  want+=(libgtest-dev tmux file zip unzip arj lhasa 7zip libarchive-tools genisoimage arc nomarch mscompress)
fi
need=()
for pkg in "${want[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# What the installers say goes to standard error, so that standard output
# holds only the listing of ./run.sh (./run.sh > list.txt).
echo "installing: ${need[*]}" >&2
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update >&2
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}" >&2
