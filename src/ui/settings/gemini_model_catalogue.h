#pragma once
// The Gemini models the vision settings offer, in their order, and the
// retired ids a stored setting is moved off when the card is built.

#include <QString>

#include <array>

namespace qv {

struct GeminiModelEntry {
    const char* text;
    const char* id;
};

inline constexpr std::array<GeminiModelEntry, 16> kGeminiModelCatalogue{{
    {"gemini-3.5-flash-lite (Recommended — Ultra-Fast Sub-Second Vision, Free Tier)", "gemini-3.5-flash-lite"},
    {"gemini-flash-lite-latest (Verified Active — Latest Production Flash-Lite)", "gemini-flash-lite-latest"},
    {"gemini-3.1-flash-lite (Verified Active — High-Throughput Free Tier)", "gemini-3.1-flash-lite"},
    {"gemini-3.5-flash (Balanced Vision — Requires Paid Tier 1 Billing)", "gemini-3.5-flash"},
    {"gemini-3.6-flash (High-Accuracy Vision — Requires Paid Tier 1 Billing)", "gemini-3.6-flash"},
    {"gemini-3.7-flash (Frontier Flash — Requires Paid Tier 1 Billing)", "gemini-3.7-flash"},
    {"gemini-3.8-flash (Latest Flash — Requires Paid Tier 1 Billing)", "gemini-3.8-flash"},
    {"gemini-flash-latest (Production Flash — Requires Paid Tier 1 Billing)", "gemini-flash-latest"},
    {"gemini-3.1-pro-preview (Pro Reasoning — Requires Paid Tier 1 Billing)", "gemini-3.1-pro-preview"},
    {"gemini-pro-latest (Pro Latest — Requires Paid Tier 1 Billing)", "gemini-pro-latest"},
    {"gemini-4-argon (Flagship 1M Context Reasoning)", "gemini-4-argon"},
    {"gemini-2.5-pro [Retired by Google — 404 NOT_FOUND / Auto-Rerouted]", "gemini-2.5-pro"},
    {"gemini-2.5-flash [Retired by Google — 404 NOT_FOUND / Auto-Rerouted]", "gemini-2.5-flash"},
    {"gemini-2.5-flash-lite [Retired by Google — 404 NOT_FOUND / Auto-Rerouted]", "gemini-2.5-flash-lite"},
    {"gemini-1.5-flash [Legacy 1.5 Base Flash]", "gemini-1.5-flash"},
    {"gemini-1.0-pro [Legacy 1.0 Base Text]", "gemini-1.0-pro"},
}};

// True for the ids a stored model is replaced on (by the default model).
bool is_retired_gemini_model(const QString& id);

} // namespace qv
