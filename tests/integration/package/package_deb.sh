#!/usr/bin/env bash
# usage: package_deb.sh BUILD_DIR SOURCE_DIR VERSION
# Builds the .deb, checks it with lintian (when installed), checks its dependencies, maintainer
# script and files, its manual pages and AppStream metadata (appstreamcli, when installed),
# unpacks it into a temporary root and starts the unpacked orvctl and window (offscreen) from there.
set -euo pipefail
build=$1 src=$2 version=$3

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The programs may be built with the sanitizers; Qt's own caches at exit are not leaks of ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/tests/lsan.supp:print_suppressions=0}

# gzip, the quickest compression lintian accepts: the test build's programs are large even
# stripped, and the compression is not under test.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

# Dependencies: the Debian packages of the libraries the programs link, and what they load.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6 libsqlite3-0 \
               liburing2 qt6-qpa-plugins adduser libcap2-bin; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Suggests)" = "ansible-core" ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"

# Debian's checker: no error and no warning (an override would need a comment saying why).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
  cat "$work/lintian.log"
else
  echo "lintian is not installed: the package is not checked with it"
fi

# The maintainer scripts, run with the system commands they call replaced by ones that note their
# arguments (getent and dpkg-statoverride --list answer "not there", or "there" with LISTED set):
# the postinst adds the group, makes the bind helper root:orvcfg 0750 and grants it, and only it, the
# capability; it says how to join the group. The postrm forgets the helper's owner and mode on purge.
helper=/usr/libexec/orvcfg/orvbind
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
done
mkdir "$work/stubs"
for command in getent addgroup dpkg-statoverride setcap; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\ncase "$1" in --list|group) [ -n "${LISTED:-}" ] ;; esac\n' "$command" \
    "$work/calls" >"$work/stubs/$command"
  chmod +x "$work/stubs/$command"
done
PATH=$work/stubs:$PATH "$work/control/postinst" configure >"$work/postinst.out" 2>&1 \
  || { cat "$work/postinst.out"; fail "postinst configure"; }
