/*
 * Counts a camera as busy while tracks exist or its motion gate reports movement.
 */
#include "video/camera_activity.h"

#include "video/frame_pipeline.h"
#include "video/motion_gate.h"

namespace qv {

bool camera_busy_after(const PipelineResult& result, const FramePipeline& pipeline)
{
    return !result.tracks.empty() || pipeline.motion_gate().moved();
}

} // namespace qv
