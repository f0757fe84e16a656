# Sourced by the install scripts: installs the Debian packages of a list that
# are not installed yet, and nothing when all are. apt waits for the package
# lock (another apt or an unattended upgrade may hold it) instead of failing.
#   apt_install_missing <package>...

apt_lock_wait_seconds=600

apt_install_missing() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  local lock=(-o "DPkg::Lock::Timeout=$apt_lock_wait_seconds")
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
