# The test cluster: namespaces, their network, sshd, munge and Slurm, all
# configured in one temporary folder and all stopped by cluster_stop.
# Sourced by run.sh, which sets src, build and here.

tag=rv$$                        # names of this run's interfaces
tmp=$(mktemp -d /tmp/reduvav-cluster.XXXXXX)

subnet=10.213.30                # a /24 that only the namespaces see
hosts=(host1 host2 host3)
prefix=$tmp/prefix              # the project installed where every host sees it
# ssh takes its settings from the account's home folder, whatever HOME says;
# on every host a folder of the test's own is mounted there.
home=$(getent passwd "$(id -u)" | cut -d: -f6)
declare -A init_pid             # host name -> its first process (seen from here)
declare -A outer_pid            # host name -> the unshare that made it

address() {
  if [ "$1" = head ]; then echo "$subnet.1"; else echo "$subnet.1${1#host}"; fi
}

# Runs a command on a host (its network, hostname, mounts and processes) in
# the current directory, looked up there: a folder opened on this side would
# lie on this side's mounts.
on() {
  local name=$1
  shift
  nsenter --target "${init_pid[$name]}" --net --uts --mount --pid -- \
    /bin/sh -c 'cd "$0" && exec "$@"' "$PWD" "$@"
}

fail() {
  echo "cluster test: $*" >&2
  exit 1
}

# Polls a command for up to SECONDS.
await() {
  local seconds=$1 what=$2
  shift 2
  local until=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || fail "$what did not happen within $seconds s"
    sleep 0.2
  done
}

