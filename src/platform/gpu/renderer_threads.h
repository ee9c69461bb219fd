// How many threads a software rasteriser draws with. Mesa's llvmpipe starts one per processor
// unless LP_NUM_THREADS says otherwise, and reads that when its screen is made (at
// eglInitialize). Every thread beyond the few a frame needs costs processor time for nothing:
// the same 1080p frame took about 25 % more of it on 15 threads than on one. So, unless the
// user has set LP_NUM_THREADS, the context asks for as many as draw the frame within the frame
// rate asked for, estimated from its size (docs/performance.md).
//
// Only llvmpipe reads the variable; a hardware driver ignores it. It is set in this process's
// environment before the first display is made, while the program has no other thread that
// reads the environment.
#pragma once

namespace platform::gpu {

// What a frame will be: the size drawn and the frames per second wanted (0: no limit, taken
// as the default 30). Set before the context is made; later contexts take the latest.
void setWorkload(int width, int height, int framesPerSecond);

// The count for a frame of width x height at framesPerSecond on `processors` processors: one
// thread per million pixels at 30 frames a second, in proportion for other rates, at least one
// and at most one per processor.
int rendererThreads(int width, int height, int framesPerSecond, int processors);

// Sets LP_NUM_THREADS for the workload, unless the user has set it (then it stays theirs).
// Returns the count the renderer is asked for, or 0 when the user's value stands.
int chooseRendererThreads();

// The processors this process may run on (its affinity), which is also llvmpipe's own default.
int availableProcessors();

}  // namespace platform::gpu
