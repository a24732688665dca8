#!/usr/bin/env python3
"""Turns the trace of the program's Tcl commands at start (tcl_trace.c) into same_look.tcl:
the same window, built by the same Tk commands with the same options, in plain Tcl/Tk, with the
sliders dragged by a few lines of Tcl instead of the program's C++.

What is left out: queries whose answers the program used (their results are already in the
later commands), the window icons (they do not show in the window), and the program's own
commands, which become Tcl procs: the sliders' press, motion and release, and empty procs for
every other binding (a thin window's buttons would call something; the benchmarks never click
them).

Usage: make_same_look.py TRACE > same_look.tcl
"""
import re
import sys

QUERIES = [
    r"^winfo ", r"^wm state \.$", r"^wm frame ", r"^wm geometry \.$", r"^font metrics ",
    r"^ttk::style element names$", r"^\S+ cget ", r"^\S+ current$", r"^image create photo ",
    r"^wm iconphoto ", r"^destroy \.$",
]

SLIDERS = {  # the row's label, as traced, to its key, range and default
    "    亮 度": ("brightness", 0.0, 2.0),
    "   对比度": ("contrast", 0.0, 2.0),
    "Gamma 红": ("gamma_r", 0.1, 5.0),
    "Gamma 绿": ("gamma_g", 0.1, 5.0),
    "Gamma 蓝": ("gamma_b", 0.1, 5.0),
}

HEADER = r'''# The main window of Lumivane written in plain Tcl/Tk: the same widgets with the same options
# (made from a trace of the program's own Tk commands by make_same_look.py; do not edit by hand),
# and the sliders dragged in Tcl. A motion moves the slider's fill and handle (with the gamma lock,
# the other two gamma sliders too), shows the value in the chip and the status line, as the program
# does. Plain Tcl can neither compute a ramp cheaply nor write one: the window costs what its look
# costs, and the benchmarks measure the program, which also computes and writes every ramp, against
# it.
namespace eval ::lumivane {}
namespace eval ::sl {
    variable slider  ;# canvas -> {key min max chip}
    variable value   ;# key -> value
    variable canvas  ;# key -> canvas
    variable lock {}
}
proc ::sl::track {c} {
    # The track's ends as the program laid them out (the fill's left end, the track's right end),
    # read once.
    variable ends
    if {![info exists ends($c)]} {
        set xs {}
        foreach {x y} [$c coords 1] {lappend xs $x}
        set ends($c) [list [lindex [$c coords 2] 0] [tcl::mathfunc::max {*}$xs]]
    }
    return $ends($c)
}
proc ::sl::show {c v} {
    variable slider
    lassign $slider($c) key min max chip
    lassign [track $c] x0 x1
    set ratio [expr {$max == $min ? 0.0 : max(0.0, min(1.0, ($v - $min) / ($max - $min)))}]
    set hx [expr {$x0 + $ratio * ($x1 - $x0)}]
    $c coords 2 $x0 9.5 [expr {max($hx, $x0 + 0.5)}] 14.5
    $c coords 3 [expr {$hx - 11.0}] 1.0 [expr {$hx + 11.0}] 23.0
    set text [format %.2f $v]
    if {[$chip cget -text] ne $text} {
        $chip configure -text $text -foreground [expr {$text eq "1.00" ? "#3ec97a" : "#a78bfa"}]
    }
}
proc ::sl::move {c x} {
    variable slider
    variable value
    variable canvas
    lassign $slider($c) key min max chip
    lassign [track $c] x0 x1
    set v [expr {$min + max(0.0, min(1.0, ($x - $x0) / ($x1 - $x0))) * ($max - $min)}]
    if {$v == $value($key)} return
    set keys [list $key]
    if {[set $::sl::lock] && $key in {gamma_r gamma_g gamma_b}} {set keys {gamma_r gamma_g gamma_b}}
    foreach k $keys {
        set value($k) $v
        show $canvas($k) $v
    }
    said
}
proc ::sl::said {} {
    # The status line after the first ramp of a drag, as the program says it.
    variable status
    lassign $status var label icon
    set text "已应用  [string trim [lindex [split [set $::sl::monitor_var] :] end]]"
    # The line's text is in a variable, or (var "-") in the label itself.
    set now [expr {$var eq "-" ? [$label cget -text] : [set $var]}]
    if {$now ne $text} {
        if {$var eq "-"} {$label configure -text $text} else {set $var $text}
        $label configure -foreground #3ec97a
        $icon configure -text ✓ -foreground #3ec97a
    }
}
proc ::sl::press {c x} {
    focus $c
    $c itemconfigure 4 -state normal
    move $c $x
}
proc ::sl::release {c} {}
'''


