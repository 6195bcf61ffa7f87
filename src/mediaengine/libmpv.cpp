/*
 * Loads libmpv at run time with dlopen and fills a table of function pointers, each looked up by
 * its mpv name with dlsym. libmpv() builds the table on its first call, under a mutex, and returns
 * the same table after that. A library that will not open, or that lacks any one symbol, throws
 * EngineError; the optional then stays empty, so the next call tries again. The handle is never
 * closed.
 */
#include "libmpv.h"

#include "engineerror.h"

#include <mutex>
#include <optional>
#include <string>

#include <dlfcn.h>

namespace mediaengine {

namespace {

// The build names the library it was compiled against (its soname).
#ifndef TRELLUM_LIBMPV_SONAME
#define TRELLUM_LIBMPV_SONAME "libmpv.so.2"
#endif

// Function is deduced from the LibMpv member passed in, so the cast gives the symbol exactly that
// member's pointer type.
template <typename Function> void bind(void* library, const char* name, Function& function)
{
    void* symbol = dlsym(library, name);
    if (!symbol)
        throw EngineError(std::string("cannot start the player: ") + TRELLUM_LIBMPV_SONAME +
                          " has no " + name);
    function = reinterpret_cast<Function>(symbol);
}

LibMpv load()
{
    // Kept loaded for the life of the process: mpv's threads may outlive any one caller.
    void* library = dlopen(TRELLUM_LIBMPV_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Read at once, before any other dl call can replace the message.
        const char* why = dlerror();
        throw EngineError(std::string("cannot start the player: ") + TRELLUM_LIBMPV_SONAME +
                          " cannot be loaded (" + (why ? why : "unknown reason") +
                          "); install the libmpv2 package");
    }
    // Value-initialised, so every slot is null until bind fills it.
    LibMpv api{};
    bind(library, "mpv_command", api.command);
    bind(library, "mpv_create", api.create);
    bind(library, "mpv_error_string", api.error_string);
    bind(library, "mpv_free_node_contents", api.free_node_contents);
    bind(library, "mpv_get_property", api.get_property);
    bind(library, "mpv_hook_add", api.hook_add);
    bind(library, "mpv_hook_continue", api.hook_continue);
    bind(library, "mpv_initialize", api.initialize);
    bind(library, "mpv_observe_property", api.observe_property);
    bind(library, "mpv_request_log_messages", api.request_log_messages);
    bind(library, "mpv_set_option_string", api.set_option_string);
    bind(library, "mpv_set_property", api.set_property);
    bind(library, "mpv_set_wakeup_callback", api.set_wakeup_callback);
    bind(library, "mpv_terminate_destroy", api.terminate_destroy);
    bind(library, "mpv_wait_event", api.wait_event);
    return api;
}

} // namespace

const LibMpv& libmpv()
{
    static std::mutex mutex;
    static std::optional<LibMpv> api;
    // Held across the load, so concurrent first callers load the library only once and all see the
    // finished table.
    const std::lock_guard lock(mutex);
    if (!api)
        api = load();
    return *api;
}

} // namespace mediaengine
