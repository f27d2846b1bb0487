# Helpers of the window tests, sourced by tests/e2e/run and scripts/screenshot:
# a private X display, the program started from a fresh folder, the pointer and
# the keyboard through xdotool, pixel rules checked on screenshots, and the
# layout file. The caller sets EXE, the executable to copy, and calls
# e2e_begin first.
# shellcheck shell=bash

# The names below are for the scripts that source this file.
# shellcheck disable=SC2034
{
HERE=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
SOURCE=$(readlink -f "$HERE/../..")
SAMPLE_MAP=$SOURCE/assets/map.bmp
BUILTIN_MAP=$SOURCE/assets/builtin-map.bmp
DATA=$HERE/data
PIXELS=$HERE/pixels.py
LAYOUT=$HERE/layout.py
XCLOSE=$HERE/xclose.py
ATSPI=$HERE/atspi.py
# The system's own python starts faster than a version manager's shim.
if [[ -x /usr/bin/python3 ]]; then PYTHON=/usr/bin/python3; else PYTHON=python3; fi

WAIT=${E2E_WAIT:-10}   # seconds that every wait polls before it gives up

# The window as it opens: client area, control panel width, the controls.
WIN_W=658
WIN_H=371
PANEL1_W=153
YELLOW=255,255,0
RED=255,0,0
FACE_POINT="5 300"      # a client point of the control panel's bare face
SAMPLE_KEY=192,192,192  # the sample map's see-through colour
BUILTIN_KEY=140,142,140 # the built-in map's see-through colour
BUILTIN_ROOM=190,225,250
DESK=222,184,135
WHITE=255,255,255
FSI=$'\xe2\x81\xa8'    # U+2068 and U+2069, around a text that a message quotes
PDI=$'\xe2\x81\xa9'
}

WORK=
XVFB_PID=
BUS_PID=
BUS_ADDRESS=
APP_EXE=
APP_ARGS=()
APP_ENV=()
BOX_TITLE=floormap
APP_PID=
MAIN_WIN=
OX=0
OY=0
SHOT=
REASON=

cleanup() {
    stop_app
    stop_bus
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    if [[ ${E2E_KEEP:-0} == 1 || ${KEEP_WORK:-0} == 1 ]]; then
        echo "work folder kept: $WORK"
    else
        chmod -R u+w "$WORK" 2>/dev/null
        rm -rf "$WORK"
    fi
}

# Makes the work folder, starts the display and makes sure that both go
# away when the script ends, however it ends.
e2e_begin() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/floormap-e2e.XXXXXX")
    SHOT=$WORK/shot.ppm
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    local tool
    for tool in Xvfb xauth xdotool import "$PYTHON"; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL e2e: $tool is not installed" >&2
            exit 1
        fi
    done
    start_xvfb
}

# ---------------------------------------------------------------- the display

# Starts Xvfb on a free display with a cookie of its own; sets DISPLAY.
# Xvfb names its display once it accepts clients. Left to itself it would
# reset whenever its last client leaves, and a program connecting during
# that reset is turned away ("could not connect to display"): the short
# xdotool calls that look for the window are such last clients. With
# -noreset the display, once named, stays ready until the suite ends.
start_xvfb() {
    local cookie auth=$WORK/Xauthority deadline
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    touch "$auth"
    xauth -q -f "$auth" add :0 . "$cookie" 2>/dev/null
    : >"$WORK/display"
    Xvfb -displayfd 3 -noreset -auth "$auth" -screen 0 800x600x24 -nolisten tcp \
        3>>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    deadline=$((SECONDS + WAIT))
    # The number and its line end come in two writes: the whole line names the display.
    until [[ $(wc -l <"$WORK/display") -ge 1 ]]; do
        if ((SECONDS > deadline)) || ! kill -0 "$XVFB_PID" 2>/dev/null; then
            echo "FAIL e2e: Xvfb did not start" >&2
            cat "$WORK/xvfb.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(head -n1 "$WORK/display")
    export DISPLAY
    # The server took the cookie from the file; clients find it under this display.
    xauth -q -f "$auth" add "$DISPLAY" . "$cookie" 2>/dev/null
    export XAUTHORITY=$auth
}

# Starts a private session bus for the program and an assistive client;
# the accessibility bus and its registry start on it when first asked for.
start_bus() {
    local deadline=$((SECONDS + WAIT))
    : >"$WORK/bus"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus" >>"$WORK/bus.log" 2>&1 &
    BUS_PID=$!
    until [[ $(wc -l <"$WORK/bus") -ge 1 ]]; do
        if ((SECONDS > deadline)) || ! kill -0 "$BUS_PID" 2>/dev/null; then
            REASON="the session bus did not start"
            return 1
        fi
        sleep 0.05
    done
    BUS_ADDRESS=$(head -n1 "$WORK/bus")
}

