#!/usr/bin/env bash
# Installs or upgrades the service (varnholt), its client (kestrumctl, with bash completion) and
# the systemd user unit kestrum.service from the directory this script was unpacked into.
#
#   install.sh [--listen ADDR] [--install-dir DIR] [--unit-dir DIR]
#
#   --listen ADDR       address the service listens on (default: the one in an existing unit,
#                       else 127.0.0.1:8080; ":8080" listens on every interface)
#   --install-dir DIR   absolute install directory (default: ~/.kestrum); the data directory is
#                       DIR/data unless an existing unit names another
#   --unit-dir DIR      absolute directory of kestrum.service (default: ~/.config/systemd/user)
#
# The service's own upgrade passes all three. The programs it replaces are kept in DIR/backup.
# After restarting the unit it waits until the new version answers /api/v1/health and
# /api/v1/config; when anything fails after the first change, the previous programs and unit
# are put back, the previous service is restarted and the exit status is 1 (2: refused input).
#
# Environment: KESTRUM_INSTALL_WAIT  seconds to wait for the new version to answer (default 60).
set -euo pipefail

readonly unit_name=kestrum.service
readonly programs=(varnholt kestrumctl kestrumctl.bash)
# Characters that pass unchanged through a unit's ExecStart line: no blanks, quotes, "%"
# (systemd specifiers), "$" (variable expansion) or backslashes.
readonly safe_path='^/[A-Za-z0-9._/+@-]*$'
readonly safe_listen='^[A-Za-z0-9._:-]*(\[[0-9A-Fa-f:.]+\])?:[0-9]{1,5}$'

payload=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
version=$(<"$payload/VERSION")

log() { printf 'installer: %s\n' "$*"; }
# Refused input: nothing was changed, exit status 2.
refused=false
refuse() {
  refused=true
  printf 'installer: error: %s\n' "$*" >&2
  exit 2
}

listen=""
install_dir=""
unit_dir=""
while (($#)); do
  case $1 in
  --listen | --install-dir | --unit-dir)
    if (($# < 2)) || [[ -z $2 ]]; then refuse "$1 needs a value"; fi
    case $1 in
    --listen) listen=$2 ;;
    --install-dir) install_dir=$2 ;;
    --unit-dir) unit_dir=$2 ;;
    esac
    shift 2
    ;;
  *) refuse "unknown argument: $1 (usage: [--listen ADDR] [--install-dir DIR] [--unit-dir DIR])" ;;
  esac
done

