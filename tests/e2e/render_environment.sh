#!/usr/bin/env bash
# Without a GPU the program keeps Mesa's software GL out of its own process
# (GDK and WebKit would load it only to probe it) and still draws the same
# glass: the sidebar over a coloured backdrop (short of full screen, which
# would hide it) under a compositor, once as the program starts and once with
# the variables it sets given neutral values beforehand (WebKit's usual path),
# pixel for pixel.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
if [ ! -x "$program" ]; then
  echo "render environment: skipped (built without GTK)"
  exit 0
fi
if compgen -G "/dev/dri/renderD*" >/dev/null; then
  echo "render environment: skipped (this machine has a GPU)"
  exit 0
fi
start_desktop
convert -size 1500x940 gradient:'#c04040-#4060c0' -fill white -draw "rectangle 1200,0 1260,1000" \
  "$ARTIFACTS/render-backdrop.png"
desktop_spawn display -title Backdrop -geometry 1500x940+0+0 "$ARTIFACTS/render-backdrop.png"
desktop_spawn xcompmgr
backdrop_shown() { xdotool search --onlyvisible --name '^Backdrop$' >/dev/null; }
wait_for 20 backdrop_shown || { echo "FAILED: no backdrop"; exit 1; }
xdotool mousemove 5 995
sleep 1
screenshot render-backdrop-only >/dev/null

data="$(mktemp -d)"
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null

fail() {
  echo "FAILED: $*"
  exit 1
}

# show <name> [NAME=VALUE...]: the program until its two pages have settled;
# a screenshot <name>.png and the libraries its own process mapped, <name>.maps.
show() {
  local name=$1 config log pid
  shift
  config="$(mktemp -d)"
  log="$ARTIFACTS/$name.log"
  env "$@" VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1 VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" \
    "$program" >"$log" 2>&1 &
  pid=$!
  reported() { [ "$(grep -cE "velmora-probe (panel|reader-[0-9]+) " "$log")" -ge 2 ]; }
  wait_for 60 reported || { kill "$pid"; cat "$log"; fail "$name: the pages did not load"; }
  # The idle opacity settles.
  sleep 2
  screenshot "$name" >/dev/null
  awk '{print $6}' "/proc/$pid/maps" | sort -u >"$ARTIFACTS/$name.maps"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$config"
}

show render-without-gl
show render-with-gl GDK_GL= WEBKIT_DISABLE_DMABUF_RENDERER=0 WEBKIT_WEB_RENDER_DEVICE_FILE=

gl='libLLVM|swrast_dri|libGLX_mesa|libEGL_mesa'
grep -qE "$gl" "$ARTIFACTS/render-with-gl.maps" || fail "WebKit's usual path did not load GL: the check proves nothing"
if grep -E "$gl" "$ARTIFACTS/render-without-gl.maps"; then fail "the program loaded GL"; fi

shown=$(compare -metric AE -fuzz 1% "$ARTIFACTS/render-without-gl.png" "$ARTIFACTS/render-backdrop-only.png" \
  null: 2>&1 || true)
[ "$shown" -gt 100000 ] || fail "the windows are not in the screenshot (only $shown pixels differ from the backdrop)"
differ=$(compare -metric AE -fuzz 1% "$ARTIFACTS/render-without-gl.png" "$ARTIFACTS/render-with-gl.png" \
  "$ARTIFACTS/render-difference.png" 2>&1 || true)
[ "$differ" = "0" ] || fail "the windows look different without GL: $differ pixels (render-difference.png)"
echo "render environment: no GL in the program's process, the same $(identify -format '%wx%h' \
  "$ARTIFACTS/render-without-gl.png") pixels as with it"
