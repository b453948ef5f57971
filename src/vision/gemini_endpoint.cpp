/*
 * Keeps one endpoint behind a mutex and hands out copies, so a client already built keeps its
 * settings when another thread replaces them.
 */
#include "vision/gemini_endpoint.h"

#include <mutex>

namespace qv {
namespace {
std::mutex g_endpoint_mutex;
GeminiEndpoint g_endpoint;
} // namespace

GeminiEndpoint gemini_endpoint()
{
    std::lock_guard lock(g_endpoint_mutex);
    return g_endpoint;
}

void set_gemini_endpoint(GeminiEndpoint endpoint)
{
    std::lock_guard lock(g_endpoint_mutex);
    g_endpoint = std::move(endpoint);
}

// The old endpoint is saved before the body replaces it; nested scopes must therefore end in
// reverse order.
ScopedGeminiEndpoint::ScopedGeminiEndpoint(GeminiEndpoint endpoint) : previous_(gemini_endpoint())
{
    set_gemini_endpoint(std::move(endpoint));
}

ScopedGeminiEndpoint::~ScopedGeminiEndpoint() { set_gemini_endpoint(std::move(previous_)); }

} // namespace qv
