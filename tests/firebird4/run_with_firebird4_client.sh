#!/usr/bin/env bash
# Runs a test program with the Firebird 4 root's own client library (libfbclient.so.2 of Firebird
# 4, which needs the root's newer C library): through the root's dynamic loader, its library
# folders first, the machine's after them for everything else.
#   run_with_firebird4_client.sh ROOT PROGRAM [ARGUMENTS...]
set -euo pipefail
root=$1
shift
libraries="$root/lib/x86_64-linux-gnu:$root/usr/lib/x86_64-linux-gnu"
export KALVO_FIREBIRD4_LOADER="$root/lib64/ld-linux-x86-64.so.2 --library-path $libraries"
export KALVO_FIREBIRD4_CLIENT=1
exec $KALVO_FIREBIRD4_LOADER "$@"