def main():
    lines = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().split("\n")
    out = [HEADER]
    procs = set()
    sliders = []          # canvas paths in creation order
    labels = []           # slider row labels in order
    chips = []            # chip label paths in order
    lock_var = None
    monitor_var = None
    status = None
    for line in lines:
        if not line or line.startswith("#arr "):
            continue
        if any(re.search(q, line) for q in QUERIES):
            continue
        # Set-up of Tcl itself, not of the window.
        if re.match(r"^set (argv|argc|argv0|tcl_interactive) ", line):
            continue
        m = re.match(r"^label (\S+) -text \{?([^}]*?)\}? -font \{\{Microsoft YaHei UI\} 9\} -background #1a1b2a -foreground #e8eaf2$", line)
        if m and m.group(2) in SLIDERS:
            labels.append(m.group(2))
        m = re.match(r"^canvas (\S+\.slider\d+) ", line)
        if m:
            sliders.append(m.group(1))
        m = re.match(r"^label (\S+\.chip\d+\.value\d+) ", line)
        if m:
            chips.append(m.group(1))
        m = re.match(r"^ttk::combobox \S+\.monitors\d+ -textvariable (\S+)", line)
        if m:
            monitor_var = m.group(1)
        m = re.match(r"^label (\.statusbar\d+)\.text\d+ -textvariable (\S+)", line)
        if m:
            bar = m.group(1)
            status = [m.group(2), line.split()[1], None]
        m = re.match(r"^label (\.statusbar\d+\.text\d+) -text ", line)
        if m:
            status = ["-", m.group(1), None]
        m = re.match(r"^label (\.statusbar\d+\.icon\d+) ", line)
        if m:
            icon = m.group(1)
        m = re.match(r"^ttk::checkbutton \S+ -text \{锁定 RGB Gamma 通道\} .*-variable (\S+)", line)
        if m:
            lock_var = m.group(1)
        # The sliders' bindings go to the Tcl drag.
        m = re.match(r"^bind (\S+\.slider\d+) (<[^>]+>) (\{?)(\+?)(::lumivane::\w+)(.*)$", line)
        if m:
            path, event = m.group(1), m.group(2)
            script = {"<Button-1>": "::sl::press %W %x", "<B1-Motion>": "::sl::move %W %x",
                      "<ButtonRelease-1>": "::sl::release %W"}.get(event)
            if m.group(4):  # a second script for the same event: the drag has it already
                continue
            if script:
                out.append(f"bind {path} {event} {{{script}}}")
                continue
        for name in re.findall(r"::lumivane::\w+", line):
            if name not in procs and not name.startswith("::lumivane::str") and not name.startswith("::lumivane::bool"):
                procs.add(name)
                out.append(f"proc {name} args {{}}")
        out.append(line)
    # What each slider is: its key and range, its chip; the values the window shows at start.
    out.append("")
    for path, label, chip in zip(sliders, labels, chips):
        key, lo, hi = SLIDERS[label]
        out.append(f"set ::sl::slider({path}) {{{key} {lo} {hi} {chip}}}")
        out.append(f"set ::sl::canvas({key}) {path}")
        out.append(f"set ::sl::value({key}) 1.0")
    out.append(f"set ::sl::lock {lock_var}")
    out.append(f"set ::sl::monitor_var {monitor_var}")
    out.append(f"set ::sl::status {{{status[0]} {status[1]} {icon}}}")
    sys.stdout.write("\n".join(out) + "\n")


main()
