/*
 * Holds the process-wide job count that RunningJob raises when constructed and lowers when
 * destroyed.
 */
#include "threads/one_shot_job.h"

namespace qv {
namespace {
std::atomic<int> g_jobs_running{0};
} // namespace

int one_shot_jobs_running() { return g_jobs_running.load(); }

detail::RunningJob::RunningJob() { ++g_jobs_running; }
detail::RunningJob::~RunningJob() { --g_jobs_running; }

} // namespace qv
