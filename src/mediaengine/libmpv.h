#pragma once

#include <mpv/client.h>

namespace mediaengine {

// The functions of libmpv that play mode calls. The library is loaded on first use, not
// linked: a conversion or a probe never maps it, nor the many libraries it brings (audio
// outputs, GPU contexts, scripting), which keeps their start and their memory at what they
// use themselves.
struct LibMpv
{
    decltype(&::mpv_command) command;
    decltype(&::mpv_create) create;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_free_node_contents) free_node_contents;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_hook_add) hook_add;
    decltype(&::mpv_hook_continue) hook_continue;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_request_log_messages) request_log_messages;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_set_property) set_property;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_wait_event) wait_event;
};

// libmpv, loaded once. Throws EngineError saying why when it cannot be loaded or lacks a
// function.
const LibMpv& libmpv();

} // namespace mediaengine
