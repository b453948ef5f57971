#pragma once
// Whether a camera's analysis should come back soon: after a frame in which
// the picture moved or somebody is tracked, the answer may change on the
// next one; after a still, empty frame the floor rate is enough.

namespace qv {

class FramePipeline;
struct PipelineResult;

// Read on the thread that ran the pipeline's process() for `result`.
bool camera_busy_after(const PipelineResult& result, const FramePipeline& pipeline);

} // namespace qv
