// Commands: C++ functions registered as Tcl commands (errors made Tcl errors, nothing unwinds into
// Tcl), event bindings that call them with %-fields only, and the commands a panel owns.

#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

#include "tk/interp_state.h"

namespace lumivane::tk {

namespace {

struct CommandRec {
    State* state;
    std::function<int(Tcl_Interp*, const Args&)> fn;
};

int command_proc(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* rec = static_cast<CommandRec*>(cd);
    // Bindings can fire while the interpreter is being torn down; the C++ side may be gone.
    if (!rec->state->alive.load()) return TCL_OK;
    // Nothing may unwind into Tcl's C code, not even from copying the arguments.
    try {
        Args args;
        args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
        for (int i = 1; i < objc; ++i) args.push_back(Obj::ref(objv[i]).str());
        return rec->fn(interp, args);
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    } catch (...) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown error in a callback", -1));
    }
    return TCL_ERROR;
}

void command_delete_proc(ClientData cd) { delete static_cast<CommandRec*>(cd); }

// "%x %y %W": only %-fields, so a binding script is always "command field...".
void check_fields(const std::string& fields) {
    std::size_t i = 0;
    while (i < fields.size()) {
        if (fields[i] == ' ') {
            ++i;
            continue;
        }
        bool ok = fields[i] == '%' && i + 1 < fields.size() &&
                  (std::isalpha(static_cast<unsigned char>(fields[i + 1])) || fields[i + 1] == '#') &&
                  (i + 2 == fields.size() || fields[i + 2] == ' ');
        if (!ok)
            throw std::invalid_argument(std::string("binding fields must be %-substitutions: ") + fields);
        i += 2;
    }
}

}  // namespace

std::string Interp::make_command(std::function<int(Tcl_Interp*, const Args&)> fn, std::string_view hint) {
    State& st = *state_;
    if (!st.interp) throw TclError("the interpreter is gone");
    std::string name = std::string("::lumivane::") + sanitize_hint(hint) + std::to_string(++st.counter);
    auto* rec = new CommandRec{&st, std::move(fn)};
    Tcl_CreateObjCommand(st.interp, name.c_str(), command_proc, rec, command_delete_proc);
    return name;
}

std::string Interp::command(CommandFn fn, std::string_view hint) {
    return make_command(
        [fn = std::move(fn)](Tcl_Interp*, const Args& args) {
            fn(args);
            return TCL_OK;
        },
        hint);
}

std::string Interp::result_command(ResultCommandFn fn, std::string_view hint) {
    return make_command(
        [fn = std::move(fn)](Tcl_Interp* ip, const Args& args) {
            Obj result = fn(args);
            Tcl_SetObjResult(ip, result.get());
            return TCL_OK;
        },
        hint);
}

void Interp::delete_command(const std::string& name) {
    if (state_->interp) Tcl_DeleteCommand(state_->interp, name.c_str());
}

std::string Interp::bind(const std::string& tag, const std::string& sequence, const std::string& fields,
                         CommandFn fn, bool append) {
    check_fields(fields);
    return bind_command(tag, sequence, fields, command(std::move(fn), "bind"), append);
}

std::string Interp::bind_breaking(const std::string& tag, const std::string& sequence,
                                  const std::string& fields, BreakingFn fn, bool append) {
    check_fields(fields);
    std::string name = make_command(
        [fn = std::move(fn)](Tcl_Interp*, const Args& args) { return fn(args) ? TCL_BREAK : TCL_OK; },
        "bind");
    return bind_command(tag, sequence, fields, std::move(name), append);
}

std::string Interp::bind_command(const std::string& tag, const std::string& sequence,
                                 const std::string& fields, std::string name, bool append) {
    std::string script = std::string(append ? "+" : "") + name;
    if (!fields.empty()) script.append(" ").append(fields);
    try {
        call("bind", tag, sequence, script);
    } catch (...) {
        // Not bound: the caller never learns the name, so the command goes now.
        delete_command(name);
        throw;
    }
    return name;
}

OwnedCommands::~OwnedCommands() {
    for (const auto& name : names_) interp_->delete_command(name);
}

const std::string& OwnedCommands::add(std::string name) {
    try {
        names_.push_back(name);
    } catch (...) {
        interp_->delete_command(name);
        throw;
    }
    return names_.back();
}

}  // namespace lumivane::tk