# A namespace with its own first process; the head gets the bridge.
make_host() {
  local name=$1 dir=$tmp/$1
  rm -rf "$dir/ready"
  mkdir -p -m 700 "$dir/home"
  unshare --net --uts --mount --pid --fork --mount-proc --kill-child \
    bash "$here/host-init.sh" "$name" "$dir/home" "$dir/ready" </dev/null 2>>"$dir/console.log" &
  local outer=$!
  disown "$outer"  # its end is no news
  outer_pid[$name]=$outer
  await 10 "the start of $name (see $dir/console.log)" test -e "$dir/ready"
  local first
  first=$(cat "/proc/$outer/task/$outer/children")
  [ -n "$first" ] || fail "no first process of $name"
  init_pid[$name]=${first%% *}

  if [ "$name" = head ]; then
    on head ip link add "${tag}br" type bridge
    on head ip addr add "$(address head)/24" dev "${tag}br"
    on head ip link set "${tag}br" up
  else
    local port=${tag}h${name#host}
    # The port of a host that died goes with its namespace, a moment later.
    await 10 "the removal of $port" port_gone "$port"
    # Only the network is entered here: the host's process number is this side's.
    nsenter --target "${init_pid[head]}" --net -- \
      ip link add "$port" type veth peer name eth0 netns "${init_pid[$name]}"
    on head ip link set "$port" master "${tag}br" up
    on "$name" ip addr add "$(address "$name")/24" dev eth0
    on "$name" ip link set eth0 up
    # A host back after a power cut has a new hardware address.
    on head ip neigh flush to "$(address "$name")"
  fi
}

port_gone() {
  ! nsenter --target "${init_pid[head]}" --net -- ip link show "$1" >/dev/null 2>&1
}

# Whether a process is still one of this test's (a number is reused once
# its process has gone).
ours() {
  grep -qF "$tmp/" "/proc/$1/cmdline" 2>/dev/null
}

# Kills a host with all it runs, as a power cut would.
kill_host() {
  local pid
  for pid in "${init_pid[$1]:-}" "${outer_pid[$1]:-}"; do
    ! ours "$pid" || kill -KILL "$pid" 2>/dev/null || true  # it may have ended just now
  done
  for pid in "${init_pid[$1]:-}" "${outer_pid[$1]:-}"; do
    while ours "$pid"; do sleep 0.1; done
  done
  unset "init_pid[$1]" "outer_pid[$1]"
}

write_ssh_setup() {
  local ssh=$tmp/head/home/.ssh
  mkdir -p -m 700 "$ssh"
  ssh-keygen -q -t ed25519 -N '' -C reduvav-cluster-test -f "$ssh/id_ed25519"
  cp "$ssh/id_ed25519.pub" "$tmp/authorized_keys"
  : >"$ssh/known_hosts"
  : >"$ssh/config"
  local name
  for name in "${hosts[@]}"; do
    ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$tmp/$name/ssh_host_ed25519_key"
    echo "$name,$(address "$name") $(cut -d' ' -f1,2 "$tmp/$name/ssh_host_ed25519_key.pub")" >>"$ssh/known_hosts"
    printf 'Host %s\n  HostName %s\n' "$name" "$(address "$name")" >>"$ssh/config"
    cat >"$tmp/$name/sshd_config" <<END
ListenAddress $(address "$name"):22
HostKey $tmp/$name/ssh_host_ed25519_key
PidFile /run/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
SetEnv PATH=$prefix/bin:/usr/local/bin:/usr/bin:/bin
END
  done
  cat >>"$ssh/config" <<END
Host *
  User root
  BatchMode yes
  StrictHostKeyChecking yes
  ConnectTimeout 5
  ServerAliveInterval 2
  ServerAliveCountMax 3
END
}

start_sshd() {
  on "$1" /usr/sbin/sshd -f "$tmp/$1/sshd_config" -E "$tmp/$1/sshd.log"
  await 10 "ssh to $1" on head ssh "$1" true
}

write_slurm_setup() {
  mkdir -p -m 700 "$tmp/munge"
  mkdir -p "$tmp/slurm/state"
  head -c 1024 /dev/urandom >"$tmp/munge/key"
  chmod 400 "$tmp/munge/key"
  local conf=$tmp/slurm/slurm.conf name
  # Short waits, so that a dead node is noticed and a requeued task starts
  # again within seconds (cred_expire is also the requeue's delay).
  cat >"$conf" <<END
ClusterName=reduvavtest
SlurmctldHost=head($(address head))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge/socket,cred_expire=5
StateSaveLocation=$tmp/slurm/state
SlurmdSpoolDir=$tmp/slurm/%n
SlurmctldPidFile=$tmp/slurm/slurmctld.pid
SlurmdPidFile=$tmp/slurm/%n.pid
SlurmctldLogFile=$tmp/slurm/slurmctld.log
SlurmdLogFile=$tmp/slurm/%n.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmdTimeout=6
InactiveLimit=0
KillWait=5
SchedulerParameters=sched_interval=2
MinJobAge=300
END
  for name in "${hosts[@]}"; do
    echo "NodeName=$name NodeAddr=$(address "$name") CPUs=2 State=UNKNOWN" >>"$conf"
  done
  echo "PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP" >>"$conf"
  export SLURM_CONF=$conf
}

all_idle() {
  local states
  states=$(on head sinfo -h -N -o '%T') || return 1
  [ -n "$states" ] && [ -z "$(grep -vx idle <<<"$states")" ]
}

start_slurmd() {
  on "$1" slurmd -N "$1"
}

cluster_start() {
  cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
  make_host head
  for name in "${hosts[@]}"; do make_host "$name"; done
  write_ssh_setup
  write_slurm_setup
  on head munged --socket="$tmp/munge/socket" --key-file="$tmp/munge/key" \
    --pid-file="$tmp/munge/pid" --log-file="$tmp/munge/log" --seed-file="$tmp/munge/seed" \
    --origin="$(address head)" --force
  on head slurmctld
  for name in "${hosts[@]}"; do
    start_sshd "$name"
    start_slurmd "$name"
  done
  await 30 "every Slurm node idle" all_idle
}

# A host back after a power cut: the same name, address and daemons.
restart_host() {
  make_host "$1"
  start_sshd "$1"
  start_slurmd "$1"
}

# Ends every host (and so all it runs: a host's unshare takes its first
# process along, that one the host's namespaces) and removes the folder.
cluster_stop() {
  set +e  # every part of the clean-up, whatever fails
  local name
  for name in "${!outer_pid[@]}"; do
    kill_host "$name"
  done
  rm -rf "$tmp"
}
