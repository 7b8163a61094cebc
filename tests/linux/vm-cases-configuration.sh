# Configuring receivers: at start, on hot-plug, which models, which ratio.
. /test/lib.sh

begin "a receiver attached before the agent starts is configured with exact bytes"
plug a 2b1d 0517
check "agent starts" start_agent ag --screen 1920x1080
check "built-in list when the system file is absent" \
  says ag.out "/etc/kestrin/supported-devices does not exist; using the built-in list of 3 models"
check "output-mode report, then aspect-ratio report 16:9" reports_are a "80 01 02" "80 02 10 09"
check "one read-back" has_setting a "read-backs 1"
check "receiver keeps digitizer mode" has_setting a "mode 2"
check "agent says it is configured" \
  says ag.out "configured $(node a) (vid_2b1d&pid_0517): digitizer mode, aspect ratio 16:9, confirmed by the receiver"

begin "a receiver plugged in later is configured, and again after being plugged in anew"
plug b 3a52 4c19
check "configured on arrival" wait_for 10000 read_back b
check "exact reports" reports_are b "80 01 02" "80 02 10 09"
unplug b
plug b 3a52 4c19
check "configured on the second arrival" wait_for 10000 read_back b
check "exact reports" reports_are b "80 01 02" "80 02 10 09"
plug c 2b1d 0003
check "third built-in model configured" wait_for 10000 read_back c

begin "an unlisted vendor/product is left alone"
plug u 1234 5678
unplug c
plug c 2b1d 0003
check "a later listed receiver is configured (so the unlisted one was seen first)" wait_for 10000 read_back c
check "unlisted receiver received nothing" untouched u
check "nothing on stderr" quiet ag
stop_agent ag
check "SIGTERM ends the agent with status 0" status_is $? 0
unplug a; unplug b; unplug c

begin "a listed receiver's interface without the configuration report is left alone"
PLUG_AS=mouse-interface plug m 2b1d 0517
check "agent starts" start_agent mi --screen 1920x1080
check "says so" says mi.out "$(node m) (vid_2b1d&pid_0517) has no configuration report; left alone"
check "the interface received nothing" untouched m
check "nothing on stderr" quiet mi
stop_agent mi
unplug m

begin "the system file replaces the built-in list; comments, blanks and a short string"
mkdir -p /etc/kestrin
printf '%s\n' "# models of this site" "" "  vid_1234&pid_5678   # a model not built in" "vid_2b1d   # too short" \
  > /etc/kestrin/supported-devices
plug y 2b1d 0517
check "agent starts" start_agent sf --screen 1920x1080
check "listed model configured" wait_for 10000 read_back u
check "listed model gets exact reports" reports_are u "80 01 02" "80 02 10 09"
check "built-in model not in the file is left alone" untouched y
check "count of models read" says sf.out "1 models listed in /etc/kestrin/supported-devices"
check "short string named with its line" \
  says_line sf.err 'kestrin-agent: /etc/kestrin/supported-devices: line 4: "vid_2b1d" is too short for a device ID string (like vid_2b1d&pid_0517); skipped'
stop_agent sf

begin "--devices names another list; an upper-case string matches"
printf 'VID_2B1D&PID_0517\n' > /tmp/other-list
unplug u; unplug y
plug u 1234 5678
plug y 2b1d 0517
check "agent starts" start_agent dv --screen 1920x1080 --devices /tmp/other-list
check "upper-case entry configures the receiver" read_back y
check "model only in /etc/kestrin/supported-devices is left alone" untouched u
stop_agent dv

begin "a list file that exists but cannot be read stops the agent"
unplug y
plug y 2b1d 0517
mkdir -p /tmp/list-dir
kestrin-agent --screen 1920x1080 --devices /tmp/list-dir > /tmp/ur.out 2> /tmp/ur.err
check "exit status 2" status_is $? 2
check "says which file and why" says_line ur.err "kestrin-agent: cannot read the model list /tmp/list-dir: Is a directory"
check "receiver left alone" untouched y

begin "a list file with no model"
printf '# nothing yet\n' > /etc/kestrin/supported-devices
unplug y
plug y 2b1d 0517
check "agent starts" start_agent em --screen 1920x1080
check "says that nothing will be configured" \
  says em.err "/etc/kestrin/supported-devices lists no model; no receiver will be configured"
check "receiver left alone" untouched y
stop_agent em
rm -r /etc/kestrin

begin "the event source follows whether udevd runs"
check "kernel events without udevd" says ag.out "ready, waiting for receivers (kernel events)"
mkdir -p /run/udev && : > /run/udev/control
check "agent starts where udevd's control socket exists" start_agent ud --screen 1920x1080
check "udevd's own events there" says ud.out "ready, waiting for receivers (udev events)"
stop_agent ud
rm -r /run/udev

begin "--screen 1366x768 gives 170:96"
unplug y
plug y 2b1d 0517
check "agent starts" start_agent sc --screen 1366x768
check "aspect-ratio report carries 170:96 (aa 60)" reports_are y "80 01 02" "80 02 aa 60"
check "receiver keeps 170:96" has_setting y "width 170"
stop_agent sc

begin "without --screen, a display server or a DRM card the agent refuses to guess"
unplug y
plug y 2b1d 0517
kestrin-agent > /tmp/ns.out 2> /tmp/ns.err
rc=$?
check "exit status 2" status_is $rc 2
check "says how to give the screen" \
  says_line ns.err "kestrin-agent: cannot know the main screen's size (neither WAYLAND_DISPLAY nor DISPLAY is set, and the console has no DRM card (/dev/dri/card*)); give it with --screen WIDTHxHEIGHT, for example --screen 1920x1080"
check "no report sent" untouched y
unplug y; unplug u

finish