if [[ -z $install_dir || -z $unit_dir ]] && [[ -z ${HOME:-} || $HOME != /* ]]; then
  refuse "HOME is not an absolute directory; give --install-dir and --unit-dir"
fi
install_dir=${install_dir:-$HOME/.kestrum}
unit_dir=${unit_dir:-${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user}
for dir in "$install_dir" "$unit_dir"; do
  if [[ ! $dir =~ $safe_path || $dir =~ (^|/)\.\.?(/|$) ]]; then
    refuse "not a plain absolute directory (letters, digits and ._/+@- only): $dir"
  fi
done
install_dir=${install_dir%/}
unit_dir=${unit_dir%/}
install_dir=${install_dir:-/}
unit_dir=${unit_dir:-/}
unit_file=$unit_dir/$unit_name

for tool in systemctl curl flock; do
  command -v "$tool" >/dev/null || refuse "$tool is needed and was not found"
done

# What an existing unit says: its listen address, data directory and any other options, which
# are carried over unchanged.
old_listen=""
data_dir=""
extra_options=()
if [[ -f $unit_file ]]; then
  exec_line=$(sed -n 's/^ExecStart=//p' "$unit_file" | tail -n 1)
  read -r -a words <<<"$exec_line"
  for ((i = 1; i < ${#words[@]}; i++)); do
    word=${words[i]}
    case $word in
    --listen | -listen) old_listen=${words[i + 1]:-} && i=$((i + 1)) ;;
    --listen=* | -listen=*) old_listen=${word#*=} ;;
    --data-dir | -data-dir) data_dir=${words[i + 1]:-} && i=$((i + 1)) ;;
    --data-dir=* | -data-dir=*) data_dir=${word#*=} ;;
    *) extra_options+=("$word") ;;
    esac
  done
  old_listen=${old_listen//[\"\']/}
  data_dir=${data_dir//[\"\']/}
fi
listen=${listen:-${old_listen:-127.0.0.1:8080}}
data_dir=${data_dir:-$install_dir/data}
[[ $listen =~ $safe_listen ]] || refuse "not a listen address (HOST:PORT or :PORT): $listen"
wait_seconds=${KESTRUM_INSTALL_WAIT:-60}
[[ $wait_seconds =~ ^[1-9][0-9]{0,3}$ ]] || refuse "KESTRUM_INSTALL_WAIT is not a number of seconds"

# The API base the health checks use for listen address $1: a wildcard host is reached on
# loopback.
api_base() {
  local host=${1%:*}
  case $host in
  "" | 0.0.0.0) host=127.0.0.1 ;;
  "[::]") host="[::1]" ;;
  esac
  printf 'http://%s:%s/api/v1' "$host" "${1##*:}"
}

# Succeeds once the service at API base $1 is healthy and reports version $2.
answers_version() {
  local health config
  health=$(curl -fsS --noproxy '*' --max-time 5 "$1/health" 2>/dev/null) || return 1
  [[ $health == *'"status":"ok"'* ]] || return 1
  config=$(curl -fsS --noproxy '*' --max-time 5 "$1/config" 2>/dev/null) || return 1
  [[ $config =~ \"app_version\":\"([^\"]*)\" ]] && [[ ${BASH_REMATCH[1]} == "$2" ]]
}

# Waits, at most KESTRUM_INSTALL_WAIT seconds, until answers_version $1 $2 succeeds.
wait_for_version() {
  local deadline=$((SECONDS + wait_seconds))
  while ((SECONDS < deadline)); do
    answers_version "$1" "$2" && return 0
    sleep 0.5
  done
  return 1
}

# Writes $1 to $2 by way of a temporary file beside it, flushed, then renamed over $2.
place() {
  local tmp
  tmp=$(mktemp "$(dirname "$2")/.$(basename "$2").XXXXXX")
  temporaries+=("$tmp")
  cp -- "$1" "$tmp"
  chmod "$3" "$tmp"
  sync -- "$tmp"
  mv -f -- "$tmp" "$2"
}

write_unit() {
  local command="$install_dir/varnholt --listen $listen --data-dir $data_dir"
  if ((${#extra_options[@]})); then command+=" ${extra_options[*]}"; fi
  cat <<EOF
[Unit]
Description=Vantrel requirements register (varnholt)
After=network.target

[Service]
Type=exec
ExecStart=$command
WorkingDirectory=$install_dir
Restart=on-failure
RestartSec=5
UMask=0027

[Install]
WantedBy=default.target
EOF
}

# Puts the programs and unit of the backup back (removing what did not exist before), then
# restarts the previous service, or stops the unit when there was none. Fails when a file could
# not be put back.
restore() {
  local name restored=0
  log "restoring the previous installation from $backup"
  for name in "${programs[@]}"; do
    if [[ -f $backup/$name ]]; then
      place "$backup/$name" "$install_dir/$name" "$(stat -c %a "$backup/$name")" ||
        { log "cannot restore $install_dir/$name" && restored=1; }
    else
      rm -f -- "$install_dir/$name"
    fi
  done
  if [[ -f $backup/$unit_name ]]; then
    place "$backup/$unit_name" "$unit_file" 0644 || { log "cannot restore $unit_file" && restored=1; }
  else
    systemctl --user disable --now "$unit_name" >/dev/null 2>&1 || true
    rm -f -- "$unit_file"
    rm -rf -- "$backup"
  fi
  systemctl --user daemon-reload || log "systemctl --user daemon-reload failed"
  if [[ -f $backup/$unit_name && -f $install_dir/varnholt ]]; then
    # A new program that kept failing may have hit the unit's start limit.
    systemctl --user reset-failed "$unit_name" >/dev/null 2>&1 || true
    if ! systemctl --user restart "$unit_name"; then
      log "the previous service did not restart; see systemctl --user status $unit_name"
      restored=1
    elif [[ -n $old_version ]] && ! wait_for_version "$(api_base "${old_listen:-$listen}")" "$old_version"; then
      log "the previous version $old_version does not answer on $(api_base "${old_listen:-$listen}")"
      restored=1
    fi
  fi
  return "$restored"
}

changed=false
finished=false
step="preparing"
temporaries=()
backup=$install_dir/backup
old_version=""
on_exit() {
  local status=$?
  trap - EXIT
  set +e
  if ((status != 0)) && ! $finished && ! $refused; then
    if $changed && restore; then
      printf 'installer: FAILED: installing %s did not complete (%s); the previous installation was restored\n' \
        "$version" "$step" >&2
    elif $changed; then
      printf 'installer: FAILED: installing %s did not complete (%s); restoring the previous installation from %s failed too\n' \
        "$version" "$step" "$backup" >&2
    else
      printf 'installer: FAILED: installing %s did not complete (%s); nothing was changed\n' \
        "$version" "$step" >&2
    fi
    status=1
  fi
  rm -rf -- "${temporaries[@]}"
  exit "$status"
}
trap on_exit EXIT
trap 'step="$step, interrupted"; exit 130' INT
trap 'step="$step, terminated"; exit 143' TERM

# One installer at a time per install directory.
mkdir -p -- "$install_dir" "$unit_dir"
exec 9>>"$install_dir/.install.lock"
flock -n 9 || refuse "another installation is running in $install_dir"

first_install=true
if [[ -f $install_dir/varnholt || -f $unit_file ]]; then first_install=false; fi
if [[ -x $install_dir/varnholt ]]; then
  old_version=$("$install_dir/varnholt" -version 2>/dev/null | sed -n 's/^Vantrel v//p') || old_version=""
fi
log "installing $version into $install_dir (listen $listen, data $data_dir)${old_version:+, replacing $old_version}"

# The backup of what this run replaces, complete before anything is changed.
step="backing up the installed programs"
staging=$(mktemp -d "$install_dir/.backup.XXXXXX")
temporaries+=("$staging")
for name in "${programs[@]}"; do
  if [[ -f $install_dir/$name ]]; then cp -p -- "$install_dir/$name" "$staging/$name"; fi
done
if [[ -f $unit_file ]]; then cp -p -- "$unit_file" "$staging/$unit_name"; fi
printf '%s\n' "$old_version" >"$staging/VERSION"
rm -rf -- "$backup.old"
if [[ -e $backup ]]; then mv -- "$backup" "$backup.old"; fi
mv -- "$staging" "$backup"
rm -rf -- "$backup.old"

changed=true
step="installing the programs"
place "$payload/varnholt" "$install_dir/varnholt" 0755
place "$payload/kestrumctl" "$install_dir/kestrumctl" 0755
place "$payload/kestrumctl.bash" "$install_dir/kestrumctl.bash" 0644

step="writing $unit_file"
unit_text=$(mktemp "$unit_dir/.$unit_name.XXXXXX")
temporaries+=("$unit_text")
write_unit >"$unit_text"
place "$unit_text" "$unit_file" 0644

step="reloading the systemd user manager"
systemctl --user daemon-reload
if $first_install; then
  step="enabling $unit_name"
  systemctl --user enable "$unit_name"
fi
step="restarting $unit_name"
systemctl --user restart "$unit_name"
api=$(api_base "$listen")
step="waiting for version $version to answer on $api"
wait_for_version "$api" "$version"
finished=true

log "version $version is running"
cat <<EOF
Installed Vantrel $version:
  service   $install_dir/varnholt, data in $data_dir, listening on $listen
  unit      $unit_file
  client    $install_dir/kestrumctl (bash completion: source $install_dir/kestrumctl.bash)
  backup    $backup (the programs and unit this installation replaced)
Start, stop and inspect the service:
  systemctl --user start $unit_name
  systemctl --user stop $unit_name
  systemctl --user status $unit_name
Keep it running without a login session:  loginctl enable-linger "\$USER"
Check for a newer release and upgrade to it:
  $install_dir/kestrumctl update check
  $install_dir/kestrumctl update upgrade --confirm VERSION
EOF
