#!/usr/bin/env bash
# Checks that the capture core's floors hold: a file may include only from
# its own folder and the folders below it (docs/architecture.md draws them).
# Prints every include that reaches up and exits 1 when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folders each folder may include from, besides itself.
declare -A may_include=(
    [capture/app]=""
    [capture/settings]="app"
    [capture/output]="app settings"
    [capture/output/dicom]="app settings output"
    [capture/emrinput]="app settings"
    [capture/channels]="app settings output emrinput"
    [capture/program]="app settings output emrinput channels"
    [capture/controllers]="app settings output emrinput channels program"
    [capture/qt]="app"
    [capture/headless]="app settings output emrinput channels program qt"
    [capture/window]="app settings output emrinput channels program controllers qt"
    # Tools run the stages on their own, never a port or a program.
    [tools]="app settings output emrinput"
    [bench]="app settings output emrinput channels"
    [fuzz]="app settings output emrinput channels"
)
# Qt stays out of the capture core, so that it runs and is tested without it.
qt_allowed="capture/qt capture/window capture/headless"
capture_folders="app settings output emrinput channels program controllers qt headless window"

folder_of() {
    local file=$1
    case $file in
    capture/*/*) echo "${file%/*}" ;;
    tools/* | bench/* | fuzz/*) echo "${file%%/*}" ;;
    esac
}

failures=0
while IFS= read -r file; do
    folder=$(folder_of "$file")
    [[ -n $folder && -v may_include[$folder] ]] || continue
    allowed=" ${may_include[$folder]} "
    own=${folder#capture/}
    while IFS= read -r line; do
        number=${line%%:*}
        included=$(sed -E 's/^[0-9]+:#include [<"]([^>"]+)[>"].*/\1/' <<<"$line")
        target=${included%%/*}
        if [[ $included == */* && " $capture_folders " == *" $target "* && $target != "$own" &&
            $allowed != *" $target "* ]]; then
            echo "$file:$number: $folder may not include $included"
            failures=$((failures + 1))
        fi
        if [[ $folder == capture/* && $included == Q* && " $qt_allowed " != *" $folder "* ]]; then
            echo "$file:$number: $folder may not include Qt ($included)"
            failures=$((failures + 1))
        fi
    done < <(grep -nE '^#include [<"]' "$file" || true)
done < <(find capture tools bench fuzz -name '*.hpp' -o -name '*.cpp' | sort)

if ((failures > 0)); then
    echo "$failures include(s) reach above their floor"
    exit 1
fi
echo "floors hold"
