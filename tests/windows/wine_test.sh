#!/bin/sh
# The Windows programs under Wine, against the native ones:
#   wine_test.sh CASE NATIVE_BUILD WINDOWS_BUILD FIXTURES WORKDIR
# CASE: prefix (makes the Wine prefix the others use), headless, records,
# names, s3m-render, video, window. Exit 77 (skipped) where Wine is missing.
set -u
case_name=$1 native=$2 win=$3 fixtures=$4 work=$5
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "skipped: wine64 is not installed"; exit 77; }
export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# Runs a command, its time in seconds (to the millisecond) in $took.
timed() {
  start=$(date +%s%N)
  "$@"
  status=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  took=$(printf '%d.%03d' $((took / 1000)) $((took % 1000)))
  return $status
}
digest() { sha256sum "$1" | cut -d' ' -f1; }
golden() { sed -n "s/^$1 //p" "$fixtures/golden-digests.txt"; }

case $case_name in
prefix)
  rm -rf "$WINEPREFIX"
  "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -3 "$work/wineboot.log")"
  /usr/lib/wine/wineserver -w ;;

headless)
  timed "$wine" "$win/holvandrik.exe" --headless >"$work/out.txt" 2>&1 || fail "--headless ended with $status: $(cat "$work/out.txt")"
  echo "--headless under Wine: $took s"
  timed "$native/holvandrik" --headless || fail "native --headless"
  echo "--headless natively: $took s"
  "$wine" "$win/holvandrik.exe" --help >"$work/help.txt" 2>&1 || fail "--help ended with $status"
  grep -q -- '--record FILE' "$work/help.txt" || fail "--help says: $(cat "$work/help.txt")"
  # The terminal's twin, holvandrik.com, is the same program.
  "$wine" "$win/holvandrik.com" --help >"$work/help-com.txt" 2>&1 || fail "holvandrik.com --help ended with $status"
  cmp -s "$work/help.txt" "$work/help-com.txt" || fail "holvandrik.com --help says: $(cat "$work/help-com.txt")"
  "$wine" "$win/holvandrik.com" --headless >"$work/com.txt" 2>&1 || fail "holvandrik.com --headless ended with $status"
  "$wine" "$win/holvandrik.exe" --version 2>&1 | tr -d '\r' | grep -qx "holvandrik $("$native/holvandrik" --version | cut -d' ' -f2)" ||
    fail "--version differs from the native program's"
  # No ffmpeg.exe on Wine's PATH: one line says what a video needs.
  "$wine" "$win/holvandrik.exe" --record "$work/show.mp4" >"$work/video.txt" 2>&1 && fail "a video without ffmpeg succeeded"
  [ "$(wc -l <"$work/video.txt")" -eq 1 ] && grep -q 'ffmpeg.exe' "$work/video.txt" ||
    fail "without ffmpeg.exe: $(cat "$work/video.txt")" ;;

records)
  timed "$wine" "$win/holvandrik.exe" --record "$work/wine.hvraw" --record "$work/wine.wav" ||
    fail "recording under Wine ended with $status"
  echo "--record .hvraw and .wav under Wine: $took s"
  timed "$native/holvandrik" --record "$work/native.hvraw" --record "$work/native.wav" || fail "native recording"
  echo "--record .hvraw and .wav natively: $took s"
  cmp -s "$work/wine.hvraw" "$work/native.hvraw" || fail "the raw records differ"
  cmp -s "$work/wine.wav" "$work/native.wav" || fail "the sound records differ"
  [ "$(digest "$work/wine.hvraw")" = "$(golden show.hvraw)" ] || fail "the raw record is not the golden one"
  [ "$(digest "$work/wine.wav")" = "$(golden show.wav)" ] || fail "the sound record is not the golden one" ;;

