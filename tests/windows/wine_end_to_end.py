#!/usr/bin/env python3
"""End to end under Wine: the real quorindel.exe, started with `wine` on the X
display, opens the project named on its command line, plays it on Space
through Wine's audio driver into a JACK server of the check's own (ALSA's
JACK device, chosen by a private ALSA configuration), where a JACK recorder
hears its notes a beat apart, while the playlist's playhead moves at the
tempo; arming MIDI record takes the "no port" path
when WinMM lists no input; Save writes the project through the program's
save path; closing the window writes the exit autosave and ends with exit
code 0. With the Windows build of the CLAP test plug-ins given, the file
placed in the ".clap" folder of the user profile (a folder of the scan's
table) is found by "Scan / Rescan", its classes described by the probe
child, and "Test Notes" loaded from the Plugin Manager as the instrument
"Lead"'s generator, which the saved project holds. With the window lister
(tests/windows/list_windows.cpp) given too, "Test Gain" is loaded as Lead's
insert, and the editors of the instrument and of the insert are opened from
their "Open Editor" buttons: each shows as a Win32 child window of the
program's window (seen from inside Wine: X cannot see Wine's child windows)
holding the plug-in's own window, a click in the insert's editor sets its
Gain, and the editor window's close button closes each; the saved project's
slots hold the edit. With the VST3 test synth's bundle given too, it is
placed in "Common Files\VST3" of the program files (another folder of the
table), found by the same scan, and loaded as Lead's generator after the
save; the exit autosave holds it.

Usage: wine_end_to_end.py <quorindel.exe> <work folder> [<test .clap> [<window lister .exe> [<VST3 synth bundle>]]]

The work folder keeps the Wine prefix between runs (prepared on the first);
every run starts from a fresh program folder, project and data folder.
Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, wine, JACK or ALSA's
JACK device).
"""

import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import wave

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402

