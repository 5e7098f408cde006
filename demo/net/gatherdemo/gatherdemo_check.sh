#!/bin/sh
# Runs the gather demo and checks what it prints: the phases per network,
# the kinds of candidate, the done signal, one "stun" candidate per IPv4
# STUN port after two keep-alive periods, and the checker's JSON.
set -u
demo=$1
out=$2
"$demo" > "$out" 2>&1 || { cat "$out"; exit 1; }
fail=0
need() {
  if ! grep -qF -- "$1" "$out"; then echo "missing: $1"; fail=1; fi
}
for net in 'vtest0:127.0.0.0/8' 'vtest0:::1/128' 'vtest1:127.0.0.0/8'; do
  for phase in 'Udp (Step=0)' 'Relay (Step=1)' 'Tcp (Step=2)' 'SslTcp (Step=3)'; do
    need "Net[$net]: Allocation Phase=$phase"
  done
done
for kind in 'local udp' 'local tcp' 'stun  udp' 'relay udp' 'relay tcp' 'relay ssltcp'; do
  need "candidate $kind"
done
need 'candidates allocation done'
need 'Port[audio:1:0:stun:Net[vtest0:127.0.0.0/8]]: 1 stun candidate(s)'
need 'Port[audio:1:0:stun:Net[vtest1:127.0.0.0/8]]: 1 stun candidate(s)'
need '"localIp" : "127.0.0.2"'
need '"https"'
[ $fail -eq 0 ] || cat "$out"
exit $fail
