# shellcheck shell=bash
# A scenario of tests/e2e/run, sourced by it: a plan copied over "map.bmp"
# while the program starts.

# Another program copies a plan over "map.bmp" at a different moment of each
# of a series of starts, shortening the file while the program reads it. The
# program never dies of a signal: its window opens, after an error box when
# the headers were cut, and it closes with status 0.
scenario_plan_replaced_during_start() {
    new_folder plan_replaced_during_start
    local big=$WORK/plan_replaced_during_start/big.bmp other=$WORK/plan_replaced_during_start/other.bmp
    # 4000 x 3000 at 24 bits: 36 MB, whose read takes long enough to be cut.
    convert -size 4000x3000 xc:white -fill gray -draw "rectangle 100,100 3900,2900" -type TrueColor "BMP3:$big" ||
        { REASON="could not make the large plan"; return 1; }
    convert -size 2000x1500 xc:white -fill black -draw "rectangle 50,50 1950,1450" -type TrueColor "BMP3:$other" ||
        { REASON="could not make the other plan"; return 1; }
    local round delay id w h x y status boxes=0
    for ((round = 0; round < 12; round++)); do
        cp "$big" "$APP/map.bmp"
        start_app
        delay=$(printf '0.%03d' $((round * 15)))
        sleep "$delay"
        cp "$other" "$APP/map.bmp" # truncates, then writes: the file shrinks under the reader
        # Until the main window is there, a window of another size is the error box: Return closes it.
        local deadline=$((SECONDS + WAIT))
        MAIN_WIN=
        while [[ -z $MAIN_WIN ]] && ((SECONDS <= deadline)); do
            if ! kill -0 "$APP_PID" 2>/dev/null; then
                wait "$APP_PID"
                status=$?
                APP_PID=
                REASON="start $round (copy after ${delay} s): the program ended with status $status"
                ((status > 128)) && REASON+=" (signal $((status - 128)))"
                return 1
            fi
            while read -r id w h x y; do
                if [[ $w == "$WIN_W" && $h == "$WIN_H" ]]; then
                    MAIN_WIN=$id OX=$x OY=$y
                else
                    xdotool key --window "$id" Return 2>/dev/null
                    boxes=$((boxes + 1))
                fi
            done < <(app_windows)
            [[ -z $MAIN_WIN ]] && sleep 0.05
        done
        if [[ -z $MAIN_WIN ]]; then
            REASON="start $round (copy after ${delay} s): the main window did not appear"
            return 1
        fi
        quit_app || { REASON="start $round (copy after ${delay} s): $REASON"; return 1; }
    done
    echo "    plan_replaced_during_start: 12 starts, $boxes error box(es) closed" >&2
}
