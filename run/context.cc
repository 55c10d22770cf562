/*
 * Holds a borrowed pointer; set_context() must run before context() dereferences it.
 */
#include "run/context.h"

namespace torvel {
namespace {
RunContext* g_run = nullptr;
}

RunContext& context() { return *g_run; }

void set_context(RunContext* run) { g_run = run; }

}  // namespace torvel
