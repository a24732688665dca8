# The main window of Lumivane written in plain Tcl/Tk: the same widgets with the same options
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

namespace eval ::lumivane {}
proc ::lumivane::bgerror1 args {}
interp bgerror {} ::lumivane::bgerror1
wm withdraw .
package require msgcat
::msgcat::mclocale zh_cn
apply {args {::msgcat::mcset {*}$args} ::tk} zh_cn &OK 确定
apply {args {::msgcat::mcset {*}$args} ::tk} zh_cn OK 确定
apply {args {::msgcat::mcset {*}$args} ::tk} zh_cn &Yes 是
apply {args {::msgcat::mcset {*}$args} ::tk} zh_cn &No 否
apply {args {::msgcat::mcset {*}$args} ::tk} zh_cn &Cancel 取消
apply {args {::msgcat::mcset {*}$args} ::tk} zh_cn Cancel 取消
wm title . Korvath专用显示器滤镜-支持多显示器
wm resizable . 0 0
wm overrideredirect . 0
wm withdraw .
update idletasks
proc ::lumivane::close2 args {}
wm protocol . WM_DELETE_WINDOW ::lumivane::close2
. configure -background #0f1019
option add *Font {{Microsoft YaHei UI} 9}
option add *TCombobox*Listbox.font {{Microsoft YaHei UI} 10}
option add *TCombobox*Listbox.background #15161f
option add *TCombobox*Listbox.foreground #e8eaf2
option add *TCombobox*Listbox.selectBackground #3d5fa0
option add *TCombobox*Listbox.selectForeground #ffffff
option add *TCombobox*Listbox.borderWidth 0
option add *TCombobox*Listbox.highlightThickness 0
option add *Listbox.background #15161f
option add *Listbox.foreground #e8eaf2
option add *Listbox.selectBackground #3d5fa0
option add *Listbox.selectForeground #ffffff
option add *Listbox.font {Consolas 9}
option add *Listbox.borderWidth 0
option add *Listbox.highlightThickness 1
option add *Listbox.highlightBackground #2a2c3a
option add *Listbox.highlightColor #5a8dee
ttk::style theme use clam
ttk::style configure TFrame -background #0f1019
ttk::style layout Lumivane.Vertical.TScrollbar {Vertical.Scrollbar.trough -sticky ns -children {Vertical.Scrollbar.thumb -expand 1 -sticky nswe}}
ttk::style configure Lumivane.Vertical.TScrollbar -troughcolor #0f1019 -background #3a3d52 -bordercolor #0f1019 -lightcolor #3a3d52 -darkcolor #3a3d52 -gripcount 0
ttk::style map Lumivane.Vertical.TScrollbar -background {pressed #5a8dee active #3d5fa0}
ttk::style map Lumivane.Vertical.TScrollbar -lightcolor {pressed #5a8dee active #3d5fa0}
ttk::style map Lumivane.Vertical.TScrollbar -darkcolor {pressed #5a8dee active #3d5fa0}
ttk::style configure TCombobox -fieldbackground #15161f -background #15161f -foreground #e8eaf2 -bordercolor #2a2c3a -arrowcolor #8a8d9f -selectbackground #15161f -selectforeground #e8eaf2 -insertcolor #e8eaf2 -padding 8 -relief flat
ttk::style map TCombobox -fieldbackground {readonly #15161f focus #1c1d28}
ttk::style map TCombobox -selectbackground {readonly #15161f}
ttk::style map TCombobox -selectforeground {readonly #e8eaf2}
ttk::style map TCombobox -bordercolor {focus #5a8dee hover #5a8dee}
ttk::style map TCombobox -arrowcolor {active #5a8dee hover #5a8dee}
ttk::style configure TCheckbutton -background #1a1b2a -foreground #e8eaf2 -focuscolor #1a1b2a -font {{Microsoft YaHei UI} 10}
ttk::style configure TCheckbutton -indicatorsize 10 -indicatormargin {1 1 4 1} -padding 2
ttk::style map TCheckbutton -background {active #1a1b2a selected #1a1b2a}
ttk::style map TCheckbutton -foreground {active #5a8dee selected #5a8dee}
ttk::style map TCheckbutton -indicatorcolor {selected #5a8dee !selected #15161f}
ttk::style map TCheckbutton -indicatorbackground {selected #5a8dee !selected #15161f}
ttk::style map TCheckbutton -indicatorforeground {selected #ffffff !selected #15161f}
image create bitmap lumivane_focusring_0_1_none -data {#define a_width 62
#define a_height 62
static unsigned char a_bits[] = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
} -foreground #1a1b2a
image create bitmap lumivane_focusring_0_1 -data {#define a_width 62
#define a_height 62
static unsigned char a_bits[] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f };
} -foreground #5a8dee
image create bitmap lumivane_focusring_0_1_lit -data {#define a_width 62
#define a_height 62
static unsigned char a_bits[] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f };
} -foreground #ffffff
ttk::style element create Lumivane.focusring.0.1 image {lumivane_focusring_0_1_none {active focus} lumivane_focusring_0_1_lit focus lumivane_focusring_0_1} -border 1 -padding 0 -width 2 -height 2 -sticky nswe
ttk::style layout TCheckbutton {Lumivane.focusring.0.1 -sticky nswe -children {Checkbutton.padding -sticky nswe -children {Checkbutton.indicator -side left -sticky {} Checkbutton.focus -side left -sticky w -children {Checkbutton.label -sticky nswe}}}}
ttk::style configure TCombobox -lightcolor #15161f -darkcolor #15161f
ttk::style map TCombobox -lightcolor {focus #15161f}
ttk::style map TCombobox -darkcolor {focus #15161f}
image create bitmap lumivane_arrow -data {#define a_width 9
#define a_height 5
static unsigned char a_bits[] = { 0xff, 0x01, 0xfe, 0x00, 0x7c, 0x00, 0x38, 0x00, 0x10, 0x00 };
} -foreground #8a8d9f
image create bitmap lumivane_arrow_lit -data {#define a_width 9
#define a_height 5
static unsigned char a_bits[] = { 0xff, 0x01, 0xfe, 0x00, 0x7c, 0x00, 0x38, 0x00, 0x10, 0x00 };
} -foreground #5a8dee
ttk::style element create Lumivane.Combobox.downarrow image {lumivane_arrow active lumivane_arrow_lit hover lumivane_arrow_lit} -sticky {} -padding {4 0}
ttk::style layout TCombobox {Combobox.field -sticky nswe -children {Lumivane.Combobox.downarrow -side right -sticky ns Combobox.padding -expand 1 -sticky nswe -children {Combobox.textarea -sticky nswe}}}
ttk::style configure TCheckbutton -upperbordercolor #2a2c3a -lowerbordercolor #2a2c3a
ttk::style map TCheckbutton -upperbordercolor {selected #5a8dee}
ttk::style map TCheckbutton -lowerbordercolor {selected #5a8dee}
option add *TCombobox*Listbox.activeStyle none
ttk::style configure ComboboxPopdownFrame -background #15161f -bordercolor #2a2c3a -lightcolor #2a2c3a -darkcolor #2a2c3a -relief solid -borderwidth 1
ttk::style configure Outline.primary.TButton -background #1a1b2a -foreground #5a8dee -bordercolor #5a8dee -borderwidth 1 -focuscolor #1a1b2a -focusthickness 0 -font {{Microsoft YaHei UI} 9 bold} -padding {8 5} -relief solid
ttk::style map Outline.primary.TButton -background {active #5a8dee pressed #5a8dee}
ttk::style map Outline.primary.TButton -foreground {active #ffffff disabled #8a8d9f}
ttk::style map Outline.primary.TButton -bordercolor {active #5a8dee hover #5a8dee}
image create bitmap lumivane_focusring_1_1_none -data {#define a_width 64
#define a_height 64
static unsigned char a_bits[] = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
} -foreground #1a1b2a
image create bitmap lumivane_focusring_1_1 -data {#define a_width 64
#define a_height 64
static unsigned char a_bits[] = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
} -foreground #5a8dee
image create bitmap lumivane_focusring_1_1_lit -data {#define a_width 64
#define a_height 64
static unsigned char a_bits[] = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
} -foreground #ffffff
ttk::style element create Lumivane.focusring.1.1 image {lumivane_focusring_1_1_none {active focus} lumivane_focusring_1_1_lit focus lumivane_focusring_1_1} -border 2 -padding 0 -width 4 -height 4 -sticky nswe
ttk::style layout Outline.primary.TButton {Button.border -sticky nswe -border 1 -children {Lumivane.focusring.1.1 -sticky nswe -children {Button.focus -sticky nswe -children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}}}}
ttk::style configure Outline.success.TButton -background #1a1b2a -foreground #3ec97a -bordercolor #3ec97a -borderwidth 1 -focuscolor #1a1b2a -focusthickness 0 -font {{Microsoft YaHei UI} 9 bold} -padding {8 5} -relief solid
ttk::style map Outline.success.TButton -background {active #3ec97a pressed #3ec97a}
ttk::style map Outline.success.TButton -foreground {active #ffffff disabled #8a8d9f}
ttk::style map Outline.success.TButton -bordercolor {active #3ec97a hover #3ec97a}
ttk::style layout Outline.success.TButton {Button.border -sticky nswe -border 1 -children {Lumivane.focusring.1.1 -sticky nswe -children {Button.focus -sticky nswe -children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}}}}
ttk::style configure Outline.warning.TButton -background #1a1b2a -foreground #f59e0b -bordercolor #f59e0b -borderwidth 1 -focuscolor #1a1b2a -focusthickness 0 -font {{Microsoft YaHei UI} 9 bold} -padding {8 5} -relief solid
ttk::style map Outline.warning.TButton -background {active #f59e0b pressed #f59e0b}
ttk::style map Outline.warning.TButton -foreground {active #ffffff disabled #8a8d9f}
ttk::style map Outline.warning.TButton -bordercolor {active #f59e0b hover #f59e0b}
ttk::style layout Outline.warning.TButton {Button.border -sticky nswe -border 1 -children {Lumivane.focusring.1.1 -sticky nswe -children {Button.focus -sticky nswe -children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}}}}
ttk::style configure Outline.danger.TButton -background #1a1b2a -foreground #ef4444 -bordercolor #ef4444 -borderwidth 1 -focuscolor #1a1b2a -focusthickness 0 -font {{Microsoft YaHei UI} 9 bold} -padding {8 5} -relief solid
ttk::style map Outline.danger.TButton -background {active #ef4444 pressed #ef4444}
ttk::style map Outline.danger.TButton -foreground {active #ffffff disabled #8a8d9f}
ttk::style map Outline.danger.TButton -bordercolor {active #ef4444 hover #ef4444}
ttk::style layout Outline.danger.TButton {Button.border -sticky nswe -border 1 -children {Lumivane.focusring.1.1 -sticky nswe -children {Button.focus -sticky nswe -children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}}}}
ttk::style configure Outline.accent.TButton -background #1a1b2a -foreground #a78bfa -bordercolor #a78bfa -borderwidth 1 -focuscolor #1a1b2a -focusthickness 0 -font {{Microsoft YaHei UI} 9 bold} -padding {8 5} -relief solid
ttk::style map Outline.accent.TButton -background {active #a78bfa pressed #a78bfa}
ttk::style map Outline.accent.TButton -foreground {active #ffffff disabled #8a8d9f}
ttk::style map Outline.accent.TButton -bordercolor {active #a78bfa hover #a78bfa}
ttk::style layout Outline.accent.TButton {Button.border -sticky nswe -border 1 -children {Lumivane.focusring.1.1 -sticky nswe -children {Button.focus -sticky nswe -children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}}}}
ttk::style configure . -background #0f1019 -foreground #e8eaf2
ttk::style configure TLabel -background #0f1019 -foreground #e8eaf2 -font {{Microsoft YaHei UI} 9}
ttk::style configure TButton -background #1a1b2a -foreground #e8eaf2 -bordercolor #2a2c3a -lightcolor #1a1b2a -darkcolor #1a1b2a -focuscolor #5a8dee -font {{Microsoft YaHei UI} 9} -padding {10 4}
ttk::style map TButton -background {pressed #5a8dee active #3d5fa0}
ttk::style map TButton -foreground {active #ffffff}
ttk::style map TButton -bordercolor {focus #5a8dee active #5a8dee}
ttk::style map TButton -lightcolor {pressed #5a8dee active #3d5fa0}
ttk::style map TButton -darkcolor {pressed #5a8dee active #3d5fa0}
option add *Dialog.msg.font {{Microsoft YaHei UI} 10}
option add *Dialog.dtl.font {{Microsoft YaHei UI} 9}
proc ::lumivane::bind3 args {}
bind . <Map> {::lumivane::bind3 %W}
proc ::lumivane::bind4 args {}
bind . <Button-4> {::lumivane::bind4 %W}
proc ::lumivane::bind5 args {}
bind . <Button-5> {::lumivane::bind5 %W}
proc ::lumivane::bind6 args {}
bind . <FocusIn> {::lumivane::bind6 %W}
proc ::lumivane::bind7 args {}
bind . <MouseWheel> {::lumivane::bind7 %W %D}
bind TCombobox <MouseWheel> {}
bind TCombobox <Button-4> {}
bind TCombobox <Button-5> {}
frame .titlebar8 -background #15161f -height 36
pack .titlebar8 -side top -fill x
pack propagate .titlebar8 0
label .titlebar8.caption9 -text Korvath专用显示器滤镜-支持多显示器 -font {{Microsoft YaHei UI} 10 bold} -background #15161f -foreground #ffffff
pack .titlebar8.caption9 -side left -padx {14 8} -pady 8
frame .titlebar8.buttons10 -background #15161f
pack .titlebar8.buttons10 -side right
label .titlebar8.buttons10.button11 -text ─ -font {{Segoe UI} 12} -background #15161f -foreground #5a8dee -width 4 -cursor hand2 -padx 4 -pady 4
pack .titlebar8.buttons10.button11 -side left
proc ::lumivane::bind12 args {}
bind .titlebar8.buttons10.button11 <Enter> ::lumivane::bind12
proc ::lumivane::bind13 args {}
bind .titlebar8.buttons10.button11 <Leave> ::lumivane::bind13
proc ::lumivane::bind14 args {}
bind .titlebar8.buttons10.button11 <Button-1> ::lumivane::bind14
proc ::lumivane::bind15 args {}
bind .titlebar8 <Button-1> {::lumivane::bind15 %X %Y %x %y %W}
proc ::lumivane::bind16 args {}
bind .titlebar8 <B1-Motion> {::lumivane::bind16 %X %Y}
proc ::lumivane::bind17 args {}
bind .titlebar8 <ButtonRelease-1> ::lumivane::bind17
proc ::lumivane::bind18 args {}
bind .titlebar8.caption9 <Button-1> {::lumivane::bind18 %X %Y %x %y %W}
proc ::lumivane::bind19 args {}
bind .titlebar8.caption9 <B1-Motion> {::lumivane::bind19 %X %Y}
proc ::lumivane::bind20 args {}
bind .titlebar8.caption9 <ButtonRelease-1> ::lumivane::bind20
frame .body21 -background #0f1019
pack .body21 -side top -fill both -expand 1 -padx 10 -pady {10 6}
frame .body21.card22 -background #1a1b2a -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
pack .body21.card22 -fill x -pady {0 8}
frame .body21.card22.head23 -background #1a1b2a
pack .body21.card22.head23 -fill x -padx 10 -pady 10
grid columnconfigure .body21.card22.head23 1 -weight 1
frame .body21.card22.head23.title24 -background #1a1b2a
grid .body21.card22.head23.title24 -row 0 -column 0 -sticky w
label .body21.card22.head23.title24.icon25 -text 🖥 -font {{Segoe UI Emoji} 12} -background #1a1b2a -foreground #5a8dee
pack .body21.card22.head23.title24.icon25 -side left -padx {0 6}
label .body21.card22.head23.title24.text26 -text 显示器选择 -font {{Microsoft YaHei UI} 12 bold} -background #1a1b2a -foreground #ffffff
pack .body21.card22.head23.title24.text26 -side left
label .body21.card22.head23.guide27 -text Korvath攻略 -font {{Microsoft YaHei UI} 9 bold underline} -background #1a1b2a -foreground #5a8dee -cursor hand2
grid .body21.card22.head23.guide27 -row 0 -column 1 -sticky e -padx {8 0}
label .body21.card22.head23.host28 -text korvath.example.com -font {{Segoe UI} 9} -background #1a1b2a -foreground #5a8dee -cursor hand2
grid .body21.card22.head23.host28 -row 0 -column 2 -sticky e -padx {6 0}
proc ::lumivane::bind29 args {}
bind .body21.card22.head23.guide27 <Button-1> ::lumivane::bind29
proc ::lumivane::bind30 args {}
bind .body21.card22.head23.host28 <Button-1> ::lumivane::bind30
set ::lumivane::str31 {}
ttk::combobox .body21.card22.monitors32 -textvariable ::lumivane::str31 -state readonly -values {{显示器 1: screen}}
pack .body21.card22.monitors32 -fill x -padx 10 -pady {0 10}
set ::lumivane::str31 {显示器 1: screen}
proc ::lumivane::bind33 args {}
bind .body21.card22.monitors32 <<ComboboxSelected>> ::lumivane::bind33
frame .body21.card34 -background #1a1b2a -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
pack .body21.card34 -fill x -pady {0 8}
frame .body21.card34.title35 -background #1a1b2a
label .body21.card34.title35.icon36 -text ✛ -font {{Segoe UI Emoji} 13} -background #1a1b2a -foreground #a78bfa
pack .body21.card34.title35.icon36 -side left -padx {14 6} -pady 10
label .body21.card34.title35.text37 -text 调节参数 -font {{Microsoft YaHei UI} 12 bold} -background #1a1b2a -foreground #ffffff
pack .body21.card34.title35.text37 -side left -pady 10
pack .body21.card34.title35 -fill x
frame .body21.card34.body38 -background #1a1b2a
pack .body21.card34.body38 -fill x -padx 10 -pady {0 10}
frame .body21.card34.body38.row39 -background #1a1b2a
pack .body21.card34.body38.row39 -fill x -pady 3
grid columnconfigure .body21.card34.body38.row39 0 -minsize 90
grid columnconfigure .body21.card34.body38.row39 1 -weight 1
grid columnconfigure .body21.card34.body38.row39 2 -minsize 68
frame .body21.card34.body38.row39.label40 -background #1a1b2a
grid .body21.card34.body38.row39.label40 -row 0 -column 0 -sticky w -padx {0 6}
canvas .body21.card34.body38.row39.label40.icon41 -width 14 -height 14 -background #1a1b2a -highlightthickness 0 -borderwidth 0
.body21.card34.body38.row39.label40.icon41 create oval 2 2 12 12 -fill #1a1b2a -outline #f59e0b -width 2
pack .body21.card34.body38.row39.label40.icon41 -side left -padx {0 6}
label .body21.card34.body38.row39.label40.text42 -text {    亮 度} -font {{Microsoft YaHei UI} 9} -background #1a1b2a -foreground #e8eaf2
pack .body21.card34.body38.row39.label40.text42 -side left
canvas .body21.card34.body38.row39.slider43 -height 24 -background #1a1b2a -highlightthickness 0 -borderwidth 0 -cursor hand2
proc ::lumivane::bind44 args {}
bind .body21.card34.body38.row39.slider43 <Configure> {::lumivane::bind44 %w}
bind .body21.card34.body38.row39.slider43 <Button-1> {::sl::press %W %x}
bind .body21.card34.body38.row39.slider43 <B1-Motion> {::sl::move %W %x}
bind .body21.card34.body38.row39.slider43 <ButtonRelease-1> {::sl::release %W}
proc ::lumivane::bind49 args {}
bind .body21.card34.body38.row39.slider43 <FocusIn> ::lumivane::bind49
proc ::lumivane::bind50 args {}
bind .body21.card34.body38.row39.slider43 <FocusOut> ::lumivane::bind50
proc ::lumivane::bind51 args {}
bind .body21.card34.body38.row39.slider43 <Left> ::lumivane::bind51
proc ::lumivane::bind52 args {}
bind .body21.card34.body38.row39.slider43 <Right> ::lumivane::bind52
proc ::lumivane::bind53 args {}
bind .body21.card34.body38.row39.slider43 <Shift-Left> ::lumivane::bind53
proc ::lumivane::bind54 args {}
bind .body21.card34.body38.row39.slider43 <Shift-Right> ::lumivane::bind54
proc ::lumivane::bind55 args {}
bind .body21.card34.body38.row39.slider43 <Home> ::lumivane::bind55
proc ::lumivane::bind56 args {}
bind .body21.card34.body38.row39.slider43 <End> ::lumivane::bind56
proc ::lumivane::bind57 args {}
bind .body21.card34.body38.row39.slider43 <Button-4> ::lumivane::bind57
proc ::lumivane::bind58 args {}
bind .body21.card34.body38.row39.slider43 <Button-5> ::lumivane::bind58
proc ::lumivane::bind59 args {}
bind .body21.card34.body38.row39.slider43 <MouseWheel> {::lumivane::bind59 %D}
grid .body21.card34.body38.row39.slider43 -row 0 -column 1 -sticky ew -padx 2 -ipady 2
frame .body21.card34.body38.row39.chip60 -background #15161f -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
label .body21.card34.body38.row39.chip60.value61 -text 1.00 -font {Consolas 10 bold} -background #15161f -foreground #3ec97a -padx 10 -pady 2
pack .body21.card34.body38.row39.chip60.value61
.body21.card34.body38.row39.chip60.value61 configure -width 5
grid .body21.card34.body38.row39.chip60 -row 0 -column 2 -padx {6 0}
proc ::lumivane::bind62 args {}
bind .body21.card34.body38.row39.chip60 <Double-Button-1> ::lumivane::bind62
proc ::lumivane::bind63 args {}
bind .body21.card34.body38.row39.chip60.value61 <Double-Button-1> ::lumivane::bind63
frame .body21.card34.body38.row64 -background #1a1b2a
pack .body21.card34.body38.row64 -fill x -pady 3
grid columnconfigure .body21.card34.body38.row64 0 -minsize 90
grid columnconfigure .body21.card34.body38.row64 1 -weight 1
grid columnconfigure .body21.card34.body38.row64 2 -minsize 68
frame .body21.card34.body38.row64.label65 -background #1a1b2a
grid .body21.card34.body38.row64.label65 -row 0 -column 0 -sticky w -padx {0 6}
canvas .body21.card34.body38.row64.label65.icon66 -width 14 -height 14 -background #1a1b2a -highlightthickness 0 -borderwidth 0
.body21.card34.body38.row64.label65.icon66 create oval 2 2 12 12 -fill #1a1b2a -outline #8a8d9f -width 2
.body21.card34.body38.row64.label65.icon66 create arc 2 2 12 12 -start 90 -extent 180 -fill #8a8d9f -outline #8a8d9f
pack .body21.card34.body38.row64.label65.icon66 -side left -padx {0 6}
label .body21.card34.body38.row64.label65.text67 -text {   对比度} -font {{Microsoft YaHei UI} 9} -background #1a1b2a -foreground #e8eaf2
pack .body21.card34.body38.row64.label65.text67 -side left
canvas .body21.card34.body38.row64.slider68 -height 24 -background #1a1b2a -highlightthickness 0 -borderwidth 0 -cursor hand2
proc ::lumivane::bind69 args {}
bind .body21.card34.body38.row64.slider68 <Configure> {::lumivane::bind69 %w}
bind .body21.card34.body38.row64.slider68 <Button-1> {::sl::press %W %x}
bind .body21.card34.body38.row64.slider68 <B1-Motion> {::sl::move %W %x}
bind .body21.card34.body38.row64.slider68 <ButtonRelease-1> {::sl::release %W}
proc ::lumivane::bind74 args {}
bind .body21.card34.body38.row64.slider68 <FocusIn> ::lumivane::bind74
proc ::lumivane::bind75 args {}
bind .body21.card34.body38.row64.slider68 <FocusOut> ::lumivane::bind75
proc ::lumivane::bind76 args {}
bind .body21.card34.body38.row64.slider68 <Left> ::lumivane::bind76
proc ::lumivane::bind77 args {}
bind .body21.card34.body38.row64.slider68 <Right> ::lumivane::bind77
proc ::lumivane::bind78 args {}
bind .body21.card34.body38.row64.slider68 <Shift-Left> ::lumivane::bind78
proc ::lumivane::bind79 args {}
bind .body21.card34.body38.row64.slider68 <Shift-Right> ::lumivane::bind79
proc ::lumivane::bind80 args {}
bind .body21.card34.body38.row64.slider68 <Home> ::lumivane::bind80
proc ::lumivane::bind81 args {}
bind .body21.card34.body38.row64.slider68 <End> ::lumivane::bind81
proc ::lumivane::bind82 args {}
bind .body21.card34.body38.row64.slider68 <Button-4> ::lumivane::bind82
proc ::lumivane::bind83 args {}
bind .body21.card34.body38.row64.slider68 <Button-5> ::lumivane::bind83
proc ::lumivane::bind84 args {}
bind .body21.card34.body38.row64.slider68 <MouseWheel> {::lumivane::bind84 %D}
grid .body21.card34.body38.row64.slider68 -row 0 -column 1 -sticky ew -padx 2 -ipady 2
frame .body21.card34.body38.row64.chip85 -background #15161f -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
label .body21.card34.body38.row64.chip85.value86 -text 1.00 -font {Consolas 10 bold} -background #15161f -foreground #3ec97a -padx 10 -pady 2
pack .body21.card34.body38.row64.chip85.value86
.body21.card34.body38.row64.chip85.value86 configure -width 5
grid .body21.card34.body38.row64.chip85 -row 0 -column 2 -padx {6 0}
proc ::lumivane::bind87 args {}
bind .body21.card34.body38.row64.chip85 <Double-Button-1> ::lumivane::bind87
proc ::lumivane::bind88 args {}
bind .body21.card34.body38.row64.chip85.value86 <Double-Button-1> ::lumivane::bind88
frame .body21.card34.body38.row89 -background #1a1b2a
pack .body21.card34.body38.row89 -fill x -pady 3
grid columnconfigure .body21.card34.body38.row89 0 -minsize 90
grid columnconfigure .body21.card34.body38.row89 1 -weight 1
grid columnconfigure .body21.card34.body38.row89 2 -minsize 68
frame .body21.card34.body38.row89.label90 -background #1a1b2a
grid .body21.card34.body38.row89.label90 -row 0 -column 0 -sticky w -padx {0 6}
canvas .body21.card34.body38.row89.label90.icon91 -width 14 -height 14 -background #1a1b2a -highlightthickness 0 -borderwidth 0
.body21.card34.body38.row89.label90.icon91 create oval 2 2 12 12 -fill #ef4444 -outline {}
pack .body21.card34.body38.row89.label90.icon91 -side left -padx {0 6}
label .body21.card34.body38.row89.label90.text92 -text {Gamma 红} -font {{Microsoft YaHei UI} 9} -background #1a1b2a -foreground #e8eaf2
pack .body21.card34.body38.row89.label90.text92 -side left
canvas .body21.card34.body38.row89.slider93 -height 24 -background #1a1b2a -highlightthickness 0 -borderwidth 0 -cursor hand2
proc ::lumivane::bind94 args {}
bind .body21.card34.body38.row89.slider93 <Configure> {::lumivane::bind94 %w}
bind .body21.card34.body38.row89.slider93 <Button-1> {::sl::press %W %x}
bind .body21.card34.body38.row89.slider93 <B1-Motion> {::sl::move %W %x}
bind .body21.card34.body38.row89.slider93 <ButtonRelease-1> {::sl::release %W}
proc ::lumivane::bind99 args {}
bind .body21.card34.body38.row89.slider93 <FocusIn> ::lumivane::bind99
proc ::lumivane::bind100 args {}
bind .body21.card34.body38.row89.slider93 <FocusOut> ::lumivane::bind100
proc ::lumivane::bind101 args {}
bind .body21.card34.body38.row89.slider93 <Left> ::lumivane::bind101
proc ::lumivane::bind102 args {}
bind .body21.card34.body38.row89.slider93 <Right> ::lumivane::bind102
proc ::lumivane::bind103 args {}
bind .body21.card34.body38.row89.slider93 <Shift-Left> ::lumivane::bind103
proc ::lumivane::bind104 args {}
bind .body21.card34.body38.row89.slider93 <Shift-Right> ::lumivane::bind104
proc ::lumivane::bind105 args {}
bind .body21.card34.body38.row89.slider93 <Home> ::lumivane::bind105
proc ::lumivane::bind106 args {}
bind .body21.card34.body38.row89.slider93 <End> ::lumivane::bind106
proc ::lumivane::bind107 args {}
bind .body21.card34.body38.row89.slider93 <Button-4> ::lumivane::bind107
proc ::lumivane::bind108 args {}
bind .body21.card34.body38.row89.slider93 <Button-5> ::lumivane::bind108
proc ::lumivane::bind109 args {}
bind .body21.card34.body38.row89.slider93 <MouseWheel> {::lumivane::bind109 %D}
grid .body21.card34.body38.row89.slider93 -row 0 -column 1 -sticky ew -padx 2 -ipady 2
frame .body21.card34.body38.row89.chip110 -background #15161f -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
label .body21.card34.body38.row89.chip110.value111 -text 1.00 -font {Consolas 10 bold} -background #15161f -foreground #3ec97a -padx 10 -pady 2
pack .body21.card34.body38.row89.chip110.value111
.body21.card34.body38.row89.chip110.value111 configure -width 5
grid .body21.card34.body38.row89.chip110 -row 0 -column 2 -padx {6 0}
proc ::lumivane::bind112 args {}
bind .body21.card34.body38.row89.chip110 <Double-Button-1> ::lumivane::bind112
proc ::lumivane::bind113 args {}
bind .body21.card34.body38.row89.chip110.value111 <Double-Button-1> ::lumivane::bind113
frame .body21.card34.body38.row114 -background #1a1b2a
pack .body21.card34.body38.row114 -fill x -pady 3
grid columnconfigure .body21.card34.body38.row114 0 -minsize 90
grid columnconfigure .body21.card34.body38.row114 1 -weight 1
grid columnconfigure .body21.card34.body38.row114 2 -minsize 68
frame .body21.card34.body38.row114.label115 -background #1a1b2a
grid .body21.card34.body38.row114.label115 -row 0 -column 0 -sticky w -padx {0 6}
canvas .body21.card34.body38.row114.label115.icon116 -width 14 -height 14 -background #1a1b2a -highlightthickness 0 -borderwidth 0
.body21.card34.body38.row114.label115.icon116 create oval 2 2 12 12 -fill #3ec97a -outline {}
pack .body21.card34.body38.row114.label115.icon116 -side left -padx {0 6}
label .body21.card34.body38.row114.label115.text117 -text {Gamma 绿} -font {{Microsoft YaHei UI} 9} -background #1a1b2a -foreground #e8eaf2
pack .body21.card34.body38.row114.label115.text117 -side left
canvas .body21.card34.body38.row114.slider118 -height 24 -background #1a1b2a -highlightthickness 0 -borderwidth 0 -cursor hand2
proc ::lumivane::bind119 args {}
bind .body21.card34.body38.row114.slider118 <Configure> {::lumivane::bind119 %w}
bind .body21.card34.body38.row114.slider118 <Button-1> {::sl::press %W %x}
bind .body21.card34.body38.row114.slider118 <B1-Motion> {::sl::move %W %x}
bind .body21.card34.body38.row114.slider118 <ButtonRelease-1> {::sl::release %W}
proc ::lumivane::bind124 args {}
bind .body21.card34.body38.row114.slider118 <FocusIn> ::lumivane::bind124
proc ::lumivane::bind125 args {}
bind .body21.card34.body38.row114.slider118 <FocusOut> ::lumivane::bind125
proc ::lumivane::bind126 args {}
bind .body21.card34.body38.row114.slider118 <Left> ::lumivane::bind126
proc ::lumivane::bind127 args {}
bind .body21.card34.body38.row114.slider118 <Right> ::lumivane::bind127
proc ::lumivane::bind128 args {}
bind .body21.card34.body38.row114.slider118 <Shift-Left> ::lumivane::bind128
proc ::lumivane::bind129 args {}
bind .body21.card34.body38.row114.slider118 <Shift-Right> ::lumivane::bind129
proc ::lumivane::bind130 args {}
bind .body21.card34.body38.row114.slider118 <Home> ::lumivane::bind130
proc ::lumivane::bind131 args {}
bind .body21.card34.body38.row114.slider118 <End> ::lumivane::bind131
proc ::lumivane::bind132 args {}
bind .body21.card34.body38.row114.slider118 <Button-4> ::lumivane::bind132
proc ::lumivane::bind133 args {}
bind .body21.card34.body38.row114.slider118 <Button-5> ::lumivane::bind133
proc ::lumivane::bind134 args {}
bind .body21.card34.body38.row114.slider118 <MouseWheel> {::lumivane::bind134 %D}
grid .body21.card34.body38.row114.slider118 -row 0 -column 1 -sticky ew -padx 2 -ipady 2
frame .body21.card34.body38.row114.chip135 -background #15161f -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
label .body21.card34.body38.row114.chip135.value136 -text 1.00 -font {Consolas 10 bold} -background #15161f -foreground #3ec97a -padx 10 -pady 2
pack .body21.card34.body38.row114.chip135.value136
.body21.card34.body38.row114.chip135.value136 configure -width 5
grid .body21.card34.body38.row114.chip135 -row 0 -column 2 -padx {6 0}
proc ::lumivane::bind137 args {}
bind .body21.card34.body38.row114.chip135 <Double-Button-1> ::lumivane::bind137
proc ::lumivane::bind138 args {}
bind .body21.card34.body38.row114.chip135.value136 <Double-Button-1> ::lumivane::bind138
frame .body21.card34.body38.row139 -background #1a1b2a
pack .body21.card34.body38.row139 -fill x -pady 3
grid columnconfigure .body21.card34.body38.row139 0 -minsize 90
grid columnconfigure .body21.card34.body38.row139 1 -weight 1
grid columnconfigure .body21.card34.body38.row139 2 -minsize 68
frame .body21.card34.body38.row139.label140 -background #1a1b2a
grid .body21.card34.body38.row139.label140 -row 0 -column 0 -sticky w -padx {0 6}
canvas .body21.card34.body38.row139.label140.icon141 -width 14 -height 14 -background #1a1b2a -highlightthickness 0 -borderwidth 0
.body21.card34.body38.row139.label140.icon141 create oval 2 2 12 12 -fill #5a8dee -outline {}
pack .body21.card34.body38.row139.label140.icon141 -side left -padx {0 6}
label .body21.card34.body38.row139.label140.text142 -text {Gamma 蓝} -font {{Microsoft YaHei UI} 9} -background #1a1b2a -foreground #e8eaf2
pack .body21.card34.body38.row139.label140.text142 -side left
canvas .body21.card34.body38.row139.slider143 -height 24 -background #1a1b2a -highlightthickness 0 -borderwidth 0 -cursor hand2
proc ::lumivane::bind144 args {}
bind .body21.card34.body38.row139.slider143 <Configure> {::lumivane::bind144 %w}
bind .body21.card34.body38.row139.slider143 <Button-1> {::sl::press %W %x}
bind .body21.card34.body38.row139.slider143 <B1-Motion> {::sl::move %W %x}
bind .body21.card34.body38.row139.slider143 <ButtonRelease-1> {::sl::release %W}
proc ::lumivane::bind149 args {}
bind .body21.card34.body38.row139.slider143 <FocusIn> ::lumivane::bind149
proc ::lumivane::bind150 args {}
bind .body21.card34.body38.row139.slider143 <FocusOut> ::lumivane::bind150
proc ::lumivane::bind151 args {}
bind .body21.card34.body38.row139.slider143 <Left> ::lumivane::bind151
proc ::lumivane::bind152 args {}
bind .body21.card34.body38.row139.slider143 <Right> ::lumivane::bind152
proc ::lumivane::bind153 args {}
bind .body21.card34.body38.row139.slider143 <Shift-Left> ::lumivane::bind153
proc ::lumivane::bind154 args {}
bind .body21.card34.body38.row139.slider143 <Shift-Right> ::lumivane::bind154
proc ::lumivane::bind155 args {}
bind .body21.card34.body38.row139.slider143 <Home> ::lumivane::bind155
proc ::lumivane::bind156 args {}
bind .body21.card34.body38.row139.slider143 <End> ::lumivane::bind156
proc ::lumivane::bind157 args {}
bind .body21.card34.body38.row139.slider143 <Button-4> ::lumivane::bind157
proc ::lumivane::bind158 args {}
bind .body21.card34.body38.row139.slider143 <Button-5> ::lumivane::bind158
proc ::lumivane::bind159 args {}
bind .body21.card34.body38.row139.slider143 <MouseWheel> {::lumivane::bind159 %D}
grid .body21.card34.body38.row139.slider143 -row 0 -column 1 -sticky ew -padx 2 -ipady 2
frame .body21.card34.body38.row139.chip160 -background #15161f -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
label .body21.card34.body38.row139.chip160.value161 -text 1.00 -font {Consolas 10 bold} -background #15161f -foreground #3ec97a -padx 10 -pady 2
pack .body21.card34.body38.row139.chip160.value161
.body21.card34.body38.row139.chip160.value161 configure -width 5
grid .body21.card34.body38.row139.chip160 -row 0 -column 2 -padx {6 0}
proc ::lumivane::bind162 args {}
bind .body21.card34.body38.row139.chip160 <Double-Button-1> ::lumivane::bind162
proc ::lumivane::bind163 args {}
bind .body21.card34.body38.row139.chip160.value161 <Double-Button-1> ::lumivane::bind163
frame .body21.card34.lock164 -background #1a1b2a
pack .body21.card34.lock164 -fill x -padx 10 -pady {0 10}
set ::lumivane::bool165 1
ttk::checkbutton .body21.card34.lock164.link166 -text {锁定 RGB Gamma 通道} -style TCheckbutton -variable ::lumivane::bool165
pack .body21.card34.lock164.link166 -side left
label .body21.card34.lock164.icon167 -text {  🔒} -font {{Segoe UI Emoji} 9} -background #1a1b2a -foreground #8a8d9f
pack .body21.card34.lock164.icon167 -side left
frame .body21.actions168 -background #0f1019
pack .body21.actions168 -fill x -pady {0 8}
proc ::lumivane::action169 args {}
ttk::button .body21.actions168.button170 -text {↻  重置当前显示器} -style Outline.primary.TButton -command ::lumivane::action169
pack .body21.actions168.button170 -side left -fill x -expand 1 -padx {0 6}
proc ::lumivane::action171 args {}
ttk::button .body21.actions168.button172 -text {🖥  重置全部显示器} -style Outline.success.TButton -command ::lumivane::action171
pack .body21.actions168.button172 -side left -fill x -expand 1 -padx {6 6}
proc ::lumivane::action173 args {}
ttk::button .body21.actions168.button174 -text {✓  应用全部显示器} -style Outline.accent.TButton -command ::lumivane::action173
pack .body21.actions168.button174 -side left -fill x -expand 1 -padx {6 0}
frame .body21.card175 -background #1a1b2a -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
pack .body21.card175 -fill x -pady {0 8}
frame .body21.card175.title176 -background #1a1b2a
label .body21.card175.title176.icon177 -text 📁 -font {{Segoe UI Emoji} 13} -background #1a1b2a -foreground #f59e0b
pack .body21.card175.title176.icon177 -side left -padx {14 6} -pady 10
label .body21.card175.title176.text178 -text 配置方案 -font {{Microsoft YaHei UI} 12 bold} -background #1a1b2a -foreground #ffffff
pack .body21.card175.title176.text178 -side left -pady 10
pack .body21.card175.title176 -fill x
frame .body21.card175.body179 -background #1a1b2a
pack .body21.card175.body179 -fill x -padx 10 -pady {0 10}
frame .body21.card175.body179.top180 -background #1a1b2a
pack .body21.card175.body179.top180 -fill x -pady {0 8}
label .body21.card175.body179.top180.label181 -text 方案： -font {{Microsoft YaHei UI} 9 bold} -background #1a1b2a -foreground #f59e0b
pack .body21.card175.body179.top180.label181 -side left -padx {0 4}
set ::lumivane::str182 {}
ttk::combobox .body21.card175.body179.top180.profiles183 -textvariable ::lumivane::str182 -state readonly
pack .body21.card175.body179.top180.profiles183 -side left -fill x -expand 1
.body21.card175.body179.top180.profiles183 configure -values {}
frame .body21.card175.body179.buttons184 -background #1a1b2a
pack .body21.card175.body179.buttons184 -fill x
proc ::lumivane::profile185 args {}
ttk::button .body21.card175.body179.buttons184.button186 -text 保存方案 -style Outline.primary.TButton -command ::lumivane::profile185
grid .body21.card175.body179.buttons184.button186 -row 0 -column 0 -sticky ew
grid columnconfigure .body21.card175.body179.buttons184 0 -weight 1 -uniform buttons
grid columnconfigure .body21.card175.body179.buttons184 1 -minsize 8
proc ::lumivane::profile187 args {}
ttk::button .body21.card175.body179.buttons184.button188 -text 加载方案 -style Outline.primary.TButton -command ::lumivane::profile187
grid .body21.card175.body179.buttons184.button188 -row 0 -column 2 -sticky ew
grid columnconfigure .body21.card175.body179.buttons184 2 -weight 1 -uniform buttons
grid columnconfigure .body21.card175.body179.buttons184 3 -minsize 8
proc ::lumivane::profile189 args {}
ttk::button .body21.card175.body179.buttons184.button190 -text 删除方案 -style Outline.warning.TButton -command ::lumivane::profile189
grid .body21.card175.body179.buttons184.button190 -row 0 -column 4 -sticky ew
grid columnconfigure .body21.card175.body179.buttons184 4 -weight 1 -uniform buttons
grid columnconfigure .body21.card175.body179.buttons184 5 -minsize 8
proc ::lumivane::profile191 args {}
ttk::button .body21.card175.body179.buttons184.button192 -text 绑定快捷键 -style Outline.primary.TButton -command ::lumivane::profile191
grid .body21.card175.body179.buttons184.button192 -row 0 -column 6 -sticky ew
grid columnconfigure .body21.card175.body179.buttons184 6 -weight 1 -uniform buttons
grid columnconfigure .body21.card175.body179.buttons184 7 -minsize 8
proc ::lumivane::profile193 args {}
ttk::button .body21.card175.body179.buttons184.button194 -text 绑定程序 -style Outline.primary.TButton -command ::lumivane::profile193
grid .body21.card175.body179.buttons184.button194 -row 0 -column 8 -sticky ew
grid columnconfigure .body21.card175.body179.buttons184 8 -weight 1 -uniform buttons
frame .body21.card195 -background #1a1b2a -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #3a3d52
pack .body21.card195 -fill x -pady {0 6}
frame .body21.card195.title196 -background #1a1b2a
label .body21.card195.title196.icon197 -text ⌨ -font {{Segoe UI Emoji} 13} -background #1a1b2a -foreground #5a8dee
pack .body21.card195.title196.icon197 -side left -padx {14 6} -pady 10
label .body21.card195.title196.text198 -text 已绑定的快捷键 -font {{Microsoft YaHei UI} 12 bold} -background #1a1b2a -foreground #ffffff
pack .body21.card195.title196.text198 -side left -pady 10
pack .body21.card195.title196 -fill x
frame .body21.card195.title196.actions199 -background #1a1b2a
pack .body21.card195.title196.actions199 -side right -padx {0 10}
set ::lumivane::str200 亮度增加
proc ::lumivane::hotkeys201 args {}
ttk::button .body21.card195.title196.actions199.bind202 -text {⚡ 绑定动作} -style Outline.accent.TButton -command ::lumivane::hotkeys201
pack .body21.card195.title196.actions199.bind202 -side right -padx {8 0}
ttk::combobox .body21.card195.title196.actions199.action203 -textvariable ::lumivane::str200 -values {亮度增加 亮度降低 对比度增加 对比度降低 {Gamma 增加} {Gamma 降低} 重置当前显示器 全部重置 下一个方案 上一个方案} -state readonly -width 12
pack .body21.card195.title196.actions199.action203 -side right
frame .body21.card195.body204 -background #1a1b2a
pack .body21.card195.body204 -fill x -padx 10 -pady {0 10}
listbox .body21.card195.body204.list205 -height 6 -font {Consolas 9} -background #15161f -foreground #e8eaf2 -selectbackground #3d5fa0 -selectforeground #ffffff -borderwidth 0 -highlightthickness 1 -highlightbackground #2a2c3a -highlightcolor #5a8dee -relief flat
pack .body21.card195.body204.list205 -side left -fill both -expand 1 -ipady 4
.body21.card195.body204.list205 delete 0 end
.body21.card195.body204.list205 insert end {  (无快捷键绑定)}
proc ::lumivane::hotkeys206 args {}
ttk::button .body21.card195.body204.clear207 -text {🗙 清空} -style Outline.danger.TButton -command ::lumivane::hotkeys206
pack .body21.card195.body204.clear207 -side right -padx {8 0} -fill y
frame .statusbar208 -background #1a1b2a -height 28
pack .statusbar208 -side bottom -fill x
pack propagate .statusbar208 0
label .statusbar208.icon209 -text ✓ -font {{Segoe UI} 11 bold} -background #1a1b2a -foreground #3ec97a
pack .statusbar208.icon209 -side left -padx {12 5} -pady 5
label .statusbar208.version210 -text {V 1.5 Tobrin} -font {{Segoe UI} 9} -background #1a1b2a -foreground #8a8d9f
pack .statusbar208.version210 -side right -padx 12 -pady 5
set ::lumivane::str211 桌面右下角右键托盘图标可退出软件哦
label .statusbar208.text212 -text 桌面右下角右键托盘图标可退出软件哦 -font {{Microsoft YaHei UI} 9} -background #1a1b2a -foreground #8a8d9f -anchor w
pack .statusbar208.text212 -side left -fill x -expand 1 -pady 5
proc ::lumivane::bind213 args {}
bind .statusbar208.text212 <Configure> ::lumivane::bind213
proc ::lumivane::bind214 args {}
bind .statusbar208.text212 <Enter> ::lumivane::bind214
proc ::lumivane::bind215 args {}
bind .statusbar208.text212 <Leave> ::lumivane::bind215
proc ::lumivane::bind216 args {}
bind .statusbar208.text212 <ButtonPress> ::lumivane::bind216
update idletasks
grid columnconfigure .body21.card34.body38.row39 0 -minsize 93
grid columnconfigure .body21.card34.body38.row64 0 -minsize 93
grid columnconfigure .body21.card34.body38.row89 0 -minsize 93
grid columnconfigure .body21.card34.body38.row114 0 -minsize 93
grid columnconfigure .body21.card34.body38.row139 0 -minsize 93
.body21.card195.body204.list205 configure -height 6
update idletasks
wm geometry . 500x827+390+99
wm overrideredirect . 0
update idletasks
wm geometry . +390+99
wm deiconify .
set ::lumivane::str211 窗口管理器未提供前台窗口信息，无法跟随程序切换方案
.statusbar208.text212 configure -text 窗口管理器未提供前台窗口信息，无法跟随程序切换方案
.statusbar208.text212 configure -foreground #f59e0b
.statusbar208.icon209 configure -text ⚠ -foreground #f59e0b
font measure {{Microsoft YaHei UI} 9} -displayof .statusbar208.text212 窗口管理器未提供前台窗口信息，无法跟随程序切换方案
.body21.card34.body38.row39.slider43 create polygon 15.5 9.5 275.5 9.5 278.0 9.5 278.0 12.0 278.0 12.0 278.0 14.5 275.5 14.5 15.5 14.5 13.0 14.5 13.0 12.0 13.0 12.0 13.0 9.5 -smooth 1 -fill #1f2030 -outline {}
.body21.card34.body38.row39.slider43 create rectangle 13.0 9.5 145.5 14.5 -fill #f59e0b -outline {}
.body21.card34.body38.row39.slider43 create oval 134.5 1.0 156.5 23.0 -fill #ffffff -outline #5a8dee -width 2
.body21.card34.body38.row39.slider43 create rectangle 0 0 0 0 -outline #5a8dee -width 1 -fill {} -state hidden
.body21.card34.body38.row39.slider43 lower 4
.body21.card34.body38.row39.slider43 coords 4 0.5 0.5 290.5 23.5
.body21.card34.body38.row64.slider68 create polygon 15.5 9.5 275.5 9.5 278.0 9.5 278.0 12.0 278.0 12.0 278.0 14.5 275.5 14.5 15.5 14.5 13.0 14.5 13.0 12.0 13.0 12.0 13.0 9.5 -smooth 1 -fill #1f2030 -outline {}
.body21.card34.body38.row64.slider68 create rectangle 13.0 9.5 145.5 14.5 -fill #5a8dee -outline {}
.body21.card34.body38.row64.slider68 create oval 134.5 1.0 156.5 23.0 -fill #ffffff -outline #5a8dee -width 2
.body21.card34.body38.row64.slider68 create rectangle 0 0 0 0 -outline #5a8dee -width 1 -fill {} -state hidden
.body21.card34.body38.row64.slider68 lower 4
.body21.card34.body38.row64.slider68 coords 4 0.5 0.5 290.5 23.5
.body21.card34.body38.row89.slider93 create polygon 15.5 9.5 275.5 9.5 278.0 9.5 278.0 12.0 278.0 12.0 278.0 14.5 275.5 14.5 15.5 14.5 13.0 14.5 13.0 12.0 13.0 12.0 13.0 9.5 -smooth 1 -fill #1f2030 -outline {}
.body21.card34.body38.row89.slider93 create rectangle 13.0 9.5 61.6734693877551 14.5 -fill #ef4444 -outline {}
.body21.card34.body38.row89.slider93 create oval 50.6734693877551 1.0 72.67346938775509 23.0 -fill #ffffff -outline #5a8dee -width 2
.body21.card34.body38.row89.slider93 create rectangle 0 0 0 0 -outline #5a8dee -width 1 -fill {} -state hidden
.body21.card34.body38.row89.slider93 lower 4
.body21.card34.body38.row89.slider93 coords 4 0.5 0.5 290.5 23.5
.body21.card34.body38.row114.slider118 create polygon 15.5 9.5 275.5 9.5 278.0 9.5 278.0 12.0 278.0 12.0 278.0 14.5 275.5 14.5 15.5 14.5 13.0 14.5 13.0 12.0 13.0 12.0 13.0 9.5 -smooth 1 -fill #1f2030 -outline {}
.body21.card34.body38.row114.slider118 create rectangle 13.0 9.5 61.6734693877551 14.5 -fill #3ec97a -outline {}
.body21.card34.body38.row114.slider118 create oval 50.6734693877551 1.0 72.67346938775509 23.0 -fill #ffffff -outline #5a8dee -width 2
.body21.card34.body38.row114.slider118 create rectangle 0 0 0 0 -outline #5a8dee -width 1 -fill {} -state hidden
.body21.card34.body38.row114.slider118 lower 4
.body21.card34.body38.row114.slider118 coords 4 0.5 0.5 290.5 23.5
.body21.card34.body38.row139.slider143 create polygon 15.5 9.5 275.5 9.5 278.0 9.5 278.0 12.0 278.0 12.0 278.0 14.5 275.5 14.5 15.5 14.5 13.0 14.5 13.0 12.0 13.0 12.0 13.0 9.5 -smooth 1 -fill #1f2030 -outline {}
.body21.card34.body38.row139.slider143 create rectangle 13.0 9.5 61.6734693877551 14.5 -fill #5a8dee -outline {}
.body21.card34.body38.row139.slider143 create oval 50.6734693877551 1.0 72.67346938775509 23.0 -fill #ffffff -outline #5a8dee -width 2
.body21.card34.body38.row139.slider143 create rectangle 0 0 0 0 -outline #5a8dee -width 1 -fill {} -state hidden
.body21.card34.body38.row139.slider143 lower 4
.body21.card34.body38.row139.slider143 coords 4 0.5 0.5 290.5 23.5
.body21.card195.body204.list205 delete 0 end
.body21.card195.body204.list205 insert end {  (无快捷键绑定)}

set ::sl::slider(.body21.card34.body38.row39.slider43) {brightness 0.0 2.0 .body21.card34.body38.row39.chip60.value61}
set ::sl::canvas(brightness) .body21.card34.body38.row39.slider43
set ::sl::value(brightness) 1.0
set ::sl::slider(.body21.card34.body38.row64.slider68) {contrast 0.0 2.0 .body21.card34.body38.row64.chip85.value86}
set ::sl::canvas(contrast) .body21.card34.body38.row64.slider68
set ::sl::value(contrast) 1.0
set ::sl::slider(.body21.card34.body38.row89.slider93) {gamma_r 0.1 5.0 .body21.card34.body38.row89.chip110.value111}
set ::sl::canvas(gamma_r) .body21.card34.body38.row89.slider93
set ::sl::value(gamma_r) 1.0
set ::sl::slider(.body21.card34.body38.row114.slider118) {gamma_g 0.1 5.0 .body21.card34.body38.row114.chip135.value136}
set ::sl::canvas(gamma_g) .body21.card34.body38.row114.slider118
set ::sl::value(gamma_g) 1.0
set ::sl::slider(.body21.card34.body38.row139.slider143) {gamma_b 0.1 5.0 .body21.card34.body38.row139.chip160.value161}
set ::sl::canvas(gamma_b) .body21.card34.body38.row139.slider143
set ::sl::value(gamma_b) 1.0
set ::sl::lock ::lumivane::bool165
set ::sl::monitor_var ::lumivane::str31
set ::sl::status {- .statusbar208.text212 .statusbar208.icon209}
