#!/usr/bin/env bash
# Installs with apt what tools/demo.sh or tools/test.sh needs and is missing (Debian 12), as root
# or through passwordless sudo; otherwise prints the command to run and fails.
#   tools/install_missing.sh demo   cmake, make, g++, git
#   tools/install_missing.sh test   those, python3, GoogleTest and clang-format; also, where apt
#                                   can be used, clang with libFuzzer, dpkg-dev for the package
#                                   and the crates the fidelity sample reads (test.sh skips
#                                   those stages without them)
#   tools/install_missing.sh --can fuzz|fidelity|package
#                                   exit 0 when that stage can run here, else say why on stdout
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)

# The command a user runs to install PACKAGES, as this user.
install_command() {
  local update="apt-get update" install="apt-get install -y --no-install-recommends $*"
  if [ "$(id -u)" = 0 ]; then
    echo "$update && $install"
  elif command -v sudo >/dev/null; then
    echo "sudo $update && sudo $install"
  else
    echo "su -c '$update && $install'"
  fi
}

# clang alone is not enough: Debian ships libFuzzer in a separate package.
can_fuzz() {
  command -v clang++ >/dev/null || return 1
  local scratch status=0
  scratch=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$scratch/probe.cpp"
  clang++ -fsanitize=fuzzer "$scratch/probe.cpp" -o "$scratch/probe" >/dev/null 2>&1 || status=1
  rm -rf "$scratch"
  return $status
}

# The packages that make a small corpus for the fidelity sample, when there is none yet. The
# harness knows where its corpus lives and which crates are small.
fidelity_packages() {
  python3 - "$top/tools/fidelity" <<'EOF' 2>/dev/null || true
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import corpus
if not corpus.roots():
    print(" ".join(corpus.QUICK_PACKAGES))
EOF
}

case ${1:-} in
  --can)
    case ${2:-} in
      fuzz)
        can_fuzz && exit 0
        echo "no clang++ with libFuzzer; install them with: $(install_command clang libclang-rt-dev)"
        exit 1 ;;
      fidelity)
        if ! command -v rustc >/dev/null; then
          echo "no rustc on PATH or in ~/.cargo/bin (https://rustup.rs installs one)"
          exit 1
        fi
        crates=$(fidelity_packages)
        [ -n "$crates" ] || exit 0
        echo "no Rust sources to sample; install some with: $(install_command "$crates")"
        exit 1 ;;
      package)
        command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null && exit 0
        echo "no dpkg-deb and dpkg-shlibdeps; install them with: $(install_command dpkg-dev)"
        exit 1 ;;
      *) echo "usage: $0 --can fuzz|fidelity|package" >&2; exit 2 ;;
    esac ;;
  demo | test) ;;
  *) echo "usage: $0 demo|test | --can fuzz|fidelity|package" >&2; exit 2 ;;
esac

# Debian packages for what is missing and cannot be done without.
missing_required() {
  command -v cmake >/dev/null || echo cmake
  command -v make >/dev/null || echo make
  command -v g++ >/dev/null || echo g++
  command -v git >/dev/null || echo git
  [ "$1" = test ] || return 0
  command -v python3 >/dev/null || echo python3
  [ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ] || echo libgtest-dev
  command -v clang-format-14 >/dev/null || command -v clang-format >/dev/null || echo clang-format
}

# Debian packages for stages test.sh can skip.
missing_optional() {
  [ "$1" = test ] || return 0
  can_fuzz || echo clang libclang-rt-dev
  command -v dpkg-shlibdeps >/dev/null || echo dpkg-dev
  if command -v rustc >/dev/null && command -v python3 >/dev/null; then fidelity_packages; fi
}

read -r -a required <<<"$(missing_required "$1" | tr '\n' ' ')"
read -r -a optional <<<"$(missing_optional "$1" | tr '\n' ' ')"
[ ${#required[@]} -gt 0 ] || [ ${#optional[@]} -gt 0 ] || exit 0

if [ "$(id -u)" = 0 ]; then
  apt=(apt-get)
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  apt=(sudo apt-get)
else
  apt=()
fi

if [ ${#apt[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  packages=("${required[@]}" "${optional[@]}")
  echo "install_missing.sh: installing ${packages[*]}" >&2
  # Waits for another apt to finish rather than failing at once.
  install=("${apt[@]}" -q -o DPkg::Lock::Timeout=300 install -y --no-install-recommends
    "${packages[@]}")
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine may have no package lists yet.
  if ! "${install[@]}" >/dev/null; then
    "${apt[@]}" -q -o DPkg::Lock::Timeout=300 update >/dev/null || true
    "${install[@]}" >/dev/null ||
      echo "install_missing.sh: apt-get could not install ${packages[*]}" >&2
  fi
  read -r -a required <<<"$(missing_required "$1" | tr '\n' ' ')"
fi

# The optional stages are skipped without their packages (test.sh says so); the rest cannot be.
[ ${#required[@]} -gt 0 ] || exit 0
{
  echo "install_missing.sh: tools/$1.sh needs ${required[*]}; install them with"
  echo "  $(install_command "${required[@]}")"
  echo "then run tools/$1.sh again."
} >&2
exit 1
