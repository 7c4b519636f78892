#!/usr/bin/env bash
# Lists, one per line from the repository's root, the product's sources that include a Windows
# header, directly or through headers of ours. A Windows header is any header compat/ stands in
# for; our headers are named from the folder of their tree ("links/TcpLink.h").
set -euo pipefail
cd "$(dirname "$0")/.."

trees=()
for tree in server driver tray; do
  [[ -d $tree ]] && trees+=("$tree")
done

windows_headers=$(find compat -path '*/include/*' -name '*.h' | sed -E 's|^compat/[^/]+/include/||' | sort -u)

find "${trees[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
awk -v windows="${windows_headers//$'\n'/ }" '
  BEGIN {
    n = split(windows, names, " ")
    for (i = 1; i <= n; i++) isWindows[names[i]] = 1
  }
  {
    file = $0; sub(/:.*/, "", file)
    include = $0; sub(/^[^:]*:/, "", include)
    quoted = include ~ /"/
    gsub(/^[^<"]*[<"]|[>"].*$/, "", include)
    tree = file; sub(/\/.*/, "", tree)
    if (quoted) {
      # Our headers: "folder/Name.h" under the same tree.
      edges[file] = edges[file] " " tree "/" include
    } else if (include in isWindows) {
      facing[file] = 1
    }
    files[file] = 1
  }
  function reaches(file,    i, n, targets) {
    if (file in memo) return memo[file]
    memo[file] = (file in facing) ? 1 : 0 # also ends include cycles
    if (memo[file]) return 1
    n = split(edges[file], targets, " ")
    for (i = 1; i <= n; i++)
      if (reaches(targets[i])) return memo[file] = 1
    return 0
  }
  END {
    for (file in files)
      if (file ~ /\.cpp$/ && reaches(file)) print file
  }' | sort