names)
  # A folder with non-ASCII letters, named as Windows names it (Z: is the
  # root of this system under Wine), and PNG frames of the last part (at
  # 10 Hz, a few hundred).
  dir="$work/Åsa ö"
  mkdir -p "$dir"
  windir="Z:$(printf '%s' "$dir" | tr / '\\')"
  "$wine" "$win/holvandrik.exe" --part 7 --refresh 10 --record "$windir\\show.wav" --record "$windir\\frames\\" >"$work/out.txt" 2>&1 ||
    fail "recording under a non-ASCII name ended with $status: $(cat "$work/out.txt")"
  "$native/holvandrik" --part 7 --refresh 10 --record "$work/native.wav" --record "$work/frames/" || fail "native recording"
  cmp -s "$dir/show.wav" "$work/native.wav" || fail "the sound under $dir/show.wav differs"
  diff -r -q "$dir/frames" "$work/frames" >"$work/diff.txt" || fail "the frames differ: $(head -3 "$work/diff.txt")" ;;

s3m-render)
  count=0
  for module in "$fixtures"/s3m-tests/*.s3m; do
    name=$(basename "$module" .s3m)
    "$wine" "$win/s3m-render.exe" "$module" "$work/$name-wine.wav" --rows "$work/$name-wine.rows" 2>"$work/$name.txt"
    a=$?
    "$native/s3m-render" "$module" "$work/$name-native.wav" --rows "$work/$name-native.rows" 2>/dev/null
    b=$?
    [ "$a" = "$b" ] || fail "$name: status $a under Wine, $b natively ($(cat "$work/$name.txt"))"
    cmp -s "$work/$name-wine.wav" "$work/$name-native.wav" || fail "$name: the sound differs"
    cmp -s "$work/$name-wine.rows" "$work/$name-native.rows" || fail "$name: the rows differ"
    count=$((count + 1))
  done
  echo "$count modules rendered alike" ;;

video)
  # A video through a stand-in for ffmpeg that keeps what it is given: the
  # frames and the sound that reach ffmpeg.exe are those the native program
  # hands its ffmpeg. (A real ffmpeg.exe is not there to run.)
  [ -x "$win/fake-ffmpeg/ffmpeg.exe" ] || { fail "no stand-in ffmpeg.exe in $win/fake-ffmpeg"; exit 1; }
  mkdir -p "$work/bin"
  cat >"$work/bin/ffmpeg" <<'STANDIN'
#!/bin/sh
for a; do out=$a; done
out=${out#file:}
keep=${TMPDIR:-/tmp}/ffmpeg-standin.$$
cat <&3 >"$keep.frames" &
cat <&4 >"$keep.sound"
wait
cat "$keep.frames" "$keep.sound" >"$out" && rm "$keep.frames" "$keep.sound"
STANDIN
  chmod +x "$work/bin/ffmpeg"
  PATH="$work/bin:$PATH" "$native/holvandrik" --part 7 --refresh 5 --record "$work/native.mkv" >"$work/native.txt" 2>&1 ||
    fail "native video: $(cat "$work/native.txt")"
  WINEPATH="Z:$(printf '%s' "$win/fake-ffmpeg" | tr / '\\')" "$wine" "$win/holvandrik.exe" --part 7 --refresh 5 \
    --record "$work/wine.mkv" >"$work/wine.txt" 2>&1 || fail "video under Wine: $(cat "$work/wine.txt")"
  [ -s "$work/native.mkv" ] || fail "the native stand-in got nothing"
  cmp -s "$work/wine.mkv" "$work/native.mkv" || fail "ffmpeg.exe is given other frames or sound than the native ffmpeg"
  # An ffmpeg.exe that fails: its message, then the program's, and status 1.
  FAKE_FFMPEG_FAIL=1 WINEPATH="Z:$(printf '%s' "$win/fake-ffmpeg" | tr / '\\')" "$wine" "$win/holvandrik.exe" \
    --part 7 --refresh 5 --record "$work/failed.mp4" >"$work/failed.txt" 2>&1
  status=$?
  [ $status -eq 1 ] || fail "with a failing ffmpeg.exe the program ended with $status"
  grep -q 'Unknown encoder' "$work/failed.txt" && grep -q 'cannot write .*failed.mp4: ffmpeg ended with status 1' "$work/failed.txt" ||
    fail "with a failing ffmpeg.exe: $(cat "$work/failed.txt")"
  ;;

window)
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v ffmpeg >/dev/null ||
    { echo "skipped: the window test needs Xvfb, xdotool and ffmpeg"; exit 77; }
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
  server=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  DISPLAY=:$(cat "$work/display")
  export DISPLAY SDL_AUDIODRIVER=dummy
  # A prefix of its own: Wine's desktop process, which the other cases
  # started without a display, serves every program of a prefix.
  cp -a "$WINEPREFIX" "$work/prefix"
  export WINEPREFIX="$work/prefix"
  # The program's window, waited for (up to half a minute).
  find_window() {
    window=""
    for _ in $(seq 300); do
      window=$(xdotool search --onlyvisible --name '^HOLVANDRIK$' 2>/dev/null | head -1)
      [ -n "$window" ] && eval "$(xdotool getwindowgeometry --shell "$window")" && [ "$WIDTH" -ge 320 ] && return 0
      sleep 0.1
    done
    return 1
  }
  # The window's picture into $1.rgb, and the frame's pixels where the
  # window shows their centres into $1.frame (renderers may blend the rows'
  # edges differently, never a pixel's centre).
  grab() {
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x$HEIGHT" -i "$DISPLAY+$X,$Y" \
      -frames:v 1 -f rawvideo -pix_fmt rgb24 "$1.rgb" &&
    ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -video_size "${WIDTH}x$HEIGHT" -i "$1.rgb" \
      -vf scale=320:200:flags=neighbor -f rawvideo -pix_fmt rgb24 "$1.frame"
  }
  # The key (it takes effect when the start-up screen is over), then the
  # program's status.
  press() {
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --clearmodifiers space
    wait "$1"
  }
  head -c 192000 /dev/zero >"$work/black.frame"
  "$native/holvandrik" >"$work/native.txt" 2>&1 &
  program=$!
  # The native window once it shows a picture that stands: the start-up screen.
  found=""
  if find_window; then
    size="${WIDTH}x$HEIGHT"
    for _ in $(seq 50); do
      grab "$work/native" || break
      if ! cmp -s "$work/native.frame" "$work/black.frame" && cmp -s "$work/native.frame" "$work/previous.frame"; then
        found=yes
        break
      fi
      cp "$work/native.frame" "$work/previous.frame"
    done
  fi
  [ -n "$found" ] || fail "no start-up screen in the native window"
  press $program || fail "the native program ended with $?"
  "$wine" "$win/holvandrik.exe" >"$work/wine.txt" 2>&1 &
  program=$!
  if find_window; then
    [ "${WIDTH}x$HEIGHT" = "$size" ] || fail "window ${WIDTH}x$HEIGHT under Wine, $size natively"
    same=""
    for _ in $(seq 100); do
      grab "$work/wine" || break
      cmp -s "$work/wine.frame" "$work/native.frame" && { same=yes; break; }
    done
    ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -video_size "${WIDTH}x$HEIGHT" -i "$work/wine.rgb" \
      "$work/wine.png"
    echo "screenshot: $work/wine.png"
    [ -n "$same" ] || fail "the start-up screen under Wine differs from the native window's"
    press $program || fail "under Wine a key ended the program with status $?: $(cat "$work/wine.txt")"
  else
    fail "no window under Wine"
    kill $program
  fi
  kill $server
  /usr/lib/wine/wineserver -k 2>/dev/null ;;

*) echo "wine_test.sh: unknown case $case_name" >&2; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
rm -rf "$work"
