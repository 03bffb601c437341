#!/usr/bin/env bash
# Fails when a unit includes a header of a layer above its own (platform/ <- device/ <- carving/ <- shell/),
# or when one above platform/ includes the window toolkit's headers, which only the window runtime's
# backend may use. Inside platform/, each service folder may include only the services it declares
# below, and the declarations themselves must run one way; no folder there grows past 15 files, no
# file past 500 lines.
set -u
root=${1:?usage: layers_check.sh SOURCE_ROOT}
status=0
forbid() {
    local layer=$1
    shift
    for above in "$@"; do
        if grep -rn --include='*.h' --include='*.cpp' "#include \"$above/" "$root/$layer"; then
            echo "$layer/ must not include $above/" >&2
            status=1
        fi
    done
}
forbid platform device carving shell
forbid device carving shell
forbid carving shell
for layer in device carving shell; do
    if grep -rn --include='*.h' --include='*.cpp' -E '#include (<Q[A-Za-z]+>|"platform/window/window_runtime_qt.h")' "$root/$layer"; then
        echo "$layer/ must not include the window toolkit's headers" >&2
        status=1
    fi
done
# The system sees the window runtime through headers that name no toolkit.
for header in "$root"/platform/*/*.h; do
    case "$header" in *_qt.h) continue ;; esac
    if grep -n -E '#include <Q[A-Za-z]+>' "$header"; then
        echo "$header must not include the window toolkit's headers" >&2
        status=1
    fi
done

# The services of platform/, each after every service it uses; platform/CMakeLists.txt links the same.
services=(
    "bytes:"
    "text:"
    "files:bytes text"
    "picture:bytes"
    "process:files text"
    "drive:bytes files text"
    "device_calls:bytes drive files text"
    "save_target:bytes drive files text"
    "window:bytes drive files picture text"
)
declared=()
for entry in "${services[@]}"; do
    service=${entry%%:*}
    uses=${entry#*:}
    # Naming only services declared before it keeps the services free of cycles.
    for used in $uses; do
        case " ${declared[*]} " in
            *" $used "*) ;;
            *)
                echo "platform/$service/ is declared to use $used, which is not declared before it" >&2
                status=1
                ;;
        esac
    done
    declared+=("$service")
    [ -d "$root/platform/$service" ] || {
        echo "platform/$service/ is declared but missing" >&2
        status=1
        continue
    }
    while IFS= read -r line; do
        included=${line#*#include \"platform/}
        included=${included%%/*}
        case " $service $uses " in
            *" $included "*) ;;
            *)
                echo "$line" >&2
                echo "platform/$service/ must not include platform/$included/ (it uses: ${uses:-nothing})" >&2
                status=1
                ;;
        esac
    done < <(grep -rn --include='*.h' --include='*.cpp' '#include "platform/' "$root/platform/$service")
    # The service's library links the libraries of the services it uses, and of no other.
    for other in "${services[@]%%:*}"; do
        [ "$other" = "$service" ] && continue
        linked=no
        grep -q "velkor_${other}\b" "$root/platform/$service/CMakeLists.txt" && linked=yes
        case " $uses " in *" $other "*) wanted=yes ;; *) wanted=no ;; esac
        if [ "$linked" != "$wanted" ]; then
            echo "platform/$service/CMakeLists.txt links velkor_$other: $linked, but the service uses $other: $wanted" >&2
            status=1
        fi
    done
done
for folder in "$root"/platform/*/; do
    service=$(basename "$folder")
    case " ${declared[*]} " in
        *" $service "*) ;;
        *)
            echo "platform/$service/ is not declared in $0" >&2
            status=1
            ;;
    esac
done
if grep -rn --include='*.h' --include='*.cpp' '#include "platform/[^/"]*"' "$root"/{platform,device,carving,shell,validator,host,tests,bench,fuzz}; then
    echo "platform/ headers are included from their service's folder" >&2
    status=1
fi

# Folders a reader takes in at a glance, files a reader holds in mind.
for folder in "$root"/platform "$root"/platform/*/; do
    count=$(find "$folder" -maxdepth 1 -type f | wc -l)
    if [ "$count" -gt 15 ]; then
        echo "$folder holds $count files, more than 15" >&2
        status=1
    fi
done
while IFS= read -r file; do
    lines=$(wc -l <"$file")
    if [ "$lines" -gt 500 ]; then
        echo "$file has $lines lines, more than 500" >&2
        status=1
    fi
done < <(find "$root/platform" -type f)
exit $status
