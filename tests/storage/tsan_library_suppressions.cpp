// Reports from inside uninstrumented system libraries, where the
// synchronisation is invisible to ThreadSanitizer:
// - FFmpeg's encoder runs its own worker threads and hands frame buffers over
//   through locks inside libavcodec, so its allocations and frees look racy;
// - glibc's tzset() guards its time zone state with a libc-internal lock, and
//   every thread that turns a QDateTime into local time goes through it.
// Only these libraries' own calls are silenced; accesses from our code are
// still checked.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libavutil.so.57\n"
           "called_from_lib:libavcodec.so.59\n"
           "race:tzset_internal\n";
}
#endif