# Ends the private bus, with it the accessibility bus, and forgets the
# accessibility bus's address that its launcher left on the display.
stop_bus() {
    [[ -n $BUS_PID ]] || return 0
    kill "$BUS_PID" 2>/dev/null
    wait "$BUS_PID" 2>/dev/null
    BUS_PID=
    BUS_ADDRESS=
    xprop -root -remove AT_SPI_BUS 2>/dev/null
}

# Runs the assistive client (tests/e2e/atspi.py) on the program, on the private bus.
atspi() {
    DBUS_SESSION_BUS_ADDRESS=$BUS_ADDRESS E2E_WAIT=$WAIT "$PYTHON" "$ATSPI" "$1" "$APP_PID" "${@:2}"
}

# ---------------------------------------------------------------- the program

# Makes the folder of a new scenario: the executable, and the map file if one
# is given. Sets APP (the program's folder), CWD (where it is started from).
new_folder() {
    local name=$1 map=${2:-}
    APP=$WORK/$name/app
    CWD=$WORK/$name/elsewhere
    mkdir -p "$APP" "$CWD"
    cp "$EXE" "$APP/floormap"
    [[ -n $map ]] && cp "$map" "$APP/map.bmp"
    INI=$APP/sys.ini
    LOG=$WORK/$name/app.log
    APP_EXE=floormap
    APP_ARGS=()
    APP_ENV=()
    BOX_TITLE=floormap
}