TITLE = "Quorindel v1.0"
RATE = 48000
BEAT_FRAMES = 24000  # 120 BPM at 48 kHz
HOLD = 0.5  # a press held across a frame of the program
START_TIMEOUT = 90.0
EXIT_TIMEOUT = 60.0
PREFIX_RECIPE = "1"
# How far a heard note may sit from a beat after the last one, in frames:
# one period of Wine's audio driver (10 ms).
BEAT_TOLERANCE = 480  # bumped when the prefix's preparation changes


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_until(done, seconds, poll=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(poll)


def windows_path(path):
    """The Wine path of a Unix path (drive Z: is the Unix root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# -- files the check writes ---------------------------------------------------------------

def write_beep(path):
    """A mono 16-bit 48 kHz 440 Hz tone at half scale, 0.1 s."""
    import math
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", round(0.5 * math.sin(2 * math.pi * 440 * i / RATE) * 32767))
                               for i in range(4800)))


# An instrument of no pattern, for a plug-in to become its generator.
LEAD = ('{"color":[100,180,255],"effects":[],"frozen_audio_clip":null,"id":0,"is_frozen":false,"is_muted":false,'
        '"is_solo":false,"microtonal_midi_mode":"PitchBend","midi_bend_range_cents":200.0,"midi_root":60,'
        '"name":"Lead","output_bus":null,"pan":0.0,"plugin_inserts":[],"plugin_instrument":null,"sample_id":null,'
        '"send_levels":[0.0,0.0],"tuning":{"EqualDivisions":{"divisions":12,"offset":0}},"volume":1.0}')


def write_project(path):
    """Instrument "Lead", and one 4/4 bar named "Tone" with a quarter-beat
    note of sample 0 on every beat, the bar looped on the first lane at 120 BPM; compact, as a person might
    write it, so that the program's save is seen rewriting it."""
    notes = ",".join(
        '{"duration":0.25,"note":0,"pan":0.0,"sample_id":0,"start_beat":%d.0,"start_offset_ticks":0.0,"volume":1.0}'
        % beat for beat in range(4))
    text = (
        '{"audio_settings":null,"bpm":120.0,"buses":[],"instruments":[' + LEAD + '],"master_effects":[],'
        '"master_plugin_inserts":[],"master_volume":1.0,"next_bus_id":0,"next_instrument_id":1,'
        '"next_pattern_id":1,"patterns":[{"automation":{"fx_param":{"points":[]},"volume":{"points":[]}},'
        '"bars":[{"beats_per_bar":4,"head_rhythms":[],"note_value":4,"notes":[' + notes + '],"tuning":null}],'
        '"color":[100,150,200],"free_length_beats":16.0,"id":0,"instrument_id":null,"length_mode":"BarMode",'
        '"name":"Tone","tuning":null}],"playlist":{"audio_clips":[],"automation":{"lanes":[]},'
        '"clips":[{"length_beats":4.0,"pattern_id":0,"repeat":true,"start_beat":0.0,"track_index":0}],'
        '"lane_count":4,"lane_time_sigs":[],"start_beat":0.0,"time_sig_markers":[]},'
        '"send_effects":[[],[]],"send_plugin_inserts":[[],[]],'
        '"tuning":{"EqualDivisions":{"divisions":12,"offset":0}},"ui_settings":null,"version":2}')
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# -- the sound ----------------------------------------------------------------------------

def onsets(samples, level=0.01, quiet_frames=2400):
    """Frames where a sound starts: louder than `level` after at least
    `quiet_frames` quiet ones (the beep lasts 4800 frames, notes are 24000
    apart)."""
    out = []
    quiet = quiet_frames
    for i, v in enumerate(samples):
        if abs(v) > level:
            if quiet >= quiet_frames:
                out.append(i)
            quiet = 0
        else:
            quiet += 1
    return out


def read_left(path):
    with wave.open(path, "rb") as w:
        channels, width, frames = w.getnchannels(), w.getsampwidth(), w.getnframes()
        raw = w.readframes(frames)
    if width != 2:
        raise Failure("the recording is not 16-bit")
    values = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return [v / 32768.0 for v in values[::channels]]


# -- the run ------------------------------------------------------------------------------

class Run:
    def __init__(self, exe, work, clap, lister=None, vst3=None):
        self.exe, self.work, self.clap = os.path.abspath(exe), os.path.abspath(work), clap
        self.lister, self.vst3 = lister, vst3
        self.prefix = os.path.join(self.work, "prefix")
        self.run = os.path.join(self.work, "run")
        self.jack_name = "quorindel-wine-%d" % os.getpid()
        self.jackd = None
        self.program = None
        self.started = {}
        self.env = dict(os.environ)

    # Processes this check starts, stopped whatever the outcome.
    def stop(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.jackd is not None:
            self.jackd.terminate()
            try:
                self.jackd.wait(10)
            except subprocess.TimeoutExpired:
                self.jackd.kill()
                self.jackd.wait()

    def timed(self, name, start):
        self.started[name] = time.monotonic() - start

    def prepare(self):
        shutil.rmtree(self.run, ignore_errors=True)
        os.makedirs(self.run)
        # A private ALSA configuration whose default device is JACK's.
        alsa = os.path.join(self.run, "asound.conf")
        with open(alsa, "w") as f:
            f.write('pcm.!default { type plug slave.pcm "quorindel_jack" }\n'
                    'pcm.quorindel_jack { type jack name "wine-audio"\n'
                    '  playback_ports { 0 "system:playback_1" 1 "system:playback_2" }\n'
                    '  capture_ports { 0 "system:capture_1" 1 "system:capture_2" } }\n')
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": self.env.get("WINEDEBUG", "-all"),
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:" + alsa,
            "JACK_DEFAULT_SERVER": self.jack_name,
            "JACK_NO_START_SERVER": "1",
        })
        start = time.monotonic()
        marker = os.path.join(self.prefix, "quorindel-prepared")
        if read_text(marker) != PREFIX_RECIPE:
            shutil.rmtree(self.prefix, ignore_errors=True)
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            # Wine's ALSA driver (not PulseAudio); a faulting program ends at
            # once instead of starting Wine's debugger.
            for args in ([r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "alsa"],
                         [r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug", "/v", "Debugger", "/d", ""]):
                subprocess.run(["wine", "reg", "add"] + args + ["/t", "REG_SZ", "/f"], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            subprocess.run(["wineserver", "-w"], env=self.env)
            with open(marker, "w") as f:
                f.write(PREFIX_RECIPE)
        self.timed("prefix", start)
        users = [u for u in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        if len(users) != 1:
            raise Failure("the Wine prefix has no single user profile")
        self.profile = users[0]
        self.data = os.path.join(self.profile, "AppData", "Local", "quorindel")
        shutil.rmtree(self.data, ignore_errors=True)
        shutil.rmtree(os.path.join(self.profile, ".clap"), ignore_errors=True)
        if self.clap:
            # A folder of the scan's table: ".clap" in the user profile.
            os.makedirs(os.path.join(self.profile, ".clap"))
            shutil.copy(self.clap, os.path.join(self.profile, ".clap"))
        vst3_folder = os.path.join(self.prefix, "drive_c", "Program Files", "Common Files", "VST3")
        shutil.rmtree(vst3_folder, ignore_errors=True)
        if self.vst3:
            # Another: "Common Files\VST3" of the program files.
            os.makedirs(vst3_folder)
            shutil.copytree(self.vst3, os.path.join(vst3_folder, os.path.basename(self.vst3.rstrip("/"))))

        # The program in a folder of its own (its catalogue cache lives beside it).
        os.makedirs(os.path.join(self.run, "program"))
        self.program_exe = os.path.join(self.run, "program", "quorindel.exe")
        shutil.copyfile(self.exe, self.program_exe)
        write_beep(os.path.join(self.run, "assets", "beep.wav"))
        self.project = os.path.join(self.run, "song.quorindel")
        write_project(self.project)

        # The JACK server the program's audio reaches.
        self.jackd = subprocess.Popen(["jackd", "-n", self.jack_name, "-R", "-d", "dummy", "-r", str(RATE),
                                       "-p", "256"], env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        if not wait_until(lambda: subprocess.run(["jack_lsp"], env=self.env, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL).returncode == 0, 10):
            raise Failure("the JACK dummy server did not start")

    def start_program(self, display):
        start = time.monotonic()
        self.stdout_path = os.path.join(self.run, "program.out")
        out = open(self.stdout_path, "wb")
        self.program = subprocess.Popen(["wine", self.program_exe, windows_path(self.project)], cwd=self.run,
                                        env=self.env, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        window = wait_until(lambda: self.program.poll() is not None or display.find(TITLE), START_TIMEOUT, 0.2)
        if window is True or not window:
            raise Failure("no window titled \"%s\" (%s)" % (
                TITLE, "the program ended with exit code %s" % self.program.returncode
                if self.program.poll() is not None else "within %d s" % START_TIMEOUT))
        self.timed("window", start)
        log("The window \"%s\" is shown" % TITLE)
        return window

    def alsa_ports(self):
        """The output ports of the JACK clients ALSA's JACK device opened."""
        result = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True)
        return [p for p in result.stdout.split() if p.startswith("wine-audio") and ":out_" in p]

    def output(self):
        return read_text(self.stdout_path)


# -- the steps ----------------------------------------------------------------------------

# Where things are in the 1280 x 800 window: the transport strip's buttons
# (46 px wide, 5 px apart, from x = 6: Play, Stop, Arm MIDI Record, Save) and
# the status bar, whose right part is empty.
ARM_MIDI = (131, 17)
SAVE = (180, 17)
STATUS_BAR = (0, 778, 700, 20)
EMPTY = (1200, 788)


def region(display, window, rect):
    return display.grab(window, *rect)


def press_changing(display, window, press, rect, what):
    """`press` (a click or a key) until the rectangle `rect` changes, at most
    three times (a slow frame can miss a press)."""
    for _ in range(3):
        before = region(display, window, rect)
        press()
        if wait_until(lambda: region(display, window, rect).changed_share(before) > 0.001, 5):
            return
    raise Failure("%s changed nothing on the screen" % what)


# The playlist's playhead line, and its scale at 100 % zoom: a beat is 40 px.
PLAYHEAD = 0xFFE678
PLAYLIST_ROW = (204, 380, 1056, 1)  # a row below the lanes, across the playlist
BEAT_PX = 40.0
BEATS_PER_SECOND = 2.0  # 120 BPM


def playhead_x(display, window):
    """Where the playlist's playhead line is, in pixels from the row's left
    end, with the instant it was read; None when no line shows."""
    row = region(display, window, PLAYLIST_ROW)
    at = time.monotonic()
    if row is None or not row.rows:
        return None
    found = [x for x, p in enumerate(row.rows[0]) if p == PLAYHEAD]
    return (sum(found) / len(found), at) if found else None


def check_clock(display, window):
    """The playhead moves at the project's tempo against the wall clock
    (the transport follows the frames the device renders, and the wall clock
    when they stand)."""
    first = wait_until(lambda: playhead_x(display, window), 5)
    time.sleep(3)
    second = playhead_x(display, window)
    if not first or not second or second[1] <= first[1]:
        raise Failure("the playlist shows no playhead while playing")
    rate = (second[0] - first[0]) / BEAT_PX / (second[1] - first[1])
    log("The playhead moved %.2f beats per second (120 BPM: %.1f)" % (rate, BEATS_PER_SECOND))
    if abs(rate - BEATS_PER_SECOND) > 0.15 * BEATS_PER_SECOND:
        raise Failure("the playhead moved %.2f beats per second at 120 BPM" % rate)


def check_sound(run, display, window):
    """Space plays the project: its notes reach the JACK server through Wine's
    audio driver a beat apart, and the playhead moves at the tempo."""
    start = time.monotonic()
    if not wait_until(run.alsa_ports, 30):
        raise Failure("the program's audio never reached the JACK server through Wine's ALSA driver")
    log("Wine's audio plays into JACK: %s" % ", ".join(run.alsa_ports()))
    recording = os.path.join(run.run, "heard.wav")
    seconds = 10
    recorder = subprocess.Popen(["jack_rec", "-f", recording, "-d", str(seconds), "-b", "16", run.alsa_ports()[0]],
                                env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    press_changing(display, window, lambda: display.key(window, x11.XK_SPACE, HOLD), STATUS_BAR, "Space")
    check_clock(display, window)
    try:
        recorder.wait(seconds + 20)
    except subprocess.TimeoutExpired:
        recorder.kill()
        recorder.wait()
        raise Failure("the JACK recorder did not finish")
    press_changing(display, window, lambda: display.key(window, x11.XK_SPACE, HOLD), STATUS_BAR, "Space (stop)")
    samples = read_left(recording)
    heard = onsets(samples)
    peak = max((abs(v) for v in samples), default=0.0)
    log("Recorded %d frames, peak %.3f, onsets at %s" % (len(samples), peak, heard))
    if len(heard) < 4:
        raise Failure("fewer than four notes were heard (%d)" % len(heard))
    intervals = [b - a for a, b in zip(heard, heard[1:])]
    log("Intervals (frames): %s" % intervals)
    # Wine's audio drops out now and then on a busy machine (a gap inside a
    # note reads as a second onset, and the notes after it come late): four
    # notes in a row a beat apart are required, the rest is reported.
    run_length, longest = 0, 0
    for interval in intervals:
        run_length = run_length + 1 if abs(interval - BEAT_FRAMES) <= BEAT_TOLERANCE else 0
        longest = max(longest, run_length)
    off = [i for i in intervals if abs(i - BEAT_FRAMES) > BEAT_TOLERANCE]
    if off:
        log("Not a beat apart (dropouts of Wine's audio): %s" % off)
    if longest < 3:
        raise Failure("no four notes in a row were heard a beat (%d frames) apart: %s" % (BEAT_FRAMES, intervals))
    run.timed("sound", start)


def check_midi(run, display, window):
    """Arming MIDI record opens the first input port WinMM lists whose name
    holds a "0"; with none, the program says so on its standard output."""
    start = time.monotonic()
    listed = "MIDI inputs: " in run.output()
    press_changing(display, window, lambda: display.click(window, *ARM_MIDI, HOLD), (108, 0, 46, 34), "Arm MIDI Record")
    no_port = "Could not open MIDI input for record: No MIDI input port matching '0'"
    if listed:
        time.sleep(2)
        if "Could not open MIDI input" in run.output():
            raise Failure("a listed MIDI input was not opened")
        log("MIDI record opened a WinMM input port")
    else:
        if not wait_until(lambda: no_port in run.output(), 10):
            raise Failure("no \"%s\" with no MIDI input port" % no_port)
        log("No WinMM MIDI input: \"%s\"" % no_port)
    press_changing(display, window, lambda: display.click(window, *ARM_MIDI, HOLD), (108, 0, 46, 34), "Disarm")
    run.timed("midi", start)


# The Plugin Manager ("More panels" menu), its scan button and the catalogue
# row of "Test Notes" (the rows sorted by id: the file's Gain, Notes, Many
# Params and Bare; the ".clap" folder searched is no row of its own), and the
# rack strip's name, which selects the instrument.
MORE_PANELS = (1036, 53)
MANAGER_ENTRY = (1071, 157)
SCAN = (263, 209)
CATALOGUE = (205, 250, 560, 100)
NOTES_AS_INSTRUMENT = (610, 279)
LEAD_NAME = (237, 529)
# With the VST3 synth in the VST3 folder: its two rows come first, and its
# "Load as Instrument".
VST3_ROWS = 42
SYNTH_AS_INSTRUMENT = (645, 258)


def rows_below(run):
    """How far the catalogue's CLAP rows sit lower: the VST3 synth's rows
    ("C:\\Program Files\\...") sort first."""
    return VST3_ROWS if run.vst3 else 0


def check_plugin(run, display, window):
    """The test plug-in in the user profile's ".clap" folder is found by
    "Scan / Rescan", its classes described by the probe child, and "Test
    Notes" loaded as the selected instrument's generator."""
    start = time.monotonic()
    shift = rows_below(run)
    press_changing(display, window, lambda: (display.click(window, *MORE_PANELS, HOLD), time.sleep(1),
                                             display.click(window, *MANAGER_ENTRY, HOLD)),
                   (205, 80, 560, 40), "Opening the Plugin Manager")
    time.sleep(1)
    press_changing(display, window, lambda: display.click(window, *SCAN, HOLD), CATALOGUE, "Scan / Rescan")
    if not wait_until(lambda: region(display, window, (205, 292 + shift, 200, 16)).ink() > 0.05, 30):
        raise Failure("the scan did not list the test plug-in's classes")
    display.click(window, *LEAD_NAME, HOLD)
    time.sleep(1)
    loaded = "Loaded Test Notes as plugin instrument source (MIDI-driven)"
    for _ in range(3):
        display.click(window, NOTES_AS_INSTRUMENT[0], NOTES_AS_INSTRUMENT[1] + shift, HOLD)
        if wait_until(lambda: loaded in run.output(), 10):
            break
    if loaded not in run.output():
        raise Failure("\"Test Notes\" was not loaded as an instrument from the Plugin Manager")
    log("Scanned, described and loaded as an instrument: \"%s\"" % loaded)
    run.timed("plug-in", start)


# With "Test Gain" loaded as Lead's insert too and the rack scrolled to its
# end (the wheel stops there, whatever it was turned by): the instrument
# row's "Open Editor"; two notches back up, the insert row's "Open Editor";
# and the editor window's close button (editor windows open at one place).
GAIN_AS_EFFECT = (465, 258)
RACK = (700, 700)
INSTRUMENT_EDITOR = (533, 603)
INSERT_EDITOR = (673, 577)
EDITOR_CLOSE = (701, 73)
EDITOR_PANEL = (68, 96, 644, 476)  # where the editor window's content starts, and its size


def child_windows(run):
    """The Win32 child windows of the program's window, as the lister run
    under Wine sees them: (class, parent's class, shown, x, y, width, height)."""
    result = subprocess.run(["wine", run.lister, TITLE], env=run.env, capture_output=True, text=True, timeout=60)
    out = []
    for line in result.stdout.splitlines():
        parts = line.split()
        if len(parts) == 7:
            out.append((parts[0], parts[1], parts[2] == "1") + tuple(int(v) for v in parts[3:]))
    return out


def plugin_editor_window(run):
    """The plug-in's own window inside the program's editor window, both
    shown: its rectangle (x, y, width, height), or None."""
    windows = child_windows(run)
    holder = [w for w in windows if w[0] == "QuorindelPluginEditor" and w[1] == "GLFW30" and w[2]]
    inner = [w for w in windows if w[0] == "QuorindelTestPluginEditor" and w[1] == "QuorindelPluginEditor" and w[2]]
    return inner[0][3:] if holder and inner else None


def open_editor(run, display, window, button, what):
    """Clicks `button` until the plug-in's editor shows as a child window of
    the program's window; returns the plug-in window's rectangle."""
    for _ in range(3):
        display.click(window, *button, HOLD)
        rect = wait_until(lambda: plugin_editor_window(run), 15, 0.5)
        if rect:
            break
    else:
        raise Failure("the editor of %s did not open as a Win32 child window of the program's window" % what)
    x, y, width, height = rect
    px, py, pw, ph = EDITOR_PANEL
    if not (px <= x and py <= y and x + width <= px + pw and y + height <= py + ph and width > 100 and height > 100):
        raise Failure("the editor of %s is not inside its panel: %s" % (what, rect))
    log("The editor of %s is a Win32 child window of the program's window at %s" % (what, rect))
    return rect


def close_editor(run, display, window, what):
    """The editor window's close button destroys the plug-in's window; the
    program answers it, so its UI thread did not hang opening the editor."""
    for _ in range(3):
        display.click(window, *EDITOR_CLOSE, HOLD)
        if wait_until(lambda: not any(w[0] == "QuorindelPluginEditor" for w in child_windows(run)), 15, 0.5):
            log("The editor of %s closed" % what)
            return
    raise Failure("the editor of %s did not close (the program's UI thread may hang)" % what)


def check_editors(run, display, window):
    """The instrument's editor and the editor of an insert, "Test Gain", open
    as Win32 child windows of the program's window and close again; a click
    inside the insert's editor sets its Gain to 0.5, which the slot keeps
    when the editor closes."""
    start = time.monotonic()
    loaded = "Loaded Test Gain as plugin effect insert"
    for _ in range(3):
        display.click(window, GAIN_AS_EFFECT[0], GAIN_AS_EFFECT[1] + rows_below(run), HOLD)
        if wait_until(lambda: loaded in run.output(), 10):
            break
    else:
        raise Failure("\"Test Gain\" was not loaded as an insert from the Plugin Manager")
    display.wheel(window, *RACK, 20)
    open_editor(run, display, window, INSTRUMENT_EDITOR, "the instrument \"Test Notes\"")
    close_editor(run, display, window, "the instrument")
    display.wheel(window, *RACK, -2)
    x, y, width, height = open_editor(run, display, window, INSERT_EDITOR, "the insert \"Test Gain\"")
    display.click(window, x + width // 2, y + height // 2, HOLD)
    time.sleep(1)  # the plug-in hears the click on its next timer tick
    close_editor(run, display, window, "the insert")
    run.timed("editors", start)


def saved_slots(run):
    """Lead's insert and instrument slots in the saved project."""
    try:
        with open(run.project, encoding="utf-8") as f:
            lead = json.load(f)["instruments"][0]
    except (OSError, ValueError, KeyError, IndexError):
        return None, None
    inserts = lead.get("plugin_inserts") or []
    return (inserts[0] if inserts else None), lead.get("plugin_instrument")


def check_edited_slots(run):
    """The saved slots: the insert's Gain at 0.5 (normalized 0.25) in its
    parameters and in the plug-in's state ("QTP1", count, then id and
    double per parameter), the instrument's state written by its editor."""
    insert, instrument = saved_slots(run)
    if insert is None or instrument is None:
        raise Failure("the saved project has no insert or no instrument on Lead")
    gain = [p["normalized"] for p in insert.get("params", []) if p.get("id") == 1]
    state = bytes(insert.get("state", []))
    in_state = None
    if state[:4] == b"QTP1":
        for at in range(8, len(state) - 11, 12):
            if struct.unpack_from("<I", state, at)[0] == 1:
                in_state = struct.unpack_from("<d", state, at + 4)[0]
    log("Saved: the insert's Gain %s (normalized), %s in its state; the instrument's state %s"
        % (gain, in_state, bytes(instrument.get("state", []))[:4]))
    if gain != [0.25] or in_state != 0.5:
        raise Failure("the click in the insert's editor is not in the saved slot")
    if bytes(instrument.get("state", []))[:4] != b"QTP1":
        raise Failure("the instrument's slot holds no state of the plug-in")


def check_save(run, display, window):
    """Save rewrites the project through the program's writer (pretty-printed)."""
    start = time.monotonic()
    wanted = ['"version": 2', '"name": "Tone"']
    if run.clap:
        wanted.append("\\\\.clap\\\\quorindel_test_plugins.clap")
    saved = lambda: all(w in read_text(run.project) for w in wanted)
    for _ in range(3):
        display.click(window, *SAVE, HOLD)
        if wait_until(saved, 5):
            break
    if not saved():
        raise Failure("the project was not saved through the Save button")
    log("Saved through the Save button")
    if run.clap and run.lister:
        check_edited_slots(run)
    run.timed("save", start)


def check_vst3(run, display, window):
    """The VST3 test synth in the VST3 folder of the scan's table ("Common
    Files\\VST3" of the program files) was found by the same scan; the
    Plugin Manager loads it as the selected instrument's generator."""
    start = time.monotonic()
    loaded = "Loaded Quorindel Synth as plugin instrument source (MIDI-driven)"
    for _ in range(3):
        display.click(window, *SYNTH_AS_INSTRUMENT, HOLD)
        if wait_until(lambda: loaded in run.output(), 10):
            break
    else:
        raise Failure("the VST3 synth was not loaded as an instrument from the Plugin Manager")
    log("Scanned and loaded as an instrument: \"%s\"" % loaded)
    run.timed("VST3", start)


def check_close(run, display, window):
    """Closing the window ends the program with exit code 0 after the exit
    autosave."""
    start = time.monotonic()
    if not display.close(window):
        raise Failure("cannot ask the window to close")
    try:
        code = run.program.wait(EXIT_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not exit within %d s of WM_DELETE_WINDOW" % EXIT_TIMEOUT)
    if code != 0:
        raise Failure("the program ended with exit code %d, expected 0" % code)
    autosave = read_text(os.path.join(run.data, "autosave.json"))
    if '"name": "Tone"' not in autosave:
        raise Failure("no exit autosave of the opened project in %s" % run.data)
    if run.clap and run.vst3 and "QuorindelSynth.vst3" not in autosave:
        raise Failure("the exit autosave does not hold the VST3 synth")
    log("Closed: exit autosave written, exit code 0")
    run.timed("close", start)


def main():
    if len(sys.argv) not in (3, 4, 5, 6):
        print("usage: wine_end_to_end.py <quorindel.exe> <work folder> [<test .clap> [<window lister .exe> "
              "[<VST3 synth bundle>]]]", file=sys.stderr)
        return 1
    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY")
        return 77
    for tool, why in (("wine", "wine"), ("wineserver", "wine"), ("jackd", "JACK (jackd2)"),
                      ("jack_rec", "JACK (jackd2)"), ("jack_lsp", "JACK (jackd2)")):
        if shutil.which(tool) is None:
            print("SKIP: no %s (%s)" % (tool, why))
            return 77
    if not glob.glob("/usr/lib/*/alsa-lib/libasound_module_pcm_jack.so"):
        print("SKIP: no ALSA JACK device (libasound2-plugins)")
        return 77
    run = Run(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) >= 4 else None,
              sys.argv[4] if len(sys.argv) >= 5 else None, sys.argv[5] if len(sys.argv) == 6 else None)
    display = window = None
    try:
        display = x11.Display()
        run.prepare()
        window = run.start_program(display)
        time.sleep(2)  # first frames: the project opens
        display.click(window, *EMPTY, HOLD)  # no window manager: a click gives the window the keyboard
        check_sound(run, display, window)
        check_midi(run, display, window)
        if run.clap:
            check_plugin(run, display, window)
            if run.lister:
                check_editors(run, display, window)
        check_save(run, display, window)
        if run.clap and run.vst3:
            check_vst3(run, display, window)
        check_close(run, display, window)
        log("Timings (s): " + ", ".join("%s %.1f" % item for item in run.started.items()))
        log("PASS: opened, played and heard, MIDI input%s%s%s, saved, autosaved on close, exit code 0"
            % (", plug-in scanned and loaded" if run.clap else "",
               ", editors opened, edited and closed" if run.clap and run.lister else "",
               ", VST3 synth loaded" if run.clap and run.vst3 else ""))
        return 0
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        if display is not None and window:
            # What the window showed when the check gave up, for whoever reads the failure.
            attrs = display.attributes(window)
            shot = display.grab(window, 0, 0, attrs.width, attrs.height) if attrs is not None else None
            if shot is not None:
                path = os.path.join(run.work, "failure.ppm")
                shot.write_ppm(path)
                print("The window at the failure: %s" % path, file=sys.stderr)
        return 1
    finally:
        run.stop()


if __name__ == "__main__":
    sys.exit(main())
