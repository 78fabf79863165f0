#!/bin/sh
# SPDX-License-Identifier: MIT
# The module exports exactly the names its version script lists: no more
# (libstdc++'s internals, a helper left visible), no fewer (a function of
# the contract renamed or hidden).
#
#   exports.sh MODULE VERSION-SCRIPT
. "$(dirname "$0")/../e2e/lib.sh"
set -e
module=$1
script=$2

# The names between "global:" and "local:", C++ ones as written there,
# demangled.
awk '/global:/ { on = 1; next } /local:/ { on = 0 }
     on && /;/ && !/extern|^ *}/ { gsub(/^ *"?|"? *; *$/, ""); print }' "$script" | sort > "$work/listed"
nm -D --defined-only "$module" | awk '{ print $3 }' | c++filt | sort > "$work/exported"
[ -s "$work/listed" ] || { echo "exports: no names read from $script"; exit 1; }
check_file "exports: $module exports what $script lists" "$work/listed" "$work/exported" || exit 1
echo "exports: $(wc -l < "$work/exported") names, as $script lists them"
