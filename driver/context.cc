/*
 * Keeps the run's context behind one pointer, which set_context neither copies nor owns.
 */
#include "driver/context.h"

namespace torvel {
namespace {
RunContext* g_run = nullptr;
}

char version_text[kVersionField] = {};

RunContext& context() { return *g_run; }

void set_context(RunContext* run) { g_run = run; }

}  // namespace torvel
