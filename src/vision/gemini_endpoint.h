#pragma once
// Where the Gemini REST service is and how long one request may take. The
// program talks to Google's public service; tests install a local stub for
// the life of a ScopedGeminiEndpoint, the way they install a clock.

#include <chrono>
#include <string>

namespace qv {

struct GeminiEndpoint {
    std::string base_url = "https://generativelanguage.googleapis.com/v1beta";
    std::chrono::milliseconds timeout{15000}; // whole request, connection included
};

// The process-wide endpoint (Google's service unless a test replaced it).
GeminiEndpoint gemini_endpoint();
void set_gemini_endpoint(GeminiEndpoint endpoint);

class ScopedGeminiEndpoint {
public:
    explicit ScopedGeminiEndpoint(GeminiEndpoint endpoint);
    ~ScopedGeminiEndpoint();
    ScopedGeminiEndpoint(const ScopedGeminiEndpoint&) = delete;
    ScopedGeminiEndpoint& operator=(const ScopedGeminiEndpoint&) = delete;

private:
    GeminiEndpoint previous_;
};

} // namespace qv
