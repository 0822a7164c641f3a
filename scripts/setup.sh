#!/usr/bin/env bash
# Installs the Debian packages in scripts/packages.txt that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/packages.txt"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The Khronos glTF validator for the GLB tests, from npm, pinned in
# tests/gltf_validator/package-lock.json.
# Again whenever the lockfile is newer than what npm last installed.
validator="$here/../tests/gltf_validator"
# Machines whose Node.js comes with its own npm (NodeSource's packages) can't
# take Debian's npm beside it; Debian's is installed only where none is.
if ! command -v npm >/dev/null; then
  echo "setup: installing npm"
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
fi
if [[ ! -f "$validator/node_modules/.package-lock.json" ||
      "$validator/package-lock.json" -nt "$validator/node_modules/.package-lock.json" ]]; then
  echo "setup: installing the glTF validator (npm)"
  npm ci --prefix "$validator" --no-audit --no-fund --silent
fi