# Starts the program APP/APP_EXE (floormap unless set) from the working
# directory CWD, with the arguments in APP_ARGS and the environment variables
# (NAME=VALUE) in APP_ENV besides its own. It reaches no session bus
# but the private one that start_bus starts, and then assistive clients too.
start_app() {
    mkdir -p "$WORK/runtime" && chmod 700 "$WORK/runtime"
    local bus=(-u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS)
    [[ -n $BUS_PID ]] && bus=(DBUS_SESSION_BUS_ADDRESS="$BUS_ADDRESS" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
    (cd "$CWD" && exec env "${bus[@]}" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/runtime" \
        ${APP_ENV[@]+"${APP_ENV[@]}"} "$APP/${APP_EXE:-floormap}" ${APP_ARGS[@]+"${APP_ARGS[@]}"}) >>"$LOG" 2>&1 &
    APP_PID=$!
    MAIN_WIN=
}

# Ends the program if it still runs, politely first.
stop_app() {
    [[ -n $APP_PID ]] || return 0
    if kill -0 "$APP_PID" 2>/dev/null; then
        kill -TERM "$APP_PID" 2>/dev/null
        local i
        for ((i = 0; i < 20; i++)); do
            kill -0 "$APP_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$APP_PID" 2>/dev/null
    fi
    wait "$APP_PID" 2>/dev/null
    APP_PID=
    MAIN_WIN=
}

# Prints "id width height x y" for each visible window of the program.
app_windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        xdotool getwindowgeometry --shell "$id" 2>/dev/null |
            awk -F= -v id="$id" '{ v[$1] = $2 } END { if (v["WIDTH"] != "") print id, v["WIDTH"], v["HEIGHT"], v["X"], v["Y"] }'
    done
}

# Waits for the main window; sets MAIN_WIN and its client origin OX, OY.
wait_main() {
    local deadline=$((SECONDS + WAIT)) id w h x y
    while ((SECONDS <= deadline)); do
        while read -r id w h x y; do
            if [[ $w == "$WIN_W" && $h == "$WIN_H" ]]; then
                MAIN_WIN=$id OX=$x OY=$y
                return 0
            fi
        done < <(app_windows)
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            REASON="the program ended before its main window appeared"
            return 1
        fi
        sleep 0.1
    done
    REASON="the main window (${WIN_W}x$WIN_H) did not appear"
    return 1
}

# Waits for a window of the program other than the main window, which the
# error box is; checks its title (BOX_TITLE). Sets BOX, its size BOX_W,
# BOX_H and its place BOX_X, BOX_Y.
wait_box() {
    local deadline=$((SECONDS + WAIT)) id w h x y name
    BOX=
    while ((SECONDS <= deadline)) && [[ -z $BOX ]]; do
        while read -r id w h x y; do
            [[ $id != "$MAIN_WIN" ]] && BOX=$id BOX_W=$w BOX_H=$h BOX_X=$x BOX_Y=$y
        done < <(app_windows)
        [[ -z $BOX ]] && sleep 0.1
    done
    if [[ -z $BOX ]]; then
        REASON="no error box appeared"
        return 1
    fi
    name=$(xdotool getwindowname "$BOX")
    if [[ $name != "$BOX_TITLE" ]]; then
        REASON="the error box is titled '$name', not '$BOX_TITLE'"
        return 1
    fi
}

# Presses Return, which closes the error box; waits until it has gone.
close_box() {
    xdotool key Return
    local deadline=$((SECONDS + WAIT)) id w h x y open
    while ((SECONDS <= deadline)); do
        open=
        while read -r id w h x y; do
            [[ $id == "$BOX" ]] && open=1
        done < <(app_windows)
        [[ -z $open ]] && return 0
        sleep 0.1
    done
    REASON="Return did not close the error box"
    return 1
}

# Closes the main window as its close box does; the program must end with 0.
quit_app() {
    "$PYTHON" "$XCLOSE" "$MAIN_WIN" || { REASON="could not ask the window to close"; return 1; }
    local deadline=$((SECONDS + WAIT)) status
    while kill -0 "$APP_PID" 2>/dev/null; do
        if ((SECONDS > deadline)); then
            REASON="the program did not end when its window was closed"
            return 1
        fi
        sleep 0.1
    done
    wait "$APP_PID"
    status=$?
    APP_PID=
    if ((status != 0)); then
        REASON="the program ended with status $status after its window was closed"
        return 1
    fi
}

# Starts the program and waits for its main window.
launch() {
    start_app
    wait_main
}

# ---------------------------------------------------------------- pointer and keys

# Screen point of a client point.
client_xy() { echo "$((OX + $1)) $((OY + $2))"; }
# Screen point of a map panel point.
panel_xy() { echo "$((OX + PANEL1_W + $1)) $((OY + $2))"; }

# Clicks a client point with a button (1 unless given).
click_client() {
    # shellcheck disable=SC2046
    xdotool mousemove --sync $(client_xy "$1" "$2") click "${3:-1}"
}
# Clicks a map panel point with a button (1 unless given), or with more
# xdotool click options after the button.
click_panel() {
    local x=$1 y=$2 button=${3:-1}
    shift 3 2>/dev/null || shift $#
    # shellcheck disable=SC2046
    xdotool mousemove --sync $(panel_xy "$x" "$y") click "$@" "$button"
}

# Clicks the middle of marker n at its grid place, with a button (1 unless
# given) and more xdotool click options after it.
click_grid_marker() {
    local l t
    read -r l t < <(grid_place "$1")
    shift
    click_panel $((l + 25)) $((t + 15)) "$@"
}

# Puts a text into the count box, replacing what it held.
type_count() {
    click_client 48 52
    xdotool key ctrl+a BackSpace
    [[ -n $1 ]] && xdotool type --delay 20 "$1"
}
press_ok()     { click_client 112 52; }
press_save()   { click_client 72 200; }
press_load()   { click_client 72 240; }
choose_design() { click_client 40 118; }   # "設計模式", item 0 of the mode group
choose_normal() { click_client 40 144; }   # "一般模式", item 1

# Drags with a button from a map panel point by (dx, dy), in several steps.
drag() {
    local button=$1 x=$2 y=$3 dx=$4 dy=$5 i steps=6
    # shellcheck disable=SC2046
    xdotool mousemove --sync $(panel_xy "$x" "$y") mousedown "$button"
    for ((i = 1; i <= steps; i++)); do
        sleep 0.03
        # shellcheck disable=SC2046
        xdotool mousemove --sync $(panel_xy $((x + dx * i / steps)) $((y + dy * i / steps)))
    done
    sleep 0.03
    xdotool mouseup "$button"
}

# ---------------------------------------------------------------- pixels

RULES=()

# A rule on a map panel point: "=COLOUR", "!=COLOUR", "=@X,Y" (a screen point).
rule_panel() {
    local x y
    read -r x y < <(panel_xy "$1" "$2")
    RULES+=("$x,$y$3")
}
# The screen point of the control panel's face, as "X,Y".
face_point() {
    local x y
    # shellcheck disable=SC2086
    read -r x y < <(client_xy $FACE_POINT)
    echo "$x,$y"
}
# A marker at panel (left, top) of the given colour: its four corners, 5 pixels
# inside (clear of the centred caption), and a caption drawn in its middle.
rule_marker() {
    local l=$1 t=$2 colour=$3 w=${4:-50} h=${5:-30} x y
    rule_panel $((l + 5)) $((t + 5)) "=$colour"
    rule_panel $((l + w - 6)) $((t + 5)) "=$colour"
    rule_panel $((l + 5)) $((t + h - 6)) "=$colour"
    rule_panel $((l + w - 6)) $((t + h - 6)) "=$colour"
    read -r x y < <(panel_xy $((l + 10)) $((t + h / 2 - 3)))
    RULES+=("some:$x,$y,$((w - 20)),6!=$colour")
}
# Marker n of a grid generation in the 505-wide map panel, as "left top".
grid_place() { echo "$((10 + 55 * (($1 - 1) % 9))) $((10 + 35 * (($1 - 1) / 9)))"; }
rule_grid_marker() {
    local l t
    read -r l t < <(grid_place "$1")
    rule_marker "$l" "$t" "$2"
}
# A map panel point shows the map picture's own pixel there (the picture is
# drawn at panel (1, 1)); a pixel of the see-through colour shows the face.
rule_map() {
    rule_panel "$2" "$3" "=map:$(($2 - 1)),$(($3 - 1)):$(face_point):$1"
}

# Every corner test point of a marker at (left, top) shows the map, that is,
# no marker is there.
rule_no_marker() {
    local map=$1 l=$2 t=$3 w=${4:-50} h=${5:-30}
    rule_map "$map" $((l + 5)) $((t + 5))
    rule_map "$map" $((l + w - 6)) $((t + 5))
    rule_map "$map" $((l + 5)) $((t + h - 6))
    rule_map "$map" $((l + w - 6)) $((t + h - 6))
}
# No marker stands at the grid place of marker n.
rule_no_grid_marker() {
    local l t
    read -r l t < <(grid_place "$2")
    rule_no_marker "$1" "$l" "$t"
}

# The ink of text on the face colour $5 in the client area ($1, $2) of $3 x $4
# pixels of the last screenshot, and its contrast ratio against the face:
# "R,G,B RATIO" (see pixels.py ink).
ink_client() {
    local x y
    read -r x y < <(client_xy "$1" "$2")
    "$PYTHON" "$PIXELS" ink "$SHOT" "$x,$y,$3,$4" "$5"
}
# True when the contrast ratio $1 is at least $2.
ratio_at_least() { awk -v ratio="$1" -v least="$2" 'BEGIN { exit !(ratio >= least) }'; }

shoot() { import -window root -depth 8 "ppm:$SHOT" 2>>"$WORK/import.log"; }

# Waits until every rule gathered in RULES holds on the screen; empties RULES.
expect_screen() {
    local deadline=$((SECONDS + WAIT)) out
    while :; do
        if shoot && out=$("$PYTHON" "$PIXELS" check "$SHOT" "${RULES[@]}"); then
            RULES=()
            return 0
        fi
        if ((SECONDS > deadline)); then
            REASON="${1:-screen}: $(echo "$out" | head -n 3 | paste -sd ';')"
            cp "$SHOT" "$WORK/failed-$(date +%s%N).ppm" 2>/dev/null
            RULES=()
            return 1
        fi
        sleep 0.1
    done
}

# ---------------------------------------------------------------- the layout file

# Reads the layout file anew for ini_value.
read_ini() {
    if [[ -f $INI ]]; then
        INI_DUMP=$("$PYTHON" "$LAYOUT" "$INI" 2>&1)
    else
        INI_DUMP=
    fi
}
# Prints a value of the layout file as last read ("" when missing).
ini_value() {
    awk -v want="$1.$2" -F= 'tolower($1) == tolower(want) { sub(/^[^=]*=/, ""); print; exit }' <<<"$INI_DUMP"
}
# Checks that the layout file holds marker n's section with these values.
expect_marker_section() {
    local n=$1 left=$2 top=$3 width=${4:-50} height=${5:-30} key want got
    read_ini
    for key in caption left top width height; do
        case $key in
            caption) want=PC$n ;; left) want=$left ;; top) want=$top ;;
            width) want=$width ;; height) want=$height ;;
        esac
        got=$(ini_value "pc$n" "$key")
        if [[ $got != "$want" ]]; then
            REASON="sys.ini has pc$n.$key='$got', not '$want'"
            return 1
        fi
    done
}
# Waits until the layout file holds this value.
wait_ini_value() {
    local deadline=$((SECONDS + WAIT))
    until read_ini && [[ $(ini_value "$1" "$2") == "$3" ]]; do
        if ((SECONDS > deadline)); then
            REASON="sys.ini never got $1.$2=$3 (it has '$(ini_value "$1" "$2")')"
            return 1
        fi
        sleep 0.1
    done
}
# Checks that the layout file is byte for byte the copy kept at $1.
expect_ini_unchanged() {
    if ! cmp -s "$1" "$INI"; then
        REASON="sys.ini changed: $2"
        return 1
    fi
}

# Types a count, presses "ok" and waits for the grid of yellow markers and
# the file that the grid generation writes.
generate() {
    local n=$1 i
    type_count "$n"
    press_ok
    for ((i = 1; i <= n; i++)); do rule_grid_marker "$i" "$YELLOW"; done
    expect_screen "markers after ok with $n" || return 1
    wait_ini_value sys count "$n"
}

