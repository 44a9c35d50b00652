#!/usr/bin/env bash
# Installs the Debian packages a task needs, if any are missing.
#   install-deps.sh run|guest|test|bench
# run: building the program alone (a C++ compiler, CMake, Ninja); guest:
# building the x86 guest's image, which `make test` starts first; test:
# everything the test legs need; bench: the benchmark's tools.
# As root it installs them with apt-get; otherwise it names them and fails.
set -euo pipefail

# What the x86 guest's image is built with (debootstrap checks the
# archive's signatures with gpgv), part of what the tests need.
guest_packages=(qemu-system-x86 debootstrap gpgv debian-archive-keyring e2fsprogs util-linux)

case ${1:-} in
run)
    # Anyone with these commands can build, whatever system they came from.
    if command -v cmake >/dev/null && command -v ninja >/dev/null && command -v c++ >/dev/null; then
        exit 0
    fi
    packages=(cmake ninja-build g++ make)
    ;;
guest)
    packages=("${guest_packages[@]}")
    ;;
test)
    packages=(
        "${guest_packages[@]}"
        cmake ninja-build g++ make git file libgtest-dev lld
        clang-format clang-tidy shellcheck checksec
        g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
        binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
        wine64 wixl msitools gir1.2-libmsi-1.0
        osslsigncode gpg gpg-agent gpgv openssl unzip softhsm2 libengine-pkcs11-openssl
        python3 python3-pefile python3-yaml python3-jsonschema mandoc lintian locales faketime
        xvfb xdotool libvterm-dev pkg-config imagemagick
        xterm python3-gi desktop-file-utils
        openssh-client
        g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
        g++-arm-linux-gnueabi binutils-arm-linux-gnueabi
        g++-riscv64-linux-gnu binutils-riscv64-linux-gnu
        rpm rpm2cpio rpmlint cpio
        apt-utils createrepo-c dnf mmdebstrap iproute2 xz-utils
    )
    ;;
bench)
    packages=(cmake ninja-build g++ make gcc lld binutils python3 hyperfine valgrind)
    ;;
*)
    echo "usage: $0 run|guest|test|bench" >&2
    exit 2
    ;;
esac

# Locales the tests set, whose data must exist for them to mean anything.
locales=()
if [[ $1 == test ]]; then
    locales=(de_DE.UTF-8)
fi
missing_locales() {
    local name
    for name in "${locales[@]}"; do
        grep -qxF "${name/UTF-8/utf8}" <<<"$(locale -a 2>/dev/null)" || echo "$name"
    done
}

# The bills of materials' validator comes from npm (tests/sbom/package-lock.json).
if [[ $1 == test ]]; then bash "$(dirname "$0")/install-sbom-validator.sh"; fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)) && [[ -z $(missing_locales) ]]; then
    echo "deps: everything for '$1' is installed"
    exit 0
fi
if ((EUID != 0)); then
    echo "deps: missing Debian packages: ${missing[*]}; missing locales: $(missing_locales)" >&2
    echo "deps: install them with: sudo bash $0 $1" >&2
    exit 1
fi
if ((${#missing[@]} > 0)); then
    echo "deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # wine64's recommended packages (fonts, desktop integration) are not
    # needed to run a console program.
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    echo "deps: installed ${missing[*]}"
fi
for name in $(missing_locales); do
    echo "deps: generating the locale $name"
    localedef -i "${name%%.*}" -f "${name#*.}" "$name"
done