expected="getent group orvcfg
addgroup --quiet --system orvcfg
dpkg-statoverride --list $helper
dpkg-statoverride --update --add root orvcfg 0750 $helper
setcap cap_net_bind_service=ep $helper"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postinst ran: $(cat "$work/calls")"
grep -q "usermod -aG orvcfg USER" "$work/postinst.out" || fail "postinst does not say how to join: $(cat "$work/postinst.out")"
rm "$work/calls"
# Again, as on an upgrade: the group and the owner and mode stay, the capability is granted anew
# (the new file has none).
LISTED=1 PATH=$work/stubs:$PATH "$work/control/postinst" configure >/dev/null 2>&1 || fail "postinst on upgrade"
[ "$(cat "$work/calls")" = "getent group orvcfg
dpkg-statoverride --list $helper
setcap cap_net_bind_service=ep $helper" ] || fail "postinst on upgrade ran: $(cat "$work/calls")"
rm "$work/calls"
LISTED=1 PATH=$work/stubs:$PATH "$work/control/postrm" purge >/dev/null 2>&1 || fail "postrm purge"
[ "$(cat "$work/calls")" = "dpkg-statoverride --list $helper
dpkg-statoverride --remove $helper" ] || fail "postrm purge ran: $(cat "$work/calls")"
# No file of the package is set-user or set-group ID (the capability comes from the postinst alone).
! dpkg-deb -c "$deb" | grep -E '^-..[sS]|^-.....[sS]' || fail "a set-ID file in the package"

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/OrvCfg usr/bin/orvctl usr/bin/orvsim ${helper#/} usr/share/orvcfg/VozIzed.db \
            usr/share/applications/orvcfg.desktop usr/share/icons/hicolor/scalable/apps/orvcfg.svg \
            usr/share/man/man1/OrvCfg.1.gz usr/share/man/man1/orvctl.1.gz usr/share/man/man1/orvsim.1.gz \
            usr/share/bash-completion/completions/orvctl \
            usr/share/doc/orvcfg/copyright usr/share/doc/orvcfg/changelog.gz \
            usr/share/ansible/collections/ansible_collections/orvcfg/fleet/galaxy.yml \
            usr/share/ansible/collections/ansible_collections/orvcfg/fleet/meta/runtime.yml \
            usr/share/doc/orvcfg/examples/ansible/site.yml; do
  [ -f "$root/$file" ] || fail "the package lacks $file"
done
collection=usr/share/ansible/collections/ansible_collections/orvcfg/fleet
# The collection's files, as in the source tree (no compiled Python).
diff <(cd "$src/ansible/ansible_collections/orvcfg/fleet" && find . -type f ! -path '*__pycache__*' | sort) \
  <(cd "$root/$collection" && find . -type f | sort) || fail "the collection differs from the source's"
for program in OrvCfg orvctl orvsim; do
  ! readelf -S "$root/usr/bin/$program" | grep -q '\.symtab' || fail "$program is not stripped"
  # The page renders without a complaint of man's.
  page=$root/usr/share/man/man1/$program.1.gz
  complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) \
    && [ -z "$complaints" ] || fail "man $program: $complaints"
done
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one AppStream file, got: ${metainfo[*]}"
grep -q '<launchable type="desktop-id">orvcfg.desktop</launchable>' "${metainfo[0]}" \
  || fail "the AppStream file does not launch orvcfg.desktop"
if command -v appstreamcli >/dev/null; then
  # --no-net: the screenshot and home page addresses are not fetched.
  appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate"
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
fi
desktop=$root/usr/share/applications/orvcfg.desktop
grep -qx 'Exec=OrvCfg' "$desktop" && grep -qx 'Icon=orvcfg' "$desktop" || fail "desktop entry: $(cat "$desktop")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi

# The unpacked programs start from a working directory without a catalogue or settings; the
# catalogue is found in the unpacked share directory as it would be in /usr/share.
run=$work/run
mkdir -p "$run" "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_DATA_DIRS=$root/usr/share QT_QPA_PLATFORM=offscreen
cd "$run"

# Ansible finds the collection where the package puts it, and documents every module.
if command -v ansible-doc >/dev/null; then
  export ANSIBLE_COLLECTIONS_PATH=$root/usr/share/ansible/collections ANSIBLE_HOME=$work/home/.ansible
  listed=$(ansible-doc -t module -l orvcfg.fleet 2>&1 | awk '{print $1}' | sort | tr '\n' ' ')
  [ "$listed" = "orvcfg.fleet.facts orvcfg.fleet.firmware orvcfg.fleet.params " ] \
    || fail "ansible-doc lists: $listed"
  for module in facts firmware params; do
    ansible-doc "orvcfg.fleet.$module" | grep -q '^RETURN VALUES' || fail "ansible-doc orvcfg.fleet.$module"
  done
else
  echo "ansible-core is not installed: the collection is not documented with ansible-doc"
fi

out=$("$root/usr/bin/orvctl" --version) || fail "orvctl --version exited $?"
[ "$out" = "orvctl $version" ] || fail "orvctl --version printed: $out"

# A word the catalogue lacks is refused before anything is sent: proof the catalogue was read.
set +e
out=$("$root/usr/bin/orvctl" get --serial "$work/no-port" NOSUCHWORD 2>&1)
status=$?
set -e
[ $status -eq 1 ] && grep -q '"NOSUCHWORD" is not a command of the catalogue' <<<"$out" \
  || fail "orvctl did not read the installed catalogue (exit $status): $out"

status=0
ORVCFG_QUIT_WHEN_SHOWN=1 timeout 300 "$root/usr/bin/OrvCfg" >"$work/window.log" 2>&1 || status=$?
[ $status -eq 0 ] || { cat "$work/window.log"; fail "the window exited $status"; }
# Its directory is writable here, so the settings stay beside it (portable use).
[ -f "$root/usr/bin/Cfg.ini" ] || fail "Cfg.ini was not written beside the unpacked executable"
[ ! -e "$run/VozIzed.db" ] || fail "a catalogue was created in the working directory"
# Run by a user who may neither write beside the executable nor use the port: the settings go to
# the user's configuration directory, and the log says how to get access to the port.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work" "$root" "$root/usr" "$root/usr/bin"
  user_config=$(mktemp -d)
  trap 'rm -rf "$work" "$user_config"' EXIT
  chmod 777 "$user_config"
  touch "$work/ttyLOCKED" && chmod 600 "$work/ttyLOCKED"
  set +e
  out=$(cd / && XDG_CONFIG_HOME=$user_config HOME=$user_config setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$root/usr/bin/orvctl" send --serial "$work/ttyLOCKED" AT 2>&1)
  status=$?
  set -e
  [ $status -eq 1 ] || fail "orvctl on a locked port exited $status: $out"
  grep -q "ttyLOCKED may be used only by the members of its group root" <<<"$out" \
    || fail "no word on the port's group: $out"
  # A firmware file this user may not read is refused before anything starts (in a network
  # namespace of its own all the same, so that nothing could leave if it were not).
  head -c 16 /dev/zero >"$work/locked.bin" && chmod 600 "$work/locked.bin"
  set +e
  out=$(cd / && HOME=$user_config unshare --net setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$root/usr/bin/orvctl" fwup --mac 0A0000000001 --ip 10.0.0.2 --file "$work/locked.bin" 2>&1)
  status=$?
  set -e
  [ $status -eq 2 ] || fail "orvctl fwup with an unreadable file exited $status: $out"
  grep -q "locked.bin\" cannot be read" <<<"$out" || fail "no word on the unreadable file: $out"
  # orvctl only reads the settings; the window writes them at its end.
  [ ! -e "$user_config/orvcfg/Cfg.ini" ] || fail "orvctl wrote Cfg.ini"
  status=0
  (cd / && XDG_CONFIG_HOME=$user_config HOME=$user_config ORVCFG_QUIT_WHEN_SHOWN=1 \
    setpriv --reuid=65534 --regid=65534 --clear-groups timeout 300 "$root/usr/bin/OrvCfg") \
    >"$work/window-user.log" 2>&1 || status=$?
  [ $status -eq 0 ] || { cat "$work/window-user.log"; fail "the window run by a user exited $status"; }
  [ -f "$user_config/orvcfg/Cfg.ini" ] || fail "Cfg.ini not in the user's configuration directory"
fi
echo "package test passed: $(basename "$deb")"
