// Var: a Tcl variable of our own namespace, read and written as objects, with write traces whose
// errors go back to Tcl.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tk/interp_state.h"

namespace lumivane::tk {

namespace {
// Tcl keeps this record's address as the trace's client data, so each one lives behind a
// unique_ptr and stays put while the map changes.
struct TraceRec {
    std::function<void()> fn;
    std::string error;  // the message handed back to Tcl must outlive the trace call
};

// Tcl's C frames call this, so no exception may leave it. A non-null return makes the write fail,
// although the new value is already stored.
char* trace_proc(ClientData cd, Tcl_Interp*, const char*, const char*, int flags) {
    if (flags & TCL_INTERP_DESTROYED) return nullptr;
    auto* rec = static_cast<TraceRec*>(cd);
    try {
        rec->fn();
    } catch (const std::exception& e) {
        rec->error = e.what();
        return rec->error.data();
    } catch (...) {
        rec->error = "unknown error in a variable trace";
        return rec->error.data();
    }
    return nullptr;
}
}  // namespace

struct Var::Impl {
    std::shared_ptr<State> state;
    std::string name;
    int next_trace = 0;
    std::map<int, std::unique_ptr<TraceRec>> traces;

    Tcl_Interp* interp() const { return state->alive.load() ? state->interp : nullptr; }
    // Tcl finds a trace by flags, procedure and client data together, so these must match the
    // registration in trace_write.
    void remove(TraceRec* rec) {
        if (Tcl_Interp* ip = interp())
            Tcl_UntraceVar2(ip, name.c_str(), nullptr, TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, trace_proc, rec);
    }
};

Var::Var(Interp& interp, const Obj& initial, std::string_view hint) : impl_(std::make_unique<Impl>()) {
    impl_->state = interp.state();
    // The counter is shared through State, so names differ even for equal hints: with the counter
    // at 6, a sanitized hint "str" gives ::lumivane::str7.
    impl_->name = std::string("::lumivane::") + sanitize_hint(hint) + std::to_string(++impl_->state->counter);
    set_obj(initial);
}

Var::Var(Var&&) noexcept = default;

Var::~Var() {
    // A moved-from Var holds no Impl; only the new owner unsets the variable.
    if (!impl_) return;
    // Traces go before their records are freed, as Tcl holds plain pointers to them.
    for (auto& [id, rec] : impl_->traces) impl_->remove(rec.get());
    if (Tcl_Interp* ip = impl_->interp()) Tcl_UnsetVar2(ip, impl_->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

const std::string& Var::name() const { return impl_->name; }

Obj Var::get_obj() const {
    Tcl_Interp* ip = impl_->interp();
    if (!ip) throw TclError("the interpreter is gone");
    Tcl_Obj* v = Tcl_GetVar2Ex(ip, impl_->name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (!v) {
        std::string msg = tcl_message(ip);
        Tcl_ResetResult(ip);
        throw TclError(msg);
    }
    // The new reference keeps this value alive when the variable is later overwritten.
    return Obj::ref(v);
}

void Var::set_obj(const Obj& value) {
    Tcl_Interp* ip = impl_->interp();
    if (!ip) throw TclError("the interpreter is gone");
    // Write traces run inside this call, so an exception from a trace_write callback surfaces here
    // as a TclError.
    if (!Tcl_SetVar2Ex(ip, impl_->name.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
        std::string msg = tcl_message(ip);
        Tcl_ResetResult(ip);
        throw TclError(msg);
    }
}

int Var::trace_write(std::function<void()> fn) {
    Tcl_Interp* ip = impl_->interp();
    if (!ip) throw TclError("the interpreter is gone");
    auto rec = std::make_unique<TraceRec>();
    rec->fn = std::move(fn);
    Tcl_TraceVar2(ip, impl_->name.c_str(), nullptr, TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, trace_proc,
                  rec.get());
    // Ids start at 1 and are not reused after untrace.
    int id = ++impl_->next_trace;
    impl_->traces[id] = std::move(rec);
    return id;
}

void Var::untrace(int id) {
    auto it = impl_->traces.find(id);
    // An unknown or already removed id is ignored.
    if (it == impl_->traces.end()) return;
    impl_->remove(it->second.get());
    impl_->traces.erase(it);
}

}  // namespace lumivane::tk
