#!/usr/bin/env bash
# The first process of one test host (its own network, hostname, mounts and
# processes): gives the host its name, a home folder and a /run of its own,
# says it is ready and then only reaps, while the test starts the host's
# daemons in it. Killing it ends everything on the host at once.
set -euo pipefail
name=$1 home=$2 ready=$3
hostname "$name"
mount --bind "$home" "$(getent passwd "$(id -u)" | cut -d: -f6)"
mount -t tmpfs -o mode=755 run /run
mkdir -m 755 /run/sshd
ip link set lo up
touch "$ready"
while :; do
  sleep 60 &
  wait || true
done
