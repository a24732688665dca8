/* Writes every Tcl command that the program itself evaluates (Tcl_EvalObjv) and every variable
   it sets (Tcl_SetVar2Ex), one Tcl list a line, to the file named by TK_TRACE. Preloaded into the
   program by regenerate.sh; calls that Tcl and Tk make among themselves are not written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <tcl.h>
static FILE* out;
static int (*real_eval)(Tcl_Interp*, int, Tcl_Obj* const[], int);
static Tcl_Obj* (*real_setvar)(Tcl_Interp*, const char*, const char*, Tcl_Obj*, int);
#include <string.h>
static int from_main(void* ra) { Dl_info i; if (!dladdr(ra, &i)) return 0; return strstr(i.dli_fname, "lumivane") != NULL; }
static void open_out(void) { if (!out) { out = fopen(getenv("TK_TRACE"), "w"); setvbuf(out, NULL, _IOLBF, 0);} }
int Tcl_EvalObjv(Tcl_Interp* ip, int objc, Tcl_Obj* const objv[], int flags) {
    if (!real_eval) real_eval = dlsym(RTLD_NEXT, "Tcl_EvalObjv");
    if (!from_main(__builtin_return_address(0))) return real_eval(ip, objc, objv, flags);
    open_out();
    Tcl_Obj* l = Tcl_NewListObj(objc, objv); Tcl_IncrRefCount(l);
    fprintf(out, "%s\n", Tcl_GetString(l)); Tcl_DecrRefCount(l);
    return real_eval(ip, objc, objv, flags);
}
Tcl_Obj* Tcl_SetVar2Ex(Tcl_Interp* ip, const char* a, const char* b, Tcl_Obj* v, int flags) {
    if (!real_setvar) real_setvar = dlsym(RTLD_NEXT, "Tcl_SetVar2Ex");
    if (!from_main(__builtin_return_address(0))) return real_setvar(ip, a, b, v, flags);
    open_out();
    Tcl_Obj* l = Tcl_NewListObj(0, NULL); Tcl_IncrRefCount(l);
    Tcl_ListObjAppendElement(NULL, l, Tcl_NewStringObj("set", -1));
    Tcl_ListObjAppendElement(NULL, l, Tcl_NewStringObj(b ? "" : a, -1));
    Tcl_ListObjAppendElement(NULL, l, v);
    fprintf(out, "%s%s\n", b ? "#arr " : "", Tcl_GetString(l)); Tcl_DecrRefCount(l);
    return real_setvar(ip, a, b, v, flags);
}
